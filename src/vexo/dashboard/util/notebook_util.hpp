// Adjustments of the notebook front end that hosts the dashboards.
#pragma once

#include <pybind11/pybind11.h>

namespace notebook_util {

namespace py = pybind11;

bool is_jupyter_notebook();
void expand_notebook_scroll();
void expand_colab_cell_height(py::handle platform);

// IPython.display's display, looked up at each call.
inline void display(py::handle obj) { py::module_::import("IPython.display").attr("display")(obj); }

}  // namespace notebook_util
