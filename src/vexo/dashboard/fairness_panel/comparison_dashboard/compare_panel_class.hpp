// The FairnessComparePanel class and its constructor.
#pragma once

#include <pybind11/pybind11.h>

namespace fairness_panel {

namespace py = pybind11;

void define_compare_panel(py::handle module_dict);

}  // namespace fairness_panel
