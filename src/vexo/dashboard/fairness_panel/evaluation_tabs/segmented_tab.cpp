// The segmented analysis ("Segmented" on the single-model dashboard, "Segment"
// on the comparison one): a fairness metric broken down by the values of one
// feature, drawn by the service's `marginal`. One builder serves both
// dashboards; the variant says where the service is, how a regressor is told
// and how a chosen metric sets the threshold box.
#include <memory>

#include "common/fairness_metrics.hpp"
#include "evaluation_tabs/evaluation_tabs.hpp"
#include "favourable_setting.hpp"
#include "metric_dropdown.hpp"
#include "metric_row.hpp"
#include "python_comparisons.hpp"
#include "widget_tree.hpp"

namespace fairness_panel::evaluation {
namespace {

struct segment_variant {
    const dashboard_variant *dashboard;
    // Sets the threshold box for a newly chosen metric.
    void (*choose_default)(py::handle panel, py::handle metric_name, py::handle threshold_box);
};

// The comparison tab sets the defaults of these four metrics itself, without
// the panel's `default_dict`; any other metric leaves the box as it is.
void fixed_comparison_default(py::handle, py::handle metric_name, py::handle threshold_box) {
    static constexpr vexo::fairness_metric fixed[] = {
        vexo::fairness_metric_named("AIR"), vexo::fairness_metric_named("SMD"), vexo::fairness_metric_named("RSMD"),
        vexo::fairness_metric_named("Odds Ratio")};
    for (const vexo::fairness_metric &metric : fixed) {
        if (equals(metric_name, metric.display_name)) {
            threshold_box.attr("value") = metric.default_threshold;
            return;
        }
    }
}

const segment_variant single_model_segmented{&single_model_dashboard, set_default_threshold};
const segment_variant comparison_segment{&comparison_dashboard, fixed_comparison_default};

// What the callbacks of one build share.
struct segment_build {
    py::object panel;
    const segment_variant *variant;
    weak_control air_threshold;
    weak_control bins;
};

py::object segment_panel(py::handle panel, const segment_variant &variant) {
    const dashboard_variant &dashboard = *variant.dashboard;
    const char *output_width = dashboard.in_ziriv_mode(panel) ? "100%" : "80%";
    py::list metric_list = metric_options(panel, dashboard, ziriv_mode_metrics::air_alone);

    py::object columns = panel.attr("columns");
    py::object seg_col = make("Dropdown", "options"_a = columns, "value"_a = columns[py::int_(0)],
                              "style"_a = initial_style(), "disabled"_a = false, "layout"_a = layout_width("auto"));
    py::object metrics = metric_dropdown(metric_list);
    py::object bins = make("BoundedIntText", "value"_a = 5, "min"_a = 0, "max"_a = 100, "style"_a = initial_style(),
                           "disabled"_a = false, "layout"_a = layout_width("auto"));
    py::object air_threshold = make("BoundedFloatText", "value"_a = 0.8, "min"_a = 0, "max"_a = 1000, "step"_a = 0.01,
                                    "style"_a = initial_style(), "disabled"_a = false,
                                    "layout"_a = layout_width("auto"));

    auto build = std::make_shared<segment_build>(segment_build{py::reinterpret_borrow<py::object>(panel), &variant,
                                                               weak_control(air_threshold), weak_control(bins)});

    auto choose_default = [build](py::object metric_value) {
        build->variant->choose_default(build->panel, metric_value, build->air_threshold.get());
    };

    // Every type but "categorical" counts as numerical.
    auto control_bins = [build](py::object col) {
        service_view service = build->variant->dashboard->service(build->panel);
        py::object type = service.meta_info()[col]["type"];
        build->bins.get().attr("disabled") = py::bool_(equals(type, "categorical"));
    };

    // A disabled bins box still holds its value, and it is passed on.
    auto get_segment = [build](py::object col, py::object bins, py::object air_threshold, py::object metrics) {
        service_view service = build->variant->dashboard->service(build->panel);
        std::optional<favourable_setting> setting = check_favourable_setting(service);
        if (!setting) return;
        service.marginal(col, setting->favorable_class, setting->favorable_threshold, air_threshold, bins,
                         service_metric_name(build->panel, metrics));
    };

    // In this order: the default threshold is in the box before the first
    // chart is asked for, and the bins box fits the first feature. The first
    // two output areas are placed nowhere.
    bind_output(py::cpp_function(choose_default, py::arg("metric_value")), py::dict("metric_value"_a = metrics));
    bind_output(py::cpp_function(control_bins, py::arg("col")), py::dict("col"_a = seg_col));
    py::object seg_output = bind_output(
        py::cpp_function(get_segment, py::arg("col"), py::arg("bins"), py::arg("air_threshold"), py::arg("metrics")),
        py::dict("col"_a = seg_col, "bins"_a = bins, "air_threshold"_a = air_threshold, "metrics"_a = metrics));

    py::object chart = column(output_width, seg_output);
    py::object bi_ui0 = metric_row({{"Metrics:", "80px", metrics},
                                    {"Threshold:", "80px", air_threshold},
                                    {"Feature:", "80px", seg_col},
                                    {"Bins:", "80px", bins}});
    py::object segment_all_panel = make("VBox", children_of(bi_ui0, chart), "layout"_a = layout_width("100%"));
    return add_class(segment_all_panel, "fix-img");
}

}  // namespace
}  // namespace fairness_panel::evaluation

namespace fairness_panel::single_model {

py::object segment_panel(py::handle panel) {
    return evaluation::segment_panel(panel, evaluation::single_model_segmented);
}

}  // namespace fairness_panel::single_model

namespace fairness_panel::comparison {

py::object segment_panel(py::handle panel) {
    return evaluation::segment_panel(panel, evaluation::comparison_segment);
}

}  // namespace fairness_panel::comparison
