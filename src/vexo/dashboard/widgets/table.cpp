// A data frame shown as a table widget: the system's one table rendering
// (without the row index, every header and cell escaped, since a category may
// read "<script>"), inside a box that scrolls rather than widening the card.
#include "vx_widget.hpp"

#include "common/tables.hpp"

namespace vx_widget {

using namespace pybind11::literals;

py::object table(py::handle frame) {
    py::module_ pandas = py::module_::import("pandas");
    if (!py::isinstance(frame, pandas.attr("DataFrame")))
        throw py::type_error("VxWidget.table expects a pandas DataFrame, not " +
                             py::str(py::type::of(frame).attr("__name__")).cast<std::string>());

    py::object html = vexo::styled_table(frame).attr("to_html")();
    py::object layout = ipywidgets().attr("Layout")("overflow"_a = "auto", "max_width"_a = "100%");
    py::object shown = ipywidgets().attr("HTML")("value"_a = html, "layout"_a = layout);
    shown.attr("add_class")("vx-table-widget");
    return shown;
}

}  // namespace vx_widget
