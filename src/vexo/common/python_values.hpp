// Reading Python values the way the interpreter does: a float by `float()`'s
// rules, an integer by `operator.index`'s, text by `str()` and
// `str.format`, equality by `==`. A reader that refuses a value returns
// nothing and leaves the message to its caller; an interrupt
// (KeyboardInterrupt, SystemExit) is never taken for a refusal and goes on as
// it came.
#pragma once

#include <pybind11/pybind11.h>

#include <climits>
#include <optional>
#include <string>

namespace vexo {

namespace py = pybind11;

// Rethrows `error` unless it is an ordinary Exception, which a caller may turn
// into a refusal of its own.
inline void pass_interrupts(const py::error_already_set &error) {
    if (!error.matches(PyExc_Exception)) throw error;
}

// Python's `float(value)` (numbers, NumPy scalars, texts with blanks,
// exponents or underscores, "nan" and "inf"); nothing when it refuses.
inline std::optional<double> as_float(py::handle value) {
    PyObject *number = PyNumber_Float(value.ptr());
    if (number != nullptr) {
        const double result = PyFloat_AS_DOUBLE(number);
        Py_DECREF(number);
        return result;
    }
    if (!PyErr_ExceptionMatches(PyExc_Exception)) throw py::error_already_set();
    PyErr_Clear();
    return std::nullopt;
}

// An integer as `operator.index(value)` reads it (int, bool, NumPy
// integers; not floats, 2.0 neither, nor texts).
struct whole_number {
    py::int_ value;  // what operator.index gave

    // The value held to the range of long long: beyond it, the nearer end,
    // so that a caller's range check still refuses it.
    long long clamped() const {
        int overflow = 0;
        const long long result = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
        if (overflow != 0) return overflow > 0 ? LLONG_MAX : LLONG_MIN;
        if (result == -1 && PyErr_Occurred()) throw py::error_already_set();
        return result;
    }
};

// `operator.index(value)`; nothing when it refuses the value.
inline std::optional<whole_number> as_whole_number(py::handle value) {
    PyObject *index = PyNumber_Index(value.ptr());
    if (index != nullptr) return whole_number{py::reinterpret_steal<py::int_>(index)};
    if (!PyErr_ExceptionMatches(PyExc_Exception)) throw py::error_already_set();
    PyErr_Clear();
    return std::nullopt;
}

// `a == b` as a yes or no; a comparison that cannot answer (pandas' NA
// answers NA, whose truth raises; a date refuses some types) counts as "not
// equal".
inline bool same_value(py::handle a, py::handle b) {
    const int result = PyObject_RichCompareBool(a.ptr(), b.ptr(), Py_EQ);
    if (result < 0) {
        if (!PyErr_ExceptionMatches(PyExc_Exception)) throw py::error_already_set();
        PyErr_Clear();
        return false;
    }
    return result == 1;
}

// `str(value)` and `repr(value)`.
inline std::string text(py::handle value) { return py::str(value).cast<std::string>(); }
inline std::string repr_text(py::handle value) { return py::repr(value).cast<std::string>(); }

// `pattern.format(value)`: Python's own formatting of a number ("{:.3f}",
// "{:,.0f}", "{:g}").
inline std::string format(const char *pattern, double value) {
    return py::str(pattern).attr("format")(value).cast<std::string>();
}

}  // namespace vexo
