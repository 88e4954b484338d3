// The finite values of a column, which a slider spanning the column may take
// as its bounds, and the step of such a slider: missing and infinite values
// lie in no range, and a slider bounded or stepped by them could not even be
// sent to the browser (JSON has no NaN or infinity).
#pragma once

#include <pybind11/pybind11.h>

namespace fairness_panel {

namespace py = pybind11;

// The column's finite values as a float64 NumPy array (empty when it has none).
py::object finite_values(py::handle column);

// A slider's step over [low, high], a hundredth of the span: computed apart
// where the span itself overflows (bounds near the largest float), so that it
// stays finite.
double hundredth_step(double low, double high);

}  // namespace fairness_panel
