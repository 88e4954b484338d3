// The group-pair table and group membership: which rows (and with what weight)
// belong to the reference and the protected group of each pair.
#include <algorithm>
#include <cmath>
#include <string>

#include "buffers.hpp"
#include "compute_core.hpp"
#include "service.hpp"

namespace fairness_api {

using namespace pybind11::literals;

namespace {


// The frame's label of a column, or KeyError.
py::object require_column(const model_data &model, py::handle column) {
    py::object label = model.column_label(column);
    if (label.is_none()) throw py::key_error("column '" + text(column) + "' is not in the data");
    return label;
}

bool is_categorical(const model_data &model, py::handle label) {
    py::object entry = model.meta_info.attr("get")(label);
    if (entry.is_none()) return false;
    py::object type = entry.attr("get")("type");
    return !type.is_none() && text(type) == "categorical";
}

struct range {
    double low;
    double high;
};

range to_range(py::handle value, const std::string &column) {
    const std::string problem = "a numerical attribute takes a (low, high) range; got " + repr_text(value) +
                                " for '" + column + "'";
    if (py::isinstance<py::str>(value) || !py::hasattr(value, "__len__") || py::len(value) != 2)
        throw py::value_error(problem);
    const std::optional<double> low = as_float(value[py::int_(0)]);
    const std::optional<double> high = as_float(value[py::int_(1)]);
    if (!low || !high || py::isinstance<py::str>(value[py::int_(0)]) || py::isinstance<py::str>(value[py::int_(1)]))
        throw py::value_error(problem);
    const range r{*low, *high};
    if (!std::isfinite(r.low) || !std::isfinite(r.high) || r.low > r.high) throw py::value_error(problem);
    return r;
}

// A range bound as it appears in a reference label: above 100 in "{:.2e}",
// otherwise rounded to 2 places by NumPy and written as Python writes a float.
std::string bound_text(double bound) {
    if (bound > 100) return py::str("{:.2e}").attr("format")(bound).cast<std::string>();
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

// Text of a group as the table shows it: the category, the range, or the weight column.
std::string group_text(const group_pair &pair, bool reference) {
    const py::object &group = reference ? pair.reference : pair.protected_group;
    if (pair.kind == pair_kind::numerical) return range_label(pair.attribute, to_range(group, pair.attribute));
    return text(group);
}

// A weight column as the computations read it, checked once.
std::span<const double> weight_column(const model_data &model, py::handle column) {
    const py::object label = require_column(model, column);
    const std::string name = text(label);
    const std::span<const double> weights = model.numbers(label, "weight column '" + name + "'");
    for (double w : weights)
        if (!(w >= 0) || !std::isfinite(w))
            throw py::value_error("weight column '" + name + "' must hold finite weights >= 0");
    return weights;
}

// Whether a category is a missing value (None, NaN, pandas' NA, NaT): it then
// names the rows that hold no value, which pandas codes -1.
bool is_missing(py::handle category) {
    py::object missing = py::module_::import("pandas").attr("isna")(category);
    return missing.ptr() == Py_True;  // a list-like category gives an array: a value, not a missing one
}

// `a == b` as a yes or no; a comparison that cannot answer (pandas' NA answers
// NA, a date refuses some types) counts as "not equal".
bool same_value(py::handle a, py::handle b) {
    const int result = PyObject_RichCompareBool(a.ptr(), b.ptr(), Py_EQ);
    if (result < 0) {
        if (!PyErr_ExceptionMatches(PyExc_Exception)) throw py::error_already_set();
        PyErr_Clear();
        return false;
    }
    return result == 1;
}

// Two groups of a categorical attribute are the same when their labels are,
// or when both are the missing category, whichever missing value names it.
bool same_category(py::handle a, const std::string &a_label, py::handle b, const std::string &b_label) {
    return a_label == b_label || (is_missing(a) && is_missing(b));
}

bool same_group(const group_pair &a, const group_pair &b) {
    if (a.kind != b.kind || a.attribute != b.attribute) return false;
    if (a.kind != pair_kind::categorical)
        return a.reference_label == b.reference_label && a.protected_label == b.protected_label;
    return same_category(a.reference, a.reference_label, b.reference, b.reference_label) &&
           same_category(a.protected_group, a.protected_label, b.protected_group, b.protected_label);
}

// Position of a category among the distinct values of a factorized column;
// -1 (pandas' code of a missing value) for a missing category, -2 when it is
// not there. The value is looked up as Python compares it; a category handed
// over as text (e.g. "1" for the value 1) matches by its text.
std::int32_t code_of(const category_codes &column, py::handle category) {
    if (is_missing(category)) return -1;
    const std::size_t distinct = py::len(column.uniques);
    for (std::size_t i = 0; i < distinct; ++i)
        if (same_value(column.uniques[py::int_(i)], category)) return static_cast<std::int32_t>(i);
    const std::string wanted_text = text(category);
    for (std::size_t i = 0; i < distinct; ++i)
        if (text(column.uniques[py::int_(i)]) == wanted_text) return static_cast<std::int32_t>(i);
    return -2;
}

}  // namespace

std::vector<pair_members> members_of(const model_data &model, const std::vector<group_pair> &pairs) {
    std::vector<pair_members> out;
    for (const group_pair &pair : pairs) {
        pair_members m;
        m.kind = pair.kind;
        switch (pair.kind) {
            case pair_kind::weighted:
                m.reference_weights = weight_column(model, pair.reference).data();
                m.protected_weights = weight_column(model, pair.protected_group).data();
                break;
            case pair_kind::categorical: {
                const category_codes &column = model.categories(require_column(model, pair.column));
                m.codes = column.codes.data();
                m.reference_code = code_of(column, pair.reference);
                m.protected_code = code_of(column, pair.protected_group);
                break;
            }
            case pair_kind::numerical: {
                const py::object label = require_column(model, pair.column);
                m.values = model.numbers(label, "column '" + text(label) + "'").data();
                const range reference = to_range(pair.reference, pair.attribute);
                const range protected_group = to_range(pair.protected_group, pair.attribute);
                m.reference_low = reference.low;
                m.reference_high = reference.high;
                m.protected_low = protected_group.low;
                m.protected_high = protected_group.high;
                break;
            }
        }
        out.push_back(m);
    }
    return out;
}

void pair_table::add_reference(const model_data &model, py::handle column, py::handle reference) {
    const py::object label = require_column(model, column);
    const std::string name = text(label);
    if (!is_categorical(model, label)) to_range(reference, name);
    std::erase_if(pending_, [&](const auto &entry) { return entry.first == name; });
    pending_.emplace_back(name, py::reinterpret_borrow<py::object>(reference));
}

void pair_table::add_protected(const model_data &model, py::handle column, py::handle protected_group) {
    const py::object label = require_column(model, column);
    const std::string name = text(label);
    auto pending = std::find_if(pending_.begin(), pending_.end(), [&](const auto &entry) { return entry.first == name; });
    if (pending == pending_.end())
        throw py::value_error("no reference group for '" + name + "': call add_reference(column=..., reference=...) first");
    group_pair pair;
    pair.attribute = name;
    pair.column = label;
    pair.reference = pending->second;
    pair.protected_group = py::reinterpret_borrow<py::object>(protected_group);
    if (is_categorical(model, label)) {
        pair.kind = pair_kind::categorical;
        pair.reference_label = name + ":" + text(pair.reference);
        pair.protected_label = name + ":" + text(pair.protected_group);
        if (same_category(pair.reference, pair.reference_label, pair.protected_group, pair.protected_label))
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
        if (same_group(existing, pair)) throw py::value_error("this group pair is already registered");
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
        if (same_group(existing, pair)) throw py::value_error("this group pair is already registered");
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

}  // namespace fairness_api
