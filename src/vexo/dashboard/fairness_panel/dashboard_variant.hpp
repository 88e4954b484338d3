// What tells the two dashboards apart wherever a tab is shared: where the
// service is, how a regressor is told, whether the ziriv mode can apply, and
// the tab bar with its dispatch.
//
// The ziriv mode: a single-model panel built with `use_ziriv` true. Its
// service is a `FairnessAPI_ziriv`, and its tab bar offers only "Setting",
// "Metrics" and "Segmented". The comparison dashboard never runs in it. What
// a tab does otherwise in this mode is said where the tab does it.
#pragma once

#include <pybind11/pybind11.h>

#include <span>

#include "interfaces/service.hpp"

namespace fairness_panel {

namespace py = pybind11;

// One tab of a dashboard's tab bar.
struct tab_entry {
    const char *name;     // the name on the tab bar
    const char *builder;  // the panel method that builds the tab, called without arguments
    bool offered_in_ziriv_mode;
};

struct dashboard_variant {
    // The panel attribute that holds the service: "fairness_api" or "compare_api".
    const char *service_attribute;
    // The regressor test, on the service the tab is built against.
    bool (*is_regressor)(const service_view &service);
    // Whether the panel runs in the ziriv mode.
    bool (*in_ziriv_mode)(py::handle panel);
    // The tab dispatch table, in the order a chosen name is tested. The tab bar
    // offers its names in this order (those of the ziriv mode in that mode).
    std::span<const tab_entry> tabs;
    // Whether the dispatch prints "Calculating..." while a tab is built and
    // clears the tab area itself before it shows the tab.
    bool dispatch_shows_progress;

    // The service object, looked up on the panel at each use.
    service_view service(py::handle panel) const { return service_view::of(panel, service_attribute); }
};

// `is_regressor(fairness_api.estimator)`; `use_ziriv` read from the panel; the
// six tabs, three of them in the ziriv mode; "Calculating..." while building.
extern const dashboard_variant single_model_dashboard;
// `compare_api.is_regressor`; never in the ziriv mode; "Setting", "Metrics",
// "Segment"; the tab area left to the widget library between two tabs.
extern const dashboard_variant comparison_dashboard;

}  // namespace fairness_panel
