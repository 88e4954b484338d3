// The finite values of a column, which a slider spanning the column may take
// as its bounds: missing and infinite values lie in no range, and a slider
// bounded by them could not even be sent to the browser (JSON has no NaN or
// infinity).
#pragma once

#include <pybind11/pybind11.h>

namespace fairness_panel {

namespace py = pybind11;

// The column's finite values as a float64 NumPy array (empty when it has none).
py::object finite_values(py::handle column);

}  // namespace fairness_panel
