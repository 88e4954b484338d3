// Python's own rules for values that the tabs compare or write out: the
// comparisons as the interpreter makes them, and a float's text.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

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

// Python's own text for a float: the shortest text that reads back the same
// (a NumPy float is written as the plain float it holds).
inline std::string float_text(py::handle value) {
    double number = PyFloat_AsDouble(value.ptr());
    if (number == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    return py::repr(py::float_(number)).cast<std::string>();
}

}  // namespace fairness_panel
