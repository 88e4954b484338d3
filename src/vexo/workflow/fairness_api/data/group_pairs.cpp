// The group-pair table: adding, removing and listing the pairs, and their
// labels.
#include "data/group_pairs.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "common/category_names.hpp"
#include "data/buffers.hpp"
#include "data/group_values.hpp"

namespace fairness_api {

namespace {

// A range bound as it appears in a reference label: above 100 in "{:.2e}",
// otherwise rounded to 2 places by NumPy and written as Python writes a float.
std::string bound_text(double bound) {
    if (bound > 100) return format("{:.2e}", bound);
    // NumPy rounds by way of bound * 100, which passes the largest double for
    // a bound below about -1.8e306 (an infinity, and an overflow warning); a
    // bound that large is a whole number, which rounding leaves as it is.
    if (!std::isfinite(bound * 100)) return text(py::float_(bound));
    py::object rounded = py::module_::import("numpy").attr("round")(bound, 2);
    return text(py::float_(rounded));
}

std::string range_label(const std::string &column, const range &r) {
    return bound_text(r.low) + "<=" + column + "<" + bound_text(r.high);
}

std::string kind_name(pair_kind kind) {
    switch (kind) {
        case pair_kind::categorical: return "categorical";
        case pair_kind::numerical: return "numerical";
        case pair_kind::weighted: return "weighted";
    }
    return "";
}

// Text of a group as the table shows it: the category as its label names it
// (after "attribute:"), the range, or the weight column.
std::string group_text(const group_pair &pair, bool reference) {
    const py::object &group = reference ? pair.reference : pair.protected_group;
    if (pair.kind == pair_kind::numerical) return range_label(pair.attribute, to_range(group, pair.attribute));
    if (pair.kind == pair_kind::categorical)
        return (reference ? pair.reference_label : pair.protected_label).substr(pair.attribute.size() + 1);
    return text(group);
}


// Two groups of a categorical attribute are the same when they are named
// alike and pick the same rows as the figures find them: the same distinct
// value of the column, or its missing values whichever missing value names
// them. A category named two ways (1 and 1.0) makes two groups that share
// their rows; two categories that the column does not hold, and that read
// alike, are the same.
bool same_category(const category_codes &column, py::handle a, const std::string &a_label, py::handle b,
                   const std::string &b_label) {
    return a_label == b_label && code_of(column, a) == code_of(column, b);
}

// Two ranges are the same when their bounds are: their labels round them
// ((0, 30000) and (0, 30010) both read "0.0<=x<3.00e+04").
bool same_range(py::handle a, py::handle b, const std::string &column) {
    const range ra = to_range(a, column), rb = to_range(b, column);
    return ra.low == rb.low && ra.high == rb.high;
}

// Columns are told apart by their labels, not their texts (1 and "1").
bool same_column(py::handle a, py::handle b) { return model_data::column_key(a) == model_data::column_key(b); }

bool same_group(const model_data &model, const group_pair &a, const group_pair &b) {
    if (a.kind != b.kind) return false;
    if (a.kind == pair_kind::weighted)
        return a.attribute == b.attribute && same_column(a.reference, b.reference) &&
               same_column(a.protected_group, b.protected_group);
    if (!same_column(a.column, b.column)) return false;
    if (a.kind == pair_kind::numerical)
        return same_range(a.reference, b.reference, a.attribute) &&
               same_range(a.protected_group, b.protected_group, a.attribute);
    const category_codes &column = model.categories(a.column);
    return same_category(column, a.reference, a.reference_label, b.reference, b.reference_label) &&
           same_category(column, a.protected_group, a.protected_label, b.protected_group, b.protected_label);
}

}  // namespace

void pair_table::add_reference(const model_data &model, py::handle column, py::handle reference) {
    const py::object label = require_column(model, column);
    if (!model.is_categorical(label)) to_range(reference, text(label));
    const std::string key = model_data::column_key(label);
    std::erase_if(pending_, [&](const auto &entry) { return entry.first == key; });
    pending_.emplace_back(key, py::reinterpret_borrow<py::object>(reference));
}

void pair_table::add_protected(const model_data &model, py::handle column, py::handle protected_group) {
    const py::object label = require_column(model, column);
    const std::string name = text(label);
    const std::string key = model_data::column_key(label);
    auto pending = std::find_if(pending_.begin(), pending_.end(), [&](const auto &entry) { return entry.first == key; });
    if (pending == pending_.end())
        throw py::value_error("no reference group for '" + name + "': call add_reference(column=..., reference=...) first");
    group_pair pair;
    pair.attribute = name;
    pair.column = label;
    pair.reference = pending->second;
    pair.protected_group = py::reinterpret_borrow<py::object>(protected_group);
    if (model.is_categorical(label)) {
        pair.kind = pair_kind::categorical;
        const category_codes &column = model.categories(label);
        const vexo::category_names names(column.uniques);
        pair.reference_label = name + ":" + names(pair.reference);
        pair.protected_label = name + ":" + names(pair.protected_group);
        if (same_category(column, pair.reference, pair.reference_label, pair.protected_group, pair.protected_label))
            throw py::value_error("the reference and protected groups of '" + name + "' are the same");
    } else {
        pair.kind = pair_kind::numerical;
        const range ref = to_range(pair.reference, name);
        const range pro = to_range(pair.protected_group, name);
        if (std::max(ref.low, pro.low) < std::min(ref.high, pro.high) || (ref.low == pro.low && ref.high == pro.high))
            throw py::value_error("the reference and protected ranges of '" + name + "' overlap");
        // Keep the ranges as plain float pairs whatever sequence came in.
        pair.reference = py::make_tuple(ref.low, ref.high);
        pair.protected_group = py::make_tuple(pro.low, pro.high);
        pair.reference_label = range_label(name, ref);
        pair.protected_label = range_label(name, pro);
    }
    for (const group_pair &existing : pairs_)
        if (same_group(model, existing, pair)) throw py::value_error("this group pair is already registered");
    pending_.erase(pending);
    pairs_.push_back(std::move(pair));
}

void pair_table::add_weighted(const model_data &model, py::handle reference_column, py::handle protected_column,
                              py::handle name) {
    const py::object ref = require_column(model, reference_column);
    const py::object pro = require_column(model, protected_column);
    weight_column(model, ref);  // checks the weights now rather than at the first chart
    weight_column(model, pro);
    group_pair pair;
    pair.kind = pair_kind::weighted;
    pair.attribute = text(name);
    pair.reference = ref;
    pair.protected_group = pro;
    pair.reference_label = text(ref);
    pair.protected_label = text(pro);
    for (const group_pair &existing : pairs_)
        if (same_group(model, existing, pair)) throw py::value_error("this group pair is already registered");
    pairs_.push_back(std::move(pair));
}

void pair_table::remove(py::handle remove_id) {
    if (remove_id.is_none()) return;
    const std::optional<vexo::whole_number> row = vexo::as_whole_number(remove_id);
    if (!row) throw py::type_error("remove_id must be an integer row position or None, got " + repr_text(remove_id));
    const long long index = row->clamped();
    if (index < 0 || static_cast<unsigned long long>(index) >= pairs_.size())
        throw py::index_error("no group pair at row " + text(row->value) + ": the group table has " +
                              std::to_string(pairs_.size()) + " rows");
    pairs_.erase(pairs_.begin() + index);
}

py::object pair_table::group_df() const {
    text_table table({"Attribute", "Type", "Reference", "Protected"});
    for (const group_pair &pair : pairs_) {
        table.values[0].append(pair.attribute);
        table.values[1].append(kind_name(pair.kind));
        table.values[2].append(group_text(pair, true));
        table.values[3].append(group_text(pair, false));
    }
    return table.frame();
}

py::list pair_table::categories() const {
    py::list attributes;
    for (const group_pair &pair : pairs_)
        if (pair.kind != pair_kind::weighted && !attributes.contains(pair.column)) attributes.append(pair.column);
    return attributes;
}

py::list pair_table::references() const {
    py::list labels;
    for (const group_pair &pair : pairs_) labels.append(pair.reference_label);
    return labels;
}

py::dict pair_table::reference_dict() const {
    py::dict labels;
    for (const group_pair &pair : pairs_)
        if (pair.kind != pair_kind::weighted && !labels.contains(pair.column)) labels[pair.column] = pair.reference_label;
    return labels;
}

std::string pair_label(const group_pair &pair) {
    if (pair.kind == pair_kind::weighted)
        return pair.attribute + ": " + pair.protected_label + " vs " + pair.reference_label;
    return pair.protected_label + " vs " + pair.reference_label;
}

std::vector<std::string> pair_labels(const std::vector<group_pair> &pairs) {
    std::vector<std::string> labels;
    for (const group_pair &pair : pairs) labels.push_back(pair_label(pair));
    std::map<std::string, int> seen;
    for (const std::string &label : labels) ++seen[label];
    for (std::size_t i = 0; i < labels.size(); ++i)
        if (seen[labels[i]] > 1) labels[i] = "#" + std::to_string(i + 1) + " " + labels[i];
    return labels;
}

std::vector<std::string> weighted_pair_labels(const std::vector<group_pair> &pairs) {
    const std::vector<std::string> numbered = pair_labels(pairs);
    std::vector<std::string> labels;
    for (std::size_t i = 0; i < pairs.size(); ++i)
        if (pairs[i].kind == pair_kind::weighted) {
            labels.push_back(pair_label(pairs[i]));
            labels.push_back(numbered[i]);
        }
    return labels;
}

}  // namespace fairness_api
