// Module vexo.dashboard.widgets: the class VxWidget, whose functions are
// called on the class itself.
#include <pybind11/pybind11.h>

#include "vx_widget.hpp"

namespace py = pybind11;

namespace {
// VxWidget holds no state; it only groups the helpers.
struct vx_widget_class {};
}  // namespace

// Built as vexo.dashboard.widgets. VxWidget has no constructor bound, so an attempt to instantiate
// it fails. Every function is def_static, takes no self, and is called on the class itself.
PYBIND11_MODULE(widgets, m) {
    // The docstrings carry their own signature lines.
    py::options options;
    // Keeps pybind11 from adding generated signatures, so each docstring's first line is the only
    // signature shown. The setting lasts until options is destroyed at the end of this block.
    options.disable_function_signatures();

    m.doc() = "Ready-made ipywidgets for the vexo dashboards: notices, spacers, a divider and tables.";

    // py::kw_only() comes before notification's arguments, so text and signal_type must be passed
    // by keyword; the other functions also take positional arguments. margin_right and margin_top
    // receive size as a handle, so a wrong type is rejected by checked_size with its own TypeError
    // message rather than by pybind11's conversion.
    py::class_<vx_widget_class>(m, "VxWidget",
                                "Ready-made widgets. Call the functions on the class itself; no instance is made.")
        .def_static("notification", &vx_widget::notification, py::kw_only(), py::arg("text"), py::arg("signal_type"),
                    "notification(*, text, signal_type) -> ipywidgets.HTML\n\n"
                    "A notice showing `text` (HTML-escaped). `signal_type` is \"info\" (blue, an info icon) or\n"
                    "\"error\" (red, a cross); any other value raises ValueError. Show it with IPython's display.")
        .def_static("margin_right", &vx_widget::margin_right, py::arg("size"),
                    "margin_right(size) -> ipywidgets.Box\n\n"
                    "A horizontal gap of `size` (CSS text such as \"10px\" or \"5%\") for an HBox or VBox; it does not\n"
                    "shrink. ValueError for text that is no CSS size, TypeError for anything but text.")
        .def_static("margin_top", &vx_widget::margin_top, py::arg("size"),
                    "margin_top(size) -> ipywidgets.Box\n\n"
                    "A vertical gap of `size` (CSS text such as \"5px\") for a VBox; it does not shrink.\n"
                    "ValueError for text that is no CSS size, TypeError for anything but text.")
        .def_static("divider", &vx_widget::divider,
                    "divider() -> ipywidgets.Box\n\nA thin horizontal line across a VBox.")
        .def_static("table", &vx_widget::table, py::arg("table"),
                    "table(table) -> ipywidgets.HTML\n\n"
                    "The pandas DataFrame `table` as an HTML table without its row index; headers and cells are\n"
                    "shown as text (HTML-escaped), numeric columns right-aligned. Raises TypeError for anything\n"
                    "but a DataFrame.");
}
