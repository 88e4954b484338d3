// The "Binning" tab's configurations: "New Config" opens one, "Clear All"
// empties them with their results, "EVALUATE" has the service evaluate them
// and draws the evaluation.
#include <optional>

#include "evaluation_tabs/evaluation_rules.hpp"
#include "mitigation_tabs/binning_tab.hpp"

namespace fairness_panel::binning {

void add_fea(const binning_tab &tab) {
    tab.service().add_new_config();
    redraw_summary(tab);
}

void clear_fea(const binning_tab &tab) {
    tab.service().clear_binning();
    redraw_summary(tab);
    in_area(tab.result_out.get(), [] { clear_output(); });
}

void approximate(const binning_tab &tab) {
    service_view service = tab.service();
    if (py::len(service.get_reference()) == 0) {
        show_in_cap_out(tab, "No group selected", "info");
        return;
    }
    // Results under two performance metrics cannot be set side by side.
    py::object perf_metrics = tab.performance_metrics.get().attr("value");
    py::object binning_result = service.binning_result();
    if (py::len(binning_result) != 0) {
        py::object last_metric = binning_result[py::int_(-1)][py::str("value")].attr("columns")[py::int_(6)];
        if (!equals(last_metric, perf_metrics)) {
            show_in_cap_out(tab, "Cannot mix two different metrics", "error");
            return;
        }
    }
    std::optional<evaluation::favourable_setting> setting = evaluation::check_favourable_setting(service);
    if (!setting) return;
    py::object metrics_ = evaluation::service_metric_name(tab.panel, tab.metrics.get().attr("value"));
    service.feature_rebinning(perf_metrics, metrics_, setting->favorable_class, setting->favorable_threshold);
    py::object output = service.get_feature_rebinning_config(perf_metrics, metrics_);
    in_area(tab.result_out.get(), [&] {
        clear_output();
        service.feature_rebinning_plot(output);
    });
}

}  // namespace fairness_panel::binning
