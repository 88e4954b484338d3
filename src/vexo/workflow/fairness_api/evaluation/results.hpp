// What the two evaluation members (`performance`, `marginal`) share: reading
// the metric threshold, the cells and frame of their results, and their
// chart's setting.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "charts/bar_chart.hpp"
#include "compute/metrics.hpp"
#include "data/buffers.hpp"
#include "data/favourable.hpp"
#include "data/group_pairs.hpp"

namespace fairness_api {

// The metric threshold a caller passes: a finite number, else ValueError.
double metric_threshold_of(py::handle value);

// ValueError unless a group pair is defined.
void require_pairs(const pair_table &pairs);

// A count or a sum of weights: whole numbers as integers, others to 2 places.
std::string size_text(double size);

// Cell of the results: the value, or the text "not defined".
py::object value_cell(const metric_value &value);

// The results as a frame; a single model's has no "Model" column.
py::object results_frame(const text_table &results, bool comparison);

// The heading and pass line of a chart of `metric` by `what`.
chart_setting chart_for(metric_kind metric, double threshold, const favourable_setting &fav, const std::string &what);

}  // namespace fairness_api
