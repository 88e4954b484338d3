// The tab builders of the mitigation tabs of the single-model dashboard.
#pragma once

#include <pybind11/pybind11.h>

namespace fairness_panel::single_model {

namespace py = pybind11;

// `FairnessPanel.cutoff_panel()`: the "Thresholding" tab.
py::object cutoff_panel(py::handle panel);

// `FairnessPanel.feature_rebinning_panel()`: the "Binning" tab.
py::object feature_rebinning_panel(py::handle panel);

// `FairnessPanel.feature_select_panel()`: the "Feature Removal" tab.
py::object feature_select_panel(py::handle panel);

}  // namespace fairness_panel::single_model
