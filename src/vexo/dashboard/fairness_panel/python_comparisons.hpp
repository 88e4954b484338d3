// Python's comparisons as the interpreter makes them, for the values the tabs
// compare (reading a value is common/python_values.hpp's).
#pragma once

#include <pybind11/pybind11.h>

namespace fairness_panel {

namespace py = pybind11;

// Python's comparisons, as `a == b`, `a < b`, `a > b` would make them.
inline bool compare(py::handle a, py::handle b, int op) {
    int result = PyObject_RichCompareBool(a.ptr(), b.ptr(), op);
    if (result < 0) throw py::error_already_set();
    return result == 1;
}
inline bool equals(py::handle a, py::handle b) { return compare(a, b, Py_EQ); }
inline bool equals(py::handle a, const char *text) { return compare(a, py::str(text), Py_EQ); }
inline bool less_than(py::handle a, py::handle b) { return compare(a, b, Py_LT); }
inline bool greater_than(py::handle a, py::handle b) { return compare(a, b, Py_GT); }

}  // namespace fairness_panel
