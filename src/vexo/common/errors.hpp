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

// The traceback the interpreter gives an error as it leaves C++ for the
// Python frame that called in; None when no Python frame is running, or when
// it cannot be made: the error being handled is the one to report, and a
// Ctrl+C that came meanwhile is raised at Python's next check, after the
// `__exit__` that the error is on its way to.
inline py::object caller_traceback() {
    PyFrameObject *frame = PyEval_GetFrame();
    if (frame == nullptr) return py::none();
    try {
        py::object caller = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject *>(frame));
        return py::module_::import("types").attr("TracebackType")(py::none(), caller, caller.attr("f_lasti"),
                                                                   caller.attr("f_lineno"));
    } catch (py::error_already_set &unmade) {
        if (unmade.matches(PyExc_KeyboardInterrupt)) PyErr_SetInterrupt();
        else if (!unmade.matches(PyExc_Exception)) throw;
        return py::none();
    }
}

// Runs `body` inside a Python context manager as `with` does: `__enter__`,
// the body, then `__exit__(None, None, None)` on success or
// `__exit__(type, value, traceback)` on an error, which a true result swallows.
// An error raised in C++ has met no Python frame yet: `__exit__` gets the
// caller's frame as its traceback, as it would after a `with` in Python
// (IPython 8.0's traceback printer, behind an output area, refuses none).
template <class Body>
void with_context(py::handle manager_handle, Body &&body) {
    // Held for the whole block: the body may drop the caller's last reference.
    py::object manager = py::reinterpret_borrow<py::object>(manager_handle);
    py::object manager_type = py::type::of(manager);
    py::object exit = manager_type.attr("__exit__");
    manager_type.attr("__enter__")(manager);
    try {
        body();
    } catch (...) {
        py::error_already_set error = current_exception_as_python();
        py::object traceback = error.trace() ? py::object(error.trace()) : caller_traceback();
        if (py::bool_(exit(manager, error.type(), error.value(), traceback))) return;
        throw error;
    }
    exit(manager, py::none(), py::none(), py::none());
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
