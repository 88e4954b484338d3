// The tab bar of both dashboards, above the tab area in which its dispatch
// shows the chosen tab. What differs between the dashboards (the tabs, and
// whether the dispatch shows its progress) comes from the dashboard variant.
#pragma once

#include <pybind11/pybind11.h>

#include "dashboard_variant.hpp"

namespace fairness_panel {

namespace py = pybind11;

// A VBox of the tab bar and the tab area. The bar is a ToggleButtons of class
// "narrow-tab-fairness" offering the variant's tab names, the first selected;
// the dispatch is bound to it under the key "toggle", so the first tab is built
// before the box is returned. At each choice the dispatch calls the chosen
// tab's builder on the panel and displays the tab in a Box of class
// "inner-padding"; with `dispatch_shows_progress` it prints "Calculating..."
// first and clears the area before the tab is shown. An error of a builder is
// shown in the tab area as its traceback, and the bar stays usable.
py::object tab_box(py::handle panel, const dashboard_variant &dashboard);

}  // namespace fairness_panel
