// A data frame shown as an HTML table without its row index. Every header and
// cell is escaped: values come from the user's data (a category may read
// "<script>") and must show as text.
#include "vx_widget.hpp"

#include <vector>

namespace vx_widget {

namespace {

using namespace pybind11::literals;

constexpr const char *header_style =
    "padding:6px 12px;border-bottom:2px solid #dadce0;font-weight:600;background:#f8f9fa;white-space:nowrap";
constexpr const char *cell_style = "padding:4px 12px;border-bottom:1px solid #eceff1";

std::string cell(const char *tag, const char *style, bool numeric, py::handle value) {
    return std::string("<") + tag + " style=\"" + style + ";text-align:" + (numeric ? "right" : "left") + "\">" +
           escaped_text(value) + "</" + tag + ">";
}

}  // namespace

py::object table(py::handle frame) {
    py::module_ pandas = py::module_::import("pandas");
    if (!py::isinstance(frame, pandas.attr("DataFrame")))
        throw py::type_error("VxWidget.table expects a pandas DataFrame, not " +
                             py::str(py::type::of(frame).attr("__name__")).cast<std::string>());

    py::object is_numeric = pandas.attr("api").attr("types").attr("is_numeric_dtype");
    py::list columns(frame.attr("columns"));
    py::list dtypes(frame.attr("dtypes"));
    std::vector<bool> numeric;
    numeric.reserve(columns.size());
    for (py::handle dtype : dtypes) numeric.push_back(py::bool_(is_numeric(dtype)));

    std::string html = "<table class=\"vx-table\" style=\"border-collapse:collapse;font-size:13px;margin:4px 0\">";
    html += "<thead><tr>";
    for (size_t i = 0; i < columns.size(); ++i) html += cell("th", header_style, numeric[i], columns[i]);
    html += "</tr></thead><tbody>";
    for (py::handle row : frame.attr("itertuples")("index"_a = false, "name"_a = py::none())) {
        html += "<tr>";
        size_t i = 0;
        for (py::handle value : row) {
            html += cell("td", cell_style, i < numeric.size() && numeric[i], value);
            ++i;
        }
        html += "</tr>";
    }
    html += "</tbody></table>";

    py::object layout = ipywidgets().attr("Layout")("overflow"_a = "auto", "max_width"_a = "100%");
    py::object shown = ipywidgets().attr("HTML")("value"_a = html, "layout"_a = layout);
    shown.attr("add_class")("vx-table-widget");
    return shown;
}

}  // namespace vx_widget
