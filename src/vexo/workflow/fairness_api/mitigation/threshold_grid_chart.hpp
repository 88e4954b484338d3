// The chart of a threshold grid: every pair's fairness metric and the
// performance over the thresholds, the best passing threshold marked.
#pragma once

#include "mitigation/threshold_grid.hpp"

namespace fairness_api {

// Draws the chart into the current output area.
void draw_grid(const grid_result &r);

}  // namespace fairness_api
