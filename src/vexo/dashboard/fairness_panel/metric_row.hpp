// The row of labelled controls atop the evaluation and mitigation tabs: the
// metric drop-downs with the threshold, feature, bins or grid size beside them.
#pragma once

#include <pybind11/pybind11.h>

#include <initializer_list>

namespace fairness_panel {

namespace py = pybind11;

struct labelled_control {
    const char *label;        // the label's text
    const char *label_width;  // the width of the label's column
    py::handle control;       // shown in a column of "15%"
};

// An HBox of height "auto": for each control in order, its label in a one-item
// VBox of `label_width` and the control in one of "15%"; a 10px spacer between
// one control and the next label.
py::object metric_row(std::initializer_list<labelled_control> controls);

}  // namespace fairness_panel
