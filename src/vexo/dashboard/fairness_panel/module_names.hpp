// The module-level names bound at import (widgets, display, np, VxWidget, ...).
// Every use looks its name up afresh, so a name rebound on the module after
// import takes effect at the next call.
#pragma once

#include <pybind11/pybind11.h>

namespace fairness_panel {

namespace py = pybind11;

// Remembers the namespace of the module being executed, once it has bound all
// its names.
void set_module_namespace(py::handle module_dict);

// The object bound to `name` in the module namespace, else the builtin of
// that name; NameError when neither exists.
py::object module_name(const char *name);

// `display` and `clear_output` as bound on the module, and `print`; each
// tells the widget ownership what the current area now shows. `print` takes
// plain text: given a pybind11 object, argument-dependent lookup would pick
// `pybind11::print` instead, which the ownership does not hear of.
void display(py::handle obj);
void clear_output();
void print(const char *text);

}  // namespace fairness_panel
