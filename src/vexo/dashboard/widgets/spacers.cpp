// Gaps and the divider placed among the children of HBox and VBox.
#include "vx_widget.hpp"

namespace vx_widget {

namespace {

using namespace pybind11::literals;

// An empty Box; "0 0 auto" keeps a flex row or column from shrinking the gap away.
py::object gap(py::object layout) {
    py::object box = ipywidgets().attr("Box")("layout"_a = layout);
    box.attr("add_class")("vx-spacer");
    return box;
}

}  // namespace

py::object margin_right(py::handle size) {
    return gap(ipywidgets().attr("Layout")("width"_a = size, "min_width"_a = size, "flex"_a = "0 0 auto"));
}

py::object margin_top(py::handle size) {
    return gap(ipywidgets().attr("Layout")("height"_a = size, "min_height"_a = size, "flex"_a = "0 0 auto"));
}

py::object divider() {
    py::object layout = ipywidgets().attr("Layout")("width"_a = "100%", "height"_a = "0px", "margin"_a = "10px 0px",
                                                     "border_top"_a = "1px solid #dadce0", "flex"_a = "0 0 auto");
    py::object line = ipywidgets().attr("Box")("layout"_a = layout);
    line.attr("add_class")("vx-divider");
    return line;
}

}  // namespace vx_widget
