// `marginal`: the fairness metric of every group pair per segment of one
// feature, for one model or several side by side.
#pragma once

#include <pybind11/pybind11.h>

#include <vector>

#include "data/group_pairs.hpp"
#include "data/model_data.hpp"

namespace fairness_api {

namespace py = pybind11;

// Computes, draws the chart and the table into the current output area, and
// returns the results as a pandas frame (the services keep it as
// `marginal_result`).
py::object run_marginal(const std::vector<const model_data *> &models, const pair_table &pairs,
                        py::handle segmented_feature, py::handle favorable_class, py::handle favorable_threshold,
                        py::handle metric_threshold, py::handle bins, py::handle metric);

}  // namespace fairness_api
