// The comparison "Setting" tab: the shared tab on the panel's comparison
// service, whose own flag tells regressors, with a fixed threshold default.
#include "comparison_dashboard.hpp"
#include "interfaces/widget_helpers.hpp"
#include "single_model_dashboard/setting_tab.hpp"

namespace fairness_panel {

namespace {

bool compared_models_are_regressors(py::handle, const service_view &service) { return service.is_regressor_flag(); }

py::object fixed_threshold(py::handle, const service_view &) { return py::str("0.5"); }

py::object vertical_spacer() { return vx::margin_top("5px"); }

const setting_variant comparison_setting{"compare_api", compared_models_are_regressors, fixed_threshold,
                                         compared_models_are_regressors, vertical_spacer};

}  // namespace

py::object comparison::pair_panel(py::handle panel) { return build_setting_tab(panel, comparison_setting); }

}  // namespace fairness_panel
