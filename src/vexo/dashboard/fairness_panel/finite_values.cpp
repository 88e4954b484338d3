// Reading the finite values of a column for a slider's bounds, and its step.
#include "finite_values.hpp"

#include <cmath>

#include "module_names.hpp"

namespace fairness_panel {

py::object finite_values(py::handle column) {
    py::object np = module_name("np");
    py::object values = np.attr("asarray")(column.attr("astype")("float64"));
    return values[np.attr("isfinite")(values)];
}

double hundredth_step(double low, double high) {
    return std::isfinite(high - low) ? (high - low) / 100 : high / 100 - low / 100;
}

}  // namespace fairness_panel
