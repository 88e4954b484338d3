// The results of both evaluation members, as a table and as a chart's setting.
#include "evaluation/results.hpp"

#include <cmath>
#include <optional>

#include "common/tables.hpp"

namespace fairness_api {

using namespace pybind11::literals;

double metric_threshold_of(py::handle value) {
    const std::optional<double> number = as_float(value);
    if (!number) throw py::value_error("metric_threshold must be a number, got " + repr_text(value));
    const double threshold = *number;
    if (!std::isfinite(threshold)) throw py::value_error("metric_threshold must be a finite number");
    return threshold;
}

void require_pairs(const pair_table &pairs) {
    if (pairs.pairs().empty())
        throw py::value_error("no group pair defined: add one with add_reference/add_protected or add_weighted_pair");
}

std::string size_text(double size) {
    // From 1e15 on a sum of weights carries no more digits than the tables'
    // numbers show (every digit of 1e302 would be rounding noise).
    if (!(std::abs(size) < 1e15)) return vexo::table_number(size);
    if (size == std::floor(size)) return std::to_string(static_cast<long long>(size));
    return format("{:.2f}", size);
}

py::object value_cell(const metric_value &value) {
    if (!value.defined()) return py::str("not defined");
    return py::float_(*value.value);
}

py::object results_frame(const text_table &results, bool comparison) {
    py::object frame = results.frame();
    return comparison ? frame : frame.attr("drop")("columns"_a = "Model");
}

chart_setting chart_for(metric_kind metric, double threshold, const favourable_setting &fav, const std::string &what) {
    chart_setting setting;
    setting.metric = metric;
    setting.metric_threshold = threshold;
    setting.fav = fav;
    setting.heading = metric_display_name(metric) + " by " + what;
    return setting;
}

}  // namespace fairness_api
