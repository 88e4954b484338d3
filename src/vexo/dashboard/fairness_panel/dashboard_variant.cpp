// The two dashboards' variants.
#include "dashboard_variant.hpp"

#include "module_names.hpp"

namespace fairness_panel {

namespace {

bool estimator_is_regressor(const service_view &service) {
    // Asks the Python `is_regressor` function about the single-model service's estimator and
    // converts the result's truth value to bool.
    return py::bool_(module_name("is_regressor")(service.estimator()));
}

// The comparison relies on the comparison service's own flag rather than examining an estimator.
bool compared_models_are_regressors(const service_view &service) { return service.is_regressor_flag(); }

// Reads `use_ziriv` on every call, so changing it on the panel changes later tab builds.
bool panel_in_ziriv_mode(py::handle panel) { return py::bool_(panel.attr("use_ziriv")); }

bool never_in_ziriv_mode(py::handle) { return false; }

// Only the first three entries are offered in the ziriv mode; the order here is also the order the
// dispatch tests a chosen name.
constexpr tab_entry single_model_tabs[] = {
    {"Setting", "pair_panel", true},
    {"Metrics", "metric_panel", true},
    {"Segmented", "segment_panel", true},
    {"Thresholding", "cutoff_panel", false},
    {"Binning", "feature_rebinning_panel", false},
    {"Feature Removal", "feature_select_panel", false},
};

// The ziriv flags here never take effect, because never_in_ziriv_mode always returns false.
constexpr tab_entry comparison_tabs[] = {
    {"Setting", "pair_panel", true},
    {"Metrics", "metric_panel", true},
    {"Segment", "segment_panel", true},
};

}  // namespace

const dashboard_variant single_model_dashboard{"fairness_api", estimator_is_regressor, panel_in_ziriv_mode,
                                               single_model_tabs, /*dispatch_shows_progress=*/true};
const dashboard_variant comparison_dashboard{"compare_api", compared_models_are_regressors, never_in_ziriv_mode,
                                             comparison_tabs, /*dispatch_shows_progress=*/false};

}  // namespace fairness_panel
