// The two evaluation members shared by the three services: the fairness
// metric per group pair (`performance`) and per segment of a feature
// (`marginal`), for one model or for several side by side.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>
#include <vector>

#include "service.hpp"

namespace fairness_api {

// Both compute, draw into the current output area, and return the results
// as a pandas frame (the services keep it as `performance_result` /
// `marginal_result`).
py::object run_performance(const std::vector<const model_data *> &models, const pair_table &pairs,
                           py::handle metric, py::handle favorable_class, py::handle favorable_threshold,
                           py::handle metric_threshold, py::handle figsize);

py::object run_marginal(const std::vector<const model_data *> &models, const pair_table &pairs,
                        py::handle segmented_feature, py::handle favorable_class, py::handle favorable_threshold,
                        py::handle metric_threshold, py::handle bins, py::handle metric);

// The metric of every pair as `performance` computes it (None where not
// defined), without drawing anything.
py::list pair_metrics(const model_data &model, const pair_table &pairs, py::handle metric,
                      py::handle favorable_class, py::handle favorable_threshold);

// Numerical feature: `bins` quantile segments (edges as numpy.quantile,
// duplicates merged; 0 or 1: one segment); categorical: one per category.
// Missing values form a last segment "missing". The last segmentation is
// kept on the model for the next call.
std::shared_ptr<const segmentation> segment_rows(const model_data &model, py::handle feature, py::handle bins);

}  // namespace fairness_api
