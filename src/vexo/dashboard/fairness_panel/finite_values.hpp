// The finite range of a column, which a slider spanning the column may take
// as its bounds: missing and infinite values lie in no range, and a slider
// bounded by them could not even be sent to the browser (JSON has no NaN or
// infinity).
#pragma once

#include <pybind11/pybind11.h>

#include <optional>
#include <utility>

namespace fairness_panel {

namespace py = pybind11;

// The smallest and largest finite value of a column read as float64 numbers;
// none when it has no finite value. A column of float64 or integer numbers
// is read where it is, without a copy.
std::optional<std::pair<double, double>> finite_bounds(py::handle column);

}  // namespace fairness_panel
