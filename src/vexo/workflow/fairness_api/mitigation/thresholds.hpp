// The threshold members of FairnessAPI (`cal_cut_off`, `grid_step`,
// `choose_cut_off`) and what the service keeps of its last grid.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>
#include <string>

#include "compute/scores.hpp"
#include "compute/threshold_sweep.hpp"
#include "data/favourable.hpp"
#include "services.hpp"

namespace fairness_api {

// What the service keeps of its last grid, for `grid_step` and `choose_cut_off`.
struct threshold_state {
    even_grid grid;
    std::string performance_metric;
    const performance_scorer *scorer = nullptr;  // read under the threshold views' rule
    std::string fairness_metric;
    favourable_setting fav;
};

// The mitigation members' own state on a service object.
struct mitigation_state {
    std::optional<threshold_state> grid;
};

void bind_thresholds(py::class_<fairness_service> &cls);

}  // namespace fairness_api
