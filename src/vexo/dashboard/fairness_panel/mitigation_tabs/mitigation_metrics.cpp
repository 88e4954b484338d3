// The metric options of the mitigation tabs.
#include "mitigation_tabs/mitigation_metrics.hpp"

#include "dashboard_variant.hpp"
#include "metric_dropdown.hpp"

namespace fairness_panel::mitigation {

py::list fairness_metric_options(py::handle panel) {
    // The mitigation tabs are offered only outside the ziriv mode.
    return metric_options(panel, single_model_dashboard, ziriv_mode_metrics::not_offered);
}

py::list performance_metric_options(py::handle panel) {
    py::list options;
    for (py::handle name : panel.attr("scoring").attr("keys")()) options.append(name);
    return options;
}

}  // namespace fairness_panel::mitigation
