// Typed view of the widget helpers (VxWidget, called on the class itself) and
// of the notebook utilities, both as bound on the module.
#pragma once

#include <pybind11/pybind11.h>

#include "module_names.hpp"

namespace fairness_panel::vx {

namespace py = pybind11;
using namespace pybind11::literals;

inline py::object notification(const char *text, const char *signal_type) {
    return module_name("VxWidget").attr("notification")("text"_a = text, "signal_type"_a = signal_type);
}
inline py::object margin_right(const char *size) { return module_name("VxWidget").attr("margin_right")(size); }
inline py::object margin_top(const char *size) { return module_name("VxWidget").attr("margin_top")(size); }
inline py::object divider() { return module_name("VxWidget").attr("divider")(); }
inline py::object table(py::handle frame) { return module_name("VxWidget").attr("table")(frame); }

// Shows a notice in the current output area.
void show_notice(const char *text, const char *signal_type);

}  // namespace fairness_panel::vx

namespace fairness_panel::notebook {

inline void expand_colab_cell_height(py::handle platform) { module_name("expand_colab_cell_height")(platform); }
inline bool is_jupyter_notebook() { return py::bool_(module_name("is_jupyter_notebook")()); }
inline void expand_notebook_scroll() { module_name("expand_notebook_scroll")(); }

}  // namespace fairness_panel::notebook
