// The "Binning" tab: the state that one build shares with its callbacks, and
// the pieces of the build and of the callbacks, each in the file of what the
// user sees (settings and APPLY, configurations and EVALUATE, the rows, the
// summary area).
#pragma once

#include <pybind11/pybind11.h>

#include <memory>
#include <string>

#include "dashboard_variant.hpp"
#include "interfaces/service.hpp"
#include "widget_tree.hpp"

namespace fairness_panel::binning {

namespace py = pybind11;

// The controls and areas of one build, shared by that build's callbacks.
struct binning_tab {
    py::object panel;
    weak_control metrics, performance_metrics, cap_out, result_out;
    weak_control rebin_feature, rebin_type, bin_size, bin_size_wid, bin_range;

    // The service object, looked up on the panel at each use.
    service_view service() const { return single_model_dashboard.service(panel); }
};

using shared_tab = std::shared_ptr<const binning_tab>;

// The summary redraw: empties the panel's `table` area, read afresh, and shows
// `feature_table` in it.
void plot_summary(const binning_tab &tab, py::handle feature_table);

// Inside the panel's `table` area: the service's summary table, redrawn.
void redraw_summary(const binning_tab &tab);

// Empties `cap_out` and shows the notice `text` there, so that the area holds
// the latest notice only.
void show_in_cap_out(const binning_tab &tab, const std::string &text, const char *signal_type);

// Bin settings (in the area the binding returns) and "APPLY".
void show_bin_set(const binning_tab &tab, py::handle feature, py::handle type);
void rebin_fea(const binning_tab &tab);

// "New Config", "Clear All" and "EVALUATE".
void add_fea(const binning_tab &tab);
void clear_fea(const binning_tab &tab);
void approximate(const binning_tab &tab);

// The two configuration rows, with the four buttons bound and the bin-settings
// area bound to the feature and method selectors.
struct configuration_rows {
    py::object change_box;  // feature, method, bin settings, "APPLY"
    py::object second_row;  // "EVALUATE", "New Config", "Clear All"
};
configuration_rows build_configuration_rows(const shared_tab &tab, py::handle bin_type_wid, py::handle add_but_1,
                                            py::handle clear_but_1);

// The tab root: the metric row above the summary area.
py::object build_tab_root(const binning_tab &tab, const configuration_rows &rows);

}  // namespace fairness_panel::binning
