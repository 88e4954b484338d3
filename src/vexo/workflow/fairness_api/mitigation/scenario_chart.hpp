// The chart and table of a result of feature removal or rebinning.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

namespace fairness_api {

namespace py = pybind11;

// Draws a result (the chart, then the table) into the current output area;
// the pairs labelled as in `weighted_pairs` are weighted ones. Raises
// ValueError for anything that is not such a result.
void draw_scenarios(py::handle result, const std::string &title, const std::vector<std::string> &weighted_pairs);

}  // namespace fairness_api
