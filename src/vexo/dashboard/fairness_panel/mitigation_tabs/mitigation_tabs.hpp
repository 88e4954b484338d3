// The tab builders of the mitigation tabs of the single-model dashboard.
#pragma once

#include <pybind11/pybind11.h>

namespace fairness_panel::single_model {

namespace py = pybind11;

// `FairnessPanel.feature_rebinning_panel()`: the "Binning" tab.
py::object feature_rebinning_panel(py::handle panel);

}  // namespace fairness_panel::single_model
