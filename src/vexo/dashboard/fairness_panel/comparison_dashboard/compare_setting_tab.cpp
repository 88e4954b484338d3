// The comparison "Setting" tab: the shared tab on the panel's comparison
// service, with a fixed threshold default and a vertical spacer.
#include "comparison_dashboard.hpp"
#include "interfaces/widget_helpers.hpp"
#include "single_model_dashboard/setting_tab.hpp"

namespace fairness_panel {

namespace {

py::object vertical_spacer() { return vx::margin_top("5px"); }

const setting_variant comparison_setting{&comparison_dashboard, /*median_threshold=*/false, vertical_spacer};

}  // namespace

py::object comparison::pair_panel(py::handle panel) { return build_setting_tab(panel, comparison_setting); }

}  // namespace fairness_panel
