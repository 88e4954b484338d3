// The "Metrics" tab: a fairness metric and its threshold above the service's
// chart of that metric for the defined group pairs. One builder serves both
// dashboards; the dashboard variant says where the service is and how a
// regressor is told.
#include <memory>

#include "evaluation_tabs/evaluation_tabs.hpp"
#include "favourable_setting.hpp"
#include "metric_dropdown.hpp"
#include "metric_row.hpp"
#include "widget_tree.hpp"

namespace fairness_panel::evaluation {
namespace {

// What the callbacks of one build share.
struct metrics_build {
    py::object panel;
    const dashboard_variant *dashboard;
    weak_control threshold;
};

py::object metric_panel(py::handle panel, const dashboard_variant &dashboard) {
    py::list metric_list = metric_options(panel, dashboard, ziriv_mode_metrics::metrics_list);

    py::object metrics = metric_dropdown(metric_list);
    py::object threshold = make("BoundedFloatText", "value"_a = 0.8, "min"_a = 0, "max"_a = 1000, "step"_a = 0.01,
                                "disabled"_a = false, "style"_a = initial_style(), "layout"_a = layout_width("auto"));

    auto build = std::make_shared<metrics_build>(
        metrics_build{py::reinterpret_borrow<py::object>(panel), &dashboard, weak_control(threshold)});

    auto choose_default = [build](py::object metric_value) {
        set_default_threshold(build->panel, metric_value, build->threshold.get());
    };

    auto get_metric = [build](py::object metric_value, py::object threshold) {
        service_view service = build->dashboard->service(build->panel);
        std::optional<favourable_setting> setting = check_favourable_setting(service);
        if (!setting) return;
        service.performance(service_metric_name(build->panel, metric_value), setting->favorable_class,
                            setting->favorable_threshold, threshold, py::make_tuple(6, 4.5));
    };

    // Bound first, so that the first chart is drawn with the first option's
    // default threshold. Its output area is placed nowhere.
    bind_output(py::cpp_function(choose_default, py::arg("metric_value")), py::dict("metric_value"_a = metrics));
    py::object metric_output = bind_output(py::cpp_function(get_metric, py::arg("metric_value"), py::arg("threshold")),
                                           py::dict("metric_value"_a = metrics, "threshold"_a = threshold));

    py::object chart = column("80%", metric_output);
    py::object bi_ui0 = metric_row({{"Metric:", "80px", metrics}, {"Threshold:", "80px", threshold}});
    return make("VBox", children_of(bi_ui0, chart), "layout"_a = layout_width("100%"));
}

}  // namespace
}  // namespace fairness_panel::evaluation

namespace fairness_panel::single_model {

py::object metric_panel(py::handle panel) {
    return evaluation::metric_panel(panel, single_model_dashboard);
}

}  // namespace fairness_panel::single_model

namespace fairness_panel::comparison {

py::object metric_panel(py::handle panel) {
    return evaluation::metric_panel(panel, comparison_dashboard);
}

}  // namespace fairness_panel::comparison
