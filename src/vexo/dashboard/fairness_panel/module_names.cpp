// Lookup of the module-level names through which every tab reaches its libraries.
#include "module_names.hpp"

namespace fairness_panel {

namespace {
// Held for the life of the process and never released: the methods of the
// panel classes can run as long as the interpreter does, and releasing it
// here would mean a decref after interpreter shutdown.
PyObject *module_dict = nullptr;
}  // namespace

void set_module_namespace(py::handle dict) {
    Py_XINCREF(dict.ptr());
    module_dict = dict.ptr();
}

py::object module_name(const char *name) {
    if (module_dict == nullptr) {
        throw py::import_error("vexo.dashboard.fairness_panel is not initialised");
    }
    PyObject *value = PyDict_GetItemString(module_dict, name);
    if (value == nullptr) {
        // As in Python code: a name the module does not bind is a builtin.
        PyObject *builtins = PyEval_GetBuiltins();
        value = builtins != nullptr ? PyDict_GetItemString(builtins, name) : nullptr;
    }
    if (value == nullptr) {
        PyErr_Format(PyExc_NameError, "name '%s' is not defined", name);
        throw py::error_already_set();
    }
    return py::reinterpret_borrow<py::object>(value);
}

}  // namespace fairness_panel
