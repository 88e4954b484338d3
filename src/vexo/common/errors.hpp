// Carrying errors across the C++/Python boundary: every entry point that the
// interpreter calls directly goes through `guarded`, so no C++ exception can
// reach the kernel untranslated.
#pragma once

#include <pybind11/pybind11.h>

#include <new>
#include <stdexcept>

namespace vexo {

namespace py = pybind11;

// Sets the Python error indicator from the C++ exception being handled.
// Call only inside a catch block.
inline void set_error_from_current_exception() noexcept {
    try {
        throw;
    } catch (py::error_already_set &e) {
        e.restore();
    } catch (py::builtin_exception &e) {
        e.set_error();
    } catch (const std::bad_alloc &) {
        PyErr_NoMemory();
    } catch (const std::out_of_range &e) {
        PyErr_SetString(PyExc_IndexError, e.what());
    } catch (const std::invalid_argument &e) {
        PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const std::exception &e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
    } catch (...) {
        PyErr_SetString(PyExc_RuntimeError, "unexpected C++ error");
    }
}

// The exception being handled, as a Python error object that can be re-thrown
// or handed to an `__exit__`. Call only inside a catch block.
inline py::error_already_set current_exception_as_python() {
    set_error_from_current_exception();
    return py::error_already_set();
}

// Runs `body` for a raw CPython entry point: a new reference on success,
// nullptr with the Python error set on failure.
template <class Body>
PyObject *guarded(Body &&body) noexcept {
    try {
        py::object result = body();
        return result.release().ptr();
    } catch (...) {
        set_error_from_current_exception();
        return nullptr;
    }
}

}  // namespace vexo
