// The grid of decision thresholds as `cal_cut_off` computes it: the
// performance and every pair's fairness metric at each threshold.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "compute/metrics.hpp"
#include "compute/scores.hpp"
#include "compute/threshold_sweep.hpp"
#include "data/favourable.hpp"
#include "services.hpp"

namespace fairness_api {

// The grid size read as an integer (TypeError for anything else, a float too).
struct grid_size {
    long long value;
    std::string given;  // as passed, for messages
};

grid_size read_grid_size(py::handle bins);

// The message refusing a grid size below 1.
std::string too_small(const grid_size &size);

// ValueError for a regressor or a service without group pairs.
void require_classifier_with_pairs(const fairness_service &service);

// Everything the grid's table and chart show.
struct grid_result {
    even_grid grid;
    std::string performance_metric;
    const performance_scorer *scorer = nullptr;
    bool performance_constant = false;
    std::vector<metric_value> performance;  // per threshold
    metric_kind metric = metric_kind::air;
    std::vector<std::string> pair_names;
    std::vector<std::vector<metric_value>> fairness;  // [pair][threshold]
    favourable_setting fav;
};

// Checks the arguments and computes the grid: one pass over the rows for the
// tallies of every threshold.
grid_result compute_grid(const fairness_service &service, const std::string &performance_metric,
                         const std::string &fairness_metric, py::handle favorable_class, py::handle bins);

// The grid as a table: "Threshold", the performance metric, then the fairness
// metric of each pair (missing where it is not defined).
py::object grid_frame(const grid_result &r);

// The best threshold: highest performance among those where every pair's
// metric is defined and passes.
std::optional<std::size_t> best_passing(const grid_result &r, double metric_threshold);

}  // namespace fairness_api
