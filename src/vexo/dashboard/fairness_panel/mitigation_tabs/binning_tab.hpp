// The "Binning" tab: the state that one build shares with its callbacks, and
// the pieces of the build and of the callbacks, each in the file of what the
// user sees (bin settings and APPLY, configurations and EVALUATE, the
// configuration rows with their notices, the summary table); the builder and
// the tab root are in binning_tab.cpp.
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
struct binning_build {
    py::object panel;
    weak_control metrics, performance_metrics, cap_out, result_out;
    weak_control rebin_feature, rebin_type, bin_size, bin_size_wid, bin_range;

    // The service object, looked up on the panel at each use.
    service_view service() const { return single_model_dashboard.service(panel); }
};

using shared_build = std::shared_ptr<const binning_build>;

// The service's summary table, redrawn in the panel's `table` area (read
// afresh), which is emptied first.
void redraw_summary(const binning_build &build);

// Bin settings (in the area the binding returns) and "APPLY".
void show_bin_set(const binning_build &build, py::handle feature, py::handle type);
void rebin_fea(const binning_build &build);

// "New Config", "Clear All" and "EVALUATE".
void add_fea(const binning_build &build);
void clear_fea(const binning_build &build);
void approximate(const binning_build &build);

// The two configuration rows, with the four buttons bound and the bin-settings
// area bound to the feature and method selectors.
struct configuration_rows {
    py::object change_box;  // feature, method, bin settings, "APPLY"
    py::object second_row;  // "EVALUATE", "New Config", "Clear All"
};
configuration_rows build_configuration_rows(const shared_build &build, py::handle bin_type_wid, py::handle add_but_1,
                                            py::handle clear_but_1);

// Empties `cap_out`, the notice area between the two rows, and shows the notice
// `text` there, so that the area holds the latest notice only.
void show_in_cap_out(const binning_build &build, const std::string &text, const char *signal_type);

}  // namespace fairness_panel::binning
