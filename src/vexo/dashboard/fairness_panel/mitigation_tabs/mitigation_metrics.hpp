// What the three mitigation tabs ("Thresholding", "Binning", "Feature
// Removal") share: the metric options and drop-downs (the drop-down of the
// evaluation tabs), the metric row of labelled drop-downs at the top of each
// tab, and the tab root.
//
// A tab builder reads, with these pieces:
//
//   py::object metrics = metric_dropdown(fairness_metric_options(panel));
//   py::object performance_metrics = metric_dropdown(performance_metric_options(panel));
//   ... bindings ...
//   return tab_root(metric_row(metrics, performance_metrics), column("80%", output));
//
// The checks before a computation are the evaluation rules' pieces
// (evaluation_tabs/evaluation_rules.hpp): `check_favourable_setting`, or
// `group_pair_refusal` and `favourable_setting_of` with a check of the tab's
// own between them, each refusal shown with `show`.
#pragma once

#include <pybind11/pybind11.h>

#include "evaluation_tabs/evaluation_rules.hpp"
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

using evaluation::metric_dropdown;

// As `metric_dropdown`, but without options the drop-down stays empty (value
// None), for a tab that tells the user why rather than failing to build.
py::object metric_dropdown_or_empty(py::handle options);

// The metric row, an HBox of height "auto": the label "Fairness Metric:" in
// "120px", `metrics` in "15%", a 10px spacer, the label "Performance Metric:"
// in "140px" and `performance_metrics` in "15%", each in a one-item VBox.
py::object metric_row(py::handle metrics, py::handle performance_metrics);

// The metric row continued by another 10px spacer, `label_text` in a column of
// `label_width` and `control` in "15%" ("Thresholding": "Grid Size:", "70px").
py::object metric_row(py::handle metrics, py::handle performance_metrics, const char *label_text,
                      const char *label_width, py::handle control);

// The root box of a mitigation tab: a VBox of width "100%" with the CSS class
// "fix-img" holding `children`.
template <class... Children>
py::object tab_root(Children &&...children) {
    return add_class(make("VBox", children_of(std::forward<Children>(children)...), "layout"_a = layout_width("100%")),
                     "fix-img");
}

}  // namespace fairness_panel::mitigation
