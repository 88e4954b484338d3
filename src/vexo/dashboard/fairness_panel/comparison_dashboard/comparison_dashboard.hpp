// Builders of the comparison dashboard.
#pragma once

#include <pybind11/pybind11.h>

namespace fairness_panel::comparison {

namespace py = pybind11;

// `FairnessComparePanel.pair_panel()`: the comparison "Setting" tab.
py::object pair_panel(py::handle panel);

}  // namespace fairness_panel::comparison
