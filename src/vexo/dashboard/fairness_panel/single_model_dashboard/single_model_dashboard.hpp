// Builders of the single-model dashboard: the card and the "Setting" tab.
#pragma once

#include <pybind11/pybind11.h>

namespace fairness_panel::single_model {

namespace py = pybind11;

// `FairnessPanel.fairness_panel()`: the dashboard card with the model choice.
py::object dashboard_card(py::handle panel);

// `FairnessPanel.pair_panel()`: the "Setting" tab.
py::object pair_panel(py::handle panel);

}  // namespace fairness_panel::single_model
