// The category of the rows without a value, and the one name it has wherever
// a group is written: in pair labels, the group table, the results tables,
// the charts and the segments, whichever missing value (None, NaN, pandas'
// <NA>, NaT) named it.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "common/python_values.hpp"

namespace vexo {

namespace py = pybind11;

inline constexpr const char *missing_label = "missing";

// Whether a category is a missing value as pandas sees one. A list-like
// category gives an array: a value, not a missing one.
inline bool is_missing_category(py::handle category) {
    py::object missing = py::module_::import("pandas").attr("isna")(category);
    return missing.ptr() == Py_True;
}

// A category as a label shows it: "missing" for a missing value, else its
// `str`.
inline std::string category_text(py::handle category) {
    return is_missing_category(category) ? std::string(missing_label) : text(category);
}

}  // namespace vexo
