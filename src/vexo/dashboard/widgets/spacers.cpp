// Gaps and the divider placed among the children of HBox and VBox.
#include <array>
#include <cctype>
#include <string_view>

#include "vx_widget.hpp"

namespace vx_widget {

namespace {

using namespace pybind11::literals;

// A CSS length such as "10px", "1.5em" or "20%". The layout traits take any
// text, and a size the browser cannot read would leave no room without a word.
bool is_css_length(std::string_view text) {
    size_t digits = 0, i = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        if (std::isdigit(static_cast<unsigned char>(text[i]))) {
            ++digits;
        } else if (text[i] == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (digits == 0) return false;
    std::string_view unit = text.substr(i);
    constexpr std::array units = {"px", "%", "em", "rem", "pt", "vw", "vh", "ch", "ex"};
    for (std::string_view known : units)
        if (unit == known) return true;
    return unit.empty() && text.find_first_not_of("0.") == std::string_view::npos;  // "0"
}

py::str checked_size(py::handle size) {
    if (!py::isinstance<py::str>(size))
        throw py::type_error("a size is CSS text such as \"10px\", not " +
                             py::str(py::type::of(size).attr("__name__")).cast<std::string>());
    std::string text = size.cast<std::string>();
    if (!is_css_length(text)) throw py::value_error("\"" + text + "\" is not a CSS size such as \"10px\" or \"5%\"");
    return py::str(text);
}

// An empty Box; "0 0 auto" keeps a flex row or column from shrinking the gap away.
py::object gap(py::object layout) {
    py::object box = ipywidgets().attr("Box")("layout"_a = layout);
    box.attr("add_class")("vx-spacer");
    return box;
}

}  // namespace

py::object margin_right(py::handle size_text) {
    py::str size = checked_size(size_text);
    return gap(ipywidgets().attr("Layout")("width"_a = size, "min_width"_a = size, "flex"_a = "0 0 auto"));
}

py::object margin_top(py::handle size_text) {
    py::str size = checked_size(size_text);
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
