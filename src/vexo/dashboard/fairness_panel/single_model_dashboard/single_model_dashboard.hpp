// The single-model dashboard card.
#pragma once

#include <pybind11/pybind11.h>

namespace fairness_panel::single_model {

namespace py = pybind11;

// `FairnessPanel.fairness_panel()`: the dashboard card with the model choice.
py::object dashboard_card(py::handle panel);

}  // namespace fairness_panel::single_model
