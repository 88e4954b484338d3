// The tab builders of "Setting", per dashboard: one tab, built on the
// dashboard's own service with the few differences its variant names.
#pragma once

#include <pybind11/pybind11.h>

namespace fairness_panel::single_model {

namespace py = pybind11;

// `FairnessPanel.pair_panel()`: the "Setting" tab.
py::object pair_panel(py::handle panel);

}  // namespace fairness_panel::single_model

namespace fairness_panel::comparison {

namespace py = pybind11;

// `FairnessComparePanel.pair_panel()`: the comparison "Setting" tab.
py::object pair_panel(py::handle panel);

}  // namespace fairness_panel::comparison
