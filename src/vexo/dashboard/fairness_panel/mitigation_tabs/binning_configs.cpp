// The "Binning" tab's configurations: "New Config" opens one, "Clear All"
// empties them with their results, "EVALUATE" has the service evaluate them
// and draws the evaluation.
#include <optional>
#include <variant>

#include "favourable_setting.hpp"
#include "metric_dropdown.hpp"
#include "mitigation_tabs/binning_tab.hpp"
#include "python_comparisons.hpp"

namespace fairness_panel::binning {

void add_fea(const binning_build &build) {
    build.service().add_new_config();
    redraw_summary(build);
}

void clear_fea(const binning_build &build) {
    build.service().clear_binning();
    redraw_summary(build);
    in_area(build.result_out.get(), [] { clear_output(); });
}

namespace {

// Results under two performance metrics cannot be set side by side: the last
// result's metric must be the chosen one.
std::optional<refusal> metric_mix_refusal(const service_view &service, py::handle perf_metrics) {
    std::optional<py::object> last_metric = service.last_binning_metric();
    if (last_metric && !equals(*last_metric, perf_metrics))
        return refusal{"Cannot mix two different metrics", "error"};
    return std::nullopt;
}

}  // namespace

void approximate(const binning_build &build) {
    service_view service = build.service();
    auto refuse = [&](const refusal &refused) { show_in_cap_out(build, refused.text, refused.signal_type); };
    if (std::optional<refusal> refused = group_pair_refusal(service)) return refuse(*refused);
    py::object perf_metrics = build.performance_metrics.get().attr("value");
    if (std::optional<refusal> refused = metric_mix_refusal(service, perf_metrics)) return refuse(*refused);
    std::variant<favourable_setting, refusal> checked = favourable_setting_of(service);
    if (const refusal *refused = std::get_if<refusal>(&checked)) return refuse(*refused);
    const favourable_setting &setting = std::get<favourable_setting>(checked);

    py::object metrics_ = service_metric_name(build.panel, build.metrics.get().attr("value"));
    service.feature_rebinning(perf_metrics, metrics_, setting.favorable_class, setting.favorable_threshold);
    py::object output = service.get_feature_rebinning_config(perf_metrics, metrics_);
    in_area(build.result_out.get(), [&] {
        clear_output();
        service.feature_rebinning_plot(output);
    });
}

}  // namespace fairness_panel::binning
