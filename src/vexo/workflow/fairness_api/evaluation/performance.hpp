// `performance`: the fairness metric of every group pair over all evaluated
// rows, for one model or several side by side.
#pragma once

#include <pybind11/pybind11.h>

#include <vector>

#include "data/group_pairs.hpp"
#include "data/model_data.hpp"

namespace fairness_api {

namespace py = pybind11;

// Computes, draws the chart and the table into the current output area, and
// returns the results as a pandas frame (the services keep it as
// `performance_result`).
py::object run_performance(const std::vector<const model_data *> &models, const pair_table &pairs,
                           py::handle metric, py::handle favorable_class, py::handle favorable_threshold,
                           py::handle metric_threshold, py::handle figsize);

// The metric of every pair as `performance` computes it (None where not
// defined), without drawing anything.
py::list pair_metrics(const model_data &model, const pair_table &pairs, py::handle metric,
                      py::handle favorable_class, py::handle favorable_threshold);

}  // namespace fairness_api
