// The tab builders of "Metrics" and of the segmented analysis ("Segmented" on
// the single-model dashboard, "Segment" on the comparison one), per dashboard.
#pragma once

#include <pybind11/pybind11.h>

namespace fairness_panel::single_model {

namespace py = pybind11;

// `FairnessPanel.metric_panel()`: the "Metrics" tab.
py::object metric_panel(py::handle panel);

// `FairnessPanel.segment_panel()`: the "Segmented" tab.
py::object segment_panel(py::handle panel);

}  // namespace fairness_panel::single_model

namespace fairness_panel::comparison {

namespace py = pybind11;

// `FairnessComparePanel.metric_panel()`: the comparison "Metrics" tab.
py::object metric_panel(py::handle panel);

// `FairnessComparePanel.segment_panel()`: the comparison "Segment" tab.
py::object segment_panel(py::handle panel);

}  // namespace fairness_panel::comparison
