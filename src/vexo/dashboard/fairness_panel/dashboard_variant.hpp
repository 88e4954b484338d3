// What tells the two dashboards apart wherever a tab is shared: where the
// service is, how a regressor is told, and whether the ziriv mode can apply.
#pragma once

#include <pybind11/pybind11.h>

#include "interfaces/service.hpp"

namespace fairness_panel {

namespace py = pybind11;

struct dashboard_variant {
    // The panel attribute that holds the service: "fairness_api" or "compare_api".
    const char *service_attribute;
    // The regressor test, on the service the tab is built against.
    bool (*is_regressor)(const service_view &service);
    // Whether the panel runs in the ziriv mode (only the single-model one can).
    bool (*uses_ziriv)(py::handle panel);

    // The service object, looked up on the panel at each use.
    service_view service(py::handle panel) const { return service_view::of(panel, service_attribute); }
};

// `is_regressor(fairness_api.estimator)`; `use_ziriv` read from the panel.
extern const dashboard_variant single_model_dashboard;
// `compare_api.is_regressor`; never in the ziriv mode.
extern const dashboard_variant comparison_dashboard;

}  // namespace fairness_panel
