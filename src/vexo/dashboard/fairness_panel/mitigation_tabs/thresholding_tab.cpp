// The "Thresholding" tab: the service's grid of decision thresholds for a
// fairness and a performance metric, and its view of one threshold picked on
// a slider that spans the model's predictions.
#include <memory>
#include <optional>
#include <variant>

#include "dashboard_variant.hpp"
#include "favourable_setting.hpp"
#include "finite_values.hpp"
#include "interfaces/widget_helpers.hpp"
#include "metric_dropdown.hpp"
#include "mitigation_tabs/mitigation_metrics.hpp"
#include "mitigation_tabs/mitigation_tabs.hpp"
#include "python_comparisons.hpp"
#include "widget_tree.hpp"

namespace fairness_panel::mitigation {
namespace {

constexpr const char *no_prediction_notice = "No finite predictions to choose a threshold from";

// What the callbacks of one build share.
struct thresholding_build {
    py::object panel;
    weak_control cutoff_threshold;
    // A favourable threshold that is no number cannot start the slider, and
    // a model without a finite prediction leaves no threshold to choose: the
    // tab then shows why instead of a grid.
    std::optional<refusal> threshold_refused;
    bool no_finite_prediction = false;
    // Whether the grid callback's last run stopped short of the service. Its
    // notice then stands alone: a grid kept on the panel from an earlier visit
    // or model is no grid of this service for this setting.
    bool grid_refused = true;
};

// The slider's first value: the favourable threshold, held to the range of the
// predictions.
py::object slider_start(const std::variant<py::object, refusal> &fav_threshold, py::handle low, py::handle high) {
    if (std::holds_alternative<refusal>(fav_threshold)) return py::reinterpret_borrow<py::object>(low);
    const py::object &value = std::get<py::object>(fav_threshold);
    if (less_than(value, low)) return py::reinterpret_borrow<py::object>(low);
    if (greater_than(value, high)) return py::reinterpret_borrow<py::object>(high);
    return value;
}

std::optional<refusal> grid_refusal(const thresholding_build &build, const service_view &service) {
    if (single_model_dashboard.is_regressor(service)) return refusal{"Not support for regression tasks", "info"};
    if (std::optional<refusal> refused = group_pair_refusal(service)) return refused;
    if (build.threshold_refused) return build.threshold_refused;
    if (build.no_finite_prediction) return refusal{no_prediction_notice, "info"};
    return std::nullopt;
}

void cal_cutoff(thresholding_build &build, py::handle metrics, py::handle performance_metrics, py::handle bins) {
    service_view service = single_model_dashboard.service(build.panel);
    build.grid_refused = true;
    if (std::optional<refusal> refused = grid_refusal(build, service)) return show(*refused);
    build.grid_refused = false;
    py::object grid = service.cal_cut_off(performance_metrics, service_metric_name(build.panel, metrics),
                                          service.fav_class(), bins);
    // No grid (the service said why in this area): nothing to record.
    if (grid.is_none()) return;
    build.panel.attr("cutoff_output") = grid;
    build.cutoff_threshold.get().attr("step") = service.grid_step();
}

void choose_threshold(const thresholding_build &build, py::object cutoff) {
    if (!py::hasattr(build.panel, "cutoff_output") || build.grid_refused) return;
    single_model_dashboard.service(build.panel).choose_cut_off(py::float_(cutoff));
}

}  // namespace
}  // namespace fairness_panel::mitigation

namespace fairness_panel::single_model {

py::object cutoff_panel(py::handle panel) {
    using namespace mitigation;
    py::list metric_list = fairness_metric_options(panel);
    py::object bins = make("BoundedIntText", "value"_a = 20, "min"_a = 0, "max"_a = 1000, "disabled"_a = false,
                           "style"_a = initial_style(), "layout"_a = layout_width("auto"));
    py::object metrics = metric_dropdown(metric_list);
    py::object performance_metrics = metric_dropdown(children_of("ACC", "F1"));

    service_view service = single_model_dashboard.service(panel);
    std::variant<py::object, refusal> fav_threshold = favourable_threshold_of(service.fav_threshold());
    // The rows are read twice: the lowest prediction is taken from the first
    // reading, the highest from the second.
    auto prediction_range = [&service] { return finite_bounds(service.get_df()["Prediction"]); };
    const auto first_reading = prediction_range();
    const auto second_reading = prediction_range();
    // Without a finite prediction the slider spans the probabilities, so that
    // it still holds a number between two.
    const bool no_finite_prediction = !first_reading || !second_reading;
    py::float_ low(no_finite_prediction ? 0.0 : first_reading->first);
    py::float_ high(no_finite_prediction ? 1.0 : second_reading->second);
    py::object cutoff_threshold =
        make("FloatSlider", "value"_a = slider_start(fav_threshold, low, high), "min"_a = low, "max"_a = high,
             "step"_a = 0.01, "disabled"_a = false, "continuous_update"_a = false, "orientation"_a = "horizontal",
             "readout"_a = true, "readout_format"_a = ".2f", "layout"_a = layout_width("100%"));

    const refusal *threshold_refused = std::get_if<refusal>(&fav_threshold);
    auto build = std::make_shared<thresholding_build>(
        thresholding_build{py::reinterpret_borrow<py::object>(panel), weak_control(cutoff_threshold),
                           threshold_refused ? std::optional(*threshold_refused) : std::nullopt,
                           no_finite_prediction});

    auto grid = [build](py::handle metrics, py::handle performance_metrics, py::handle bins) {
        cal_cutoff(*build, metrics, performance_metrics, bins);
    };
    // The three grid inputs are bound only so that the view follows each new grid.
    auto view = [build](py::handle, py::handle, py::handle, py::object cutoff) {
        choose_threshold(*build, std::move(cutoff));
    };
    // Bound first: a change of a grid input recomputes the grid before the
    // chosen threshold's view is asked for again.
    py::object tmp = bind_output(
        py::cpp_function(grid, py::arg("metrics"), py::arg("performance_metrics"), py::arg("bins")),
        py::dict("metrics"_a = metrics, "performance_metrics"_a = performance_metrics, "bins"_a = bins));
    py::object cutoff_output = bind_output(
        py::cpp_function(view, py::arg("metrics"), py::arg("performance_metrics"), py::arg("bins"), py::arg("cutoff")),
        py::dict("metrics"_a = metrics, "performance_metrics"_a = performance_metrics, "cutoff"_a = cutoff_threshold,
                 "bins"_a = bins));
    cutoff_output = column("80%", cutoff_output);

    py::object thres_wid = make("HBox", children_of(plain_column("120px", label("Threshold:")), cutoff_threshold),
                                "layout"_a = layout_width("40%"));
    py::object bi_ui0 = metric_row(
        {fairness_metric(metrics), performance_metric(performance_metrics), {"Grid Size:", "70px", bins}});
    bi_ui0 = make("VBox", children_of(bi_ui0, vx::margin_right("10px"), thres_wid), "layout"_a = layout_width("100%"));
    return tab_root(bi_ui0, tmp, cutoff_output);
}

}  // namespace fairness_panel::single_model
