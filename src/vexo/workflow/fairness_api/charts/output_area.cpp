// Showing tables, text and pictures in the output area current at the call.
#include "charts/output_area.hpp"

#include "common/tables.hpp"

namespace fairness_api::drawing {

using namespace pybind11::literals;

namespace {

// Looked up at each use, so that what is shown lands in the output area
// current at the call.
py::object display_name(const char *name) { return py::module_::import("IPython.display").attr(name); }

}  // namespace

void show_table(py::handle frame, const std::string &caption, const std::vector<std::size_t> &one_line_columns) {
    display_name("display")(vexo::styled_table(frame, caption, one_line_columns));
}

void show_text(const std::string &text) { py::print(text); }

void show_png(py::handle data) { display_name("display")(display_name("Image")("data"_a = data, "format"_a = "png")); }

}  // namespace fairness_api::drawing
