// Reading the finite values of a column for a slider's bounds.
#include "finite_values.hpp"

#include "module_names.hpp"

namespace fairness_panel {

py::object finite_values(py::handle column) {
    py::object np = module_name("np");
    py::object values = np.attr("asarray")(column.attr("astype")("float64"));
    return values[np.attr("isfinite")(values)];
}

}  // namespace fairness_panel
