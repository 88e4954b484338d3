// Builders of the comparison dashboard.
#pragma once

#include <pybind11/pybind11.h>

namespace fairness_panel::comparison {

namespace py = pybind11;

// `FairnessComparePanel.compare_all_panel()`: a new comparison service over
// the panel's `reg_model_dict`, and the tab bar "Setting", "Metrics", "Segment"
// above its tab area, "Setting" built at once.
py::object compare_all_panel(py::handle panel);

// `FairnessComparePanel.compare_panel()`: the card with three model slots and
// "Compare", which shows the comparison inside the card.
py::object compare_panel(py::handle panel);

// `FairnessComparePanel.compare_high_code_panel(model1, model2, model3)`: a
// card holding the comparison of the named models; None for fewer than two.
py::object compare_high_code_panel(py::handle panel, py::handle model1, py::handle model2, py::handle model3);

}  // namespace fairness_panel::comparison
