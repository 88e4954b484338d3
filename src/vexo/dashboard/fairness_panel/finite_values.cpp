// Reading the finite range of a column for a slider's bounds.
#include "finite_values.hpp"

#include <pybind11/numpy.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "module_names.hpp"

namespace fairness_panel {

namespace {

std::optional<std::pair<double, double>> finite_range(py::handle values) {
    // Built from the object (not `ensure`, which drops NumPy's error), so that
    // a failure reaches the caller as NumPy raised it.
    const py::array_t<double, py::array::c_style | py::array::forcecast> array(
        py::reinterpret_borrow<py::object>(values));
    const double *v = array.data();
    double lowest = INFINITY, highest = -INFINITY;
    for (py::ssize_t i = 0; i < array.size(); ++i)
        if (std::isfinite(v[i])) {
            lowest = std::min(lowest, v[i]);
            highest = std::max(highest, v[i]);
        }
    if (lowest > highest) return std::nullopt;
    return std::pair{lowest, highest};
}

}  // namespace

std::optional<std::pair<double, double>> finite_bounds(py::handle column) {
    py::object np = module_name("np");
    py::object dtype = column.attr("dtype");
    if (py::isinstance(dtype, np.attr("dtype"))) {
        const std::string kind = py::str(dtype.attr("kind"));
        if (dtype.equal(np.attr("dtype")("float64"))) return finite_range(np.attr("asarray")(column));
        // Whole numbers are all finite.
        if (kind == "i" || kind == "u" || kind == "b") {
            if (py::len(column) == 0) return std::nullopt;
            return std::pair{py::float_(column.attr("min")()).cast<double>(),
                             py::float_(column.attr("max")()).cast<double>()};
        }
    }
    return finite_range(np.attr("asarray")(column.attr("astype")("float64")));
}

double hundredth_step(double low, double high) {
    return std::isfinite(high - low) ? (high - low) / 100 : high / 100 - low / 100;
}

}  // namespace fairness_panel
