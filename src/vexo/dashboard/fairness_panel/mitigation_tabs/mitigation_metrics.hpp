// What the three mitigation tabs ("Thresholding", "Binning", "Feature
// Removal") share: the fairness and performance metrics they offer, the two
// labelled drop-downs that open their metric row, and the tab root.
//
// A tab builder reads, with these pieces and the metric drop-down:
//
//   py::object metrics = metric_dropdown(fairness_metric_options(panel));
//   py::object performance_metrics = metric_dropdown(performance_metric_options(panel));
//   ... bindings ...
//   return tab_root(metric_row({fairness_metric(metrics), performance_metric(performance_metrics)}),
//                   column("80%", output));
//
// The checks before a computation are those of favourable_setting.hpp.
#pragma once

#include <pybind11/pybind11.h>

#include "metric_row.hpp"
#include "widget_tree.hpp"

namespace fairness_panel::mitigation {

namespace py = pybind11;

// The fairness-metric options: "SMD" alone when scikit-learn's `is_regressor`
// holds for the service's `estimator`, else the keys of the panel's
// `metric_dict` in order ("AIR", "Precision Ratio", "Recall Ratio").
py::list fairness_metric_options(py::handle panel);

// The performance-metric options of "Binning" and "Feature Removal": the keys
// of the panel's `scoring` in mapping order. ("Thresholding" offers its own
// fixed "ACC", "F1".)
py::list performance_metric_options(py::handle panel);

// The two drop-downs every mitigation tab's metric row begins with: the label
// "Fairness Metric:" in "120px", then "Performance Metric:" in "140px".
inline labelled_control fairness_metric(py::handle metrics) { return {"Fairness Metric:", "120px", metrics}; }
inline labelled_control performance_metric(py::handle performance_metrics) {
    return {"Performance Metric:", "140px", performance_metrics};
}

// The root box of a mitigation tab: a VBox of width "100%" with the CSS class
// "fix-img" holding `children`.
template <class... Children>
py::object tab_root(Children &&...children) {
    return add_class(make("VBox", children_of(std::forward<Children>(children)...), "layout"_a = layout_width("100%")),
                     "fix-img");
}

}  // namespace fairness_panel::mitigation
