// The ready-made widgets of the dashboards (notices, spacers, the divider and
// data-frame tables), offered as static functions of the class VxWidget.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <string_view>

namespace vx_widget {

namespace py = pybind11;

py::object notification(py::handle text, const std::string &signal_type);
py::object margin_right(py::handle size);
py::object margin_top(py::handle size);
py::object divider();
py::object table(py::handle frame);

inline py::module_ ipywidgets() { return py::module_::import("ipywidgets"); }

// Text made safe to place inside HTML markup or a quoted attribute.
std::string html_escape(std::string_view text);

// `str(value)`, escaped.
inline std::string escaped_text(py::handle value) { return html_escape(py::str(value).cast<std::string>()); }

}  // namespace vx_widget
