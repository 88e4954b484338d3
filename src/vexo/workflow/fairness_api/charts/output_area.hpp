// What the service shows goes to the notebook output area current at the
// call, through IPython's `display` and Python's `print`.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <string>
#include <vector>

namespace fairness_api::drawing {

namespace py = pybind11;

// A data frame shown as every table of the system is shown; the caption is
// escaped too. The columns at `one_line_columns` keep each cell on one line.
void show_table(py::handle frame, const std::string &caption = {}, const std::vector<std::size_t> &one_line_columns = {});

// Plain text.
void show_text(const std::string &text);

// A picture rendered as PNG bytes.
void show_png(py::handle data);

}  // namespace fairness_api::drawing
