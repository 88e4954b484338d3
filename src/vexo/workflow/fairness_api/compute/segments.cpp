// Cutting the rows into segments: by category, or by quantile edges of a
// numerical feature, missing values last.
#include "compute/segments.hpp"

#include <pybind11/numpy.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>

#include "common/category_names.hpp"
#include "compute/quantiles.hpp"
#include "data/buffers.hpp"

namespace fairness_api {

using namespace pybind11::literals;

namespace {

// bins as the caller passes it: an integer from 0 to 100.
long long read_bins(py::handle value) {
    const std::optional<vexo::whole_number> number = vexo::as_whole_number(value);
    if (!number) throw py::type_error("bins must be an integer, got " + repr_text(value));
    const long long bins = number->clamped();
    // More segments than the dashboard's bins box allows would make an unreadable chart.
    if (bins < 0 || bins > 100) throw py::value_error("bins must be between 0 and 100");
    return bins;
}

// The feature's values as numbers; nothing for text values, which cannot be
// binned by range.
std::optional<std::span<const double>> numeric_values(const model_data &model, py::handle label,
                                                      const std::string &feature) {
    try {
        return model.numbers(label, "feature '" + feature + "'");
    } catch (py::value_error &) {
        return std::nullopt;
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_ValueError)) throw;
        return std::nullopt;
    }
}

// pandas.factorize of a categorical feature, its categories sorted; where they
// do not all compare (text beside dates, dates beside numbers), in the order
// in which they first appear.
py::tuple factorized(py::handle column) {
    py::object factorize = py::module_::import("pandas").attr("factorize");
    try {
        return factorize(column, "sort"_a = true);
    } catch (py::error_already_set &error) {
        if (!error.matches(PyExc_TypeError)) throw;
        return factorize(column, "sort"_a = false);
    }
}

// One segment per category, named as the group labels name it; true when
// some rows have none.
bool cut_by_category(const model_data &model, py::handle label, const std::string &feature, segmentation &seg) {
    py::tuple result = factorized(model.frame[label]);
    auto codes = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>::ensure(result[0]);
    const std::size_t n = model.rows();
    if (!codes || codes.ndim() != 1 || static_cast<std::size_t>(codes.shape(0)) != n)
        throw py::value_error("cannot read the values of feature '" + feature + "'");
    const std::size_t distinct = py::len(result[1]);
    const std::int64_t *data = codes.data();
    bool missing = false;
    for (std::size_t row = 0; row < n; ++row) {
        if (data[row] < 0 || static_cast<std::size_t>(data[row]) >= distinct)
            missing = true;
        else
            seg.segment[row] = static_cast<std::int32_t>(data[row]);
    }
    const vexo::category_names names(result[1]);
    for (py::handle unique : result[1]) seg.labels.push_back(names(unique));
    return missing;
}

// A segment edge for reading: large values in full with thousands separators
// (7,700 and 32,980 rather than 3.298e+04), others to 4 significant digits.
std::string edge_text(double edge) {
    if (std::isfinite(edge) && std::abs(edge) >= 1000 && std::abs(edge) < 1e15) return format("{:,.0f}", edge);
    return format("{:.4g}", edge);
}

std::vector<std::string> range_labels(const std::vector<double> &edges) {
    if (edges.size() == 1) return {"= " + edge_text(edges[0])};
    std::vector<std::string> labels;
    for (std::size_t k = 0; k + 1 < edges.size(); ++k)
        labels.push_back("[" + edge_text(edges[k]) + " \u2013 " + edge_text(edges[k + 1]) +
                         (k + 2 == edges.size() ? "]" : ")"));
    return labels;
}

// Quantile segments of a numerical feature; true when some rows have no value.
bool cut_by_quantile(std::span<const double> values, long long bins, segmentation &seg) {
    bool missing = false;
    double lowest = INFINITY, highest = -INFINITY;
    for (double v : values) {
        if (std::isnan(v)) {
            missing = true;
            continue;
        }
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
    }
    // Infinite values join the first or the last segment; only when
    // there is nothing else do they make the edges themselves.
    std::vector<double> edges = quantile_edges(values, static_cast<std::size_t>(std::max(bins, 1LL)));
    if (edges.empty() && lowest <= highest) {
        edges.push_back(lowest);
        if (highest > lowest) edges.push_back(highest);
    }
    seg.labels = range_labels(edges);
    if (edges.empty()) return missing;
    // Segment k holds [edge k, edge k+1); the last one also holds the maximum.
    const auto inner_begin = edges.begin() + 1;
    const auto inner_end = edges.size() > 1 ? edges.end() - 1 : edges.begin() + 1;
    for (std::size_t row = 0; row < values.size(); ++row) {
        if (std::isnan(values[row])) continue;
        seg.segment[row] =
            static_cast<std::int32_t>(std::upper_bound(inner_begin, inner_end, values[row]) - inner_begin);
    }
    return missing;
}

// Rows without a segment make the last one, "missing"; then the rows of each
// segment are counted.
void finish_segments(bool missing, segmentation &seg) {
    if (missing) {
        const auto index = static_cast<std::int32_t>(seg.labels.size());
        seg.labels.push_back(vexo::missing_label);
        for (auto &s : seg.segment)
            if (s < 0) s = index;
    }
    seg.rows.assign(seg.labels.size(), 0.0);
    for (auto s : seg.segment)
        if (s >= 0) seg.rows[static_cast<std::size_t>(s)] += 1;
}

}  // namespace

std::shared_ptr<const segmentation> segment_rows(const model_data &model, py::handle column, py::handle bins_value) {
    const std::string feature = text(column);
    const py::object label = model.column_label(column);
    if (label.is_none()) throw py::key_error("feature '" + feature + "' is not in the data");
    const long long bins = read_bins(bins_value);

    const std::string key = model_data::column_key(label) + "\n" + std::to_string(bins);
    if (std::shared_ptr<const segmentation> kept = model.kept_segmentation(key)) return kept;

    auto cut = std::make_shared<segmentation>();
    cut->segment.assign(model.rows(), -1);
    std::optional<std::span<const double>> values;
    if (!model.is_categorical(label)) values = numeric_values(model, label, feature);
    const bool missing = values ? cut_by_quantile(*values, bins, *cut) : cut_by_category(model, label, feature, *cut);
    finish_segments(missing, *cut);
    model.keep_segmentation(key, cut);
    return cut;
}

}  // namespace fairness_api
