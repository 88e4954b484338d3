// The "Feature Removal" tab: what removing each feature in turn does to the
// model's performance and fairness, evaluated and drawn by the service for
// the chosen fairness and performance metrics.
#include <optional>

#include "dashboard_variant.hpp"
#include "favourable_setting.hpp"
#include "metric_dropdown.hpp"
#include "mitigation_tabs/mitigation_metrics.hpp"
#include "mitigation_tabs/mitigation_tabs.hpp"
#include "widget_tree.hpp"

namespace fairness_panel::mitigation {
namespace {

void feature_select_(py::handle panel, py::handle metrics, py::handle performance_metrics) {
    // A data set whose scoring names no metric leaves the drop-down empty.
    if (performance_metrics.is_none()) {
        return show(refusal{"No performance metric to evaluate: the model's data set lists no scoring",
                                        "info"});
    }
    service_view service = single_model_dashboard.service(panel);
    std::optional<favourable_setting> setting = check_favourable_setting(service);
    if (!setting) return;
    print("Calculating...");
    py::object output = service.feature_select(performance_metrics, service_metric_name(panel, metrics),
                                               setting->favorable_class, setting->favorable_threshold);
    clear_output();
    service.feature_select_plot(output);
}

}  // namespace
}  // namespace fairness_panel::mitigation

namespace fairness_panel::single_model {

py::object feature_select_panel(py::handle panel_handle) {
    using namespace mitigation;
    py::object panel = py::reinterpret_borrow<py::object>(panel_handle);
    py::object metrics = metric_dropdown(fairness_metric_options(panel));
    py::object performance_metrics = metric_dropdown_or_empty(performance_metric_options(panel));

    auto evaluate = [panel](py::handle metrics, py::handle performance_metrics) {
        feature_select_(panel, metrics, performance_metrics);
    };
    py::object fs_output = bind_output(py::cpp_function(evaluate, py::arg("metrics"), py::arg("performance_metrics")),
                                       py::dict("metrics"_a = metrics, "performance_metrics"_a = performance_metrics));

    py::object results = column("80%", fs_output);
    return tab_root(metric_row({fairness_metric(metrics), performance_metric(performance_metrics)}), results);
}

}  // namespace fairness_panel::single_model
