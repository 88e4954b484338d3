// The finite range of a column, which a slider spanning the column may take
// as its bounds, and the step of such a slider: missing and infinite values
// lie in no range, and a slider bounded or stepped by them could not even be
// sent to the browser (JSON has no NaN or infinity).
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

// A slider's step over [low, high], a hundredth of the span: computed apart
// where the span itself overflows (bounds near the largest float), so that it
// stays finite.
double hundredth_step(double low, double high);

}  // namespace fairness_panel
