// The module-level names bound at import (widgets, display, np, VxWidget, ...).
// Every use looks its name up afresh, so a name rebound on the module after
// import takes effect at the next call. Showing through `display`, `print` and
// `clear_output` goes through the widget vocabulary (widget_tree.hpp).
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

}  // namespace fairness_panel
