// The threshold members of FairnessAPI: `cal_cut_off` computes and draws the
// grid of decision thresholds, `grid_step` is its spacing, `choose_cut_off`
// shows the fairness and performance at one chosen threshold.
#include "mitigation/thresholds.hpp"

#include <cmath>
#include <memory>

#include "charts/bar_chart.hpp"
#include "charts/chart_figure.hpp"
#include "charts/number_texts.hpp"
#include "charts/output_area.hpp"
#include "charts/result_tables.hpp"
#include "data/buffers.hpp"
#include "mitigation/scenarios.hpp"
#include "mitigation/threshold_grid.hpp"
#include "mitigation/threshold_grid_chart.hpp"

namespace fairness_api {

using namespace pybind11::literals;

namespace {

mitigation_state &state_of(fairness_service &service) {
    if (!service.mitigation) service.mitigation = std::make_shared<mitigation_state>();
    return *service.mitigation;
}

py::object cal_cut_off(fairness_service &service, const std::string &performance_metric,
                       const std::string &fairness_metric, py::handle favorable_class, py::handle bins) {
    // The dashboard's grid-size box goes down to 0: a grid of no interval is
    // answered in the grid area, and the last grid stays the one in use.
    if (const grid_size size = read_grid_size(bins); size.value < 1) {
        drawing::show_text("No threshold grid: " + too_small(size) + ".");
        return py::none();
    }
    grid_result r = compute_grid(service, performance_metric, fairness_metric, favorable_class, bins);
    py::object frame = grid_frame(r);
    draw_grid(r);
    state_of(service).grid = threshold_state{r.grid, r.performance_metric, r.scorer, fairness_metric, r.fav};
    return frame;
}

py::object cut_off_grid(const fairness_service &service, const std::string &performance_metric,
                        const std::string &fairness_metric, py::handle favorable_class, py::handle bins) {
    return grid_frame(compute_grid(service, performance_metric, fairness_metric, favorable_class, bins));
}

py::object grid_step(fairness_service &service) {
    if (!service.mitigation || !service.mitigation->grid) return py::none();
    const double step = service.mitigation->grid->grid.step;
    // A grid over predictions that are all equal has no spacing; a slider
    // still needs a positive step.
    return py::float_(step > 0.0 ? step : 0.01);
}

// The chart at one threshold (written as `threshold`): every pair's metric,
// the performance in the heading.
void show_cut_off_chart(const evaluation_setting &setting, const evaluation &result, const std::string &threshold) {
    bar_panel panel;
    panel.categories = setting.pair_names;
    panel.values.push_back(result.fairness);
    chart_setting chart;
    chart.heading =
        metric_display_name(setting.metric) + " by group pair at threshold " + threshold + " (" +
        setting.performance_metric + " " +
        (result.performance.defined() ? drawing::rounded(*result.performance.value) : std::string("not defined")) + ")";
    chart.metric = setting.metric;
    chart.metric_threshold = setting.metric_threshold;
    chart.fav = setting.fav;
    chart.threshold_text = threshold;
    show_bar_chart({panel}, chart, drawing::chart_width, 4.5);
}

// The table at one threshold, a row per pair.
py::object cut_off_table(const evaluation_setting &setting, const evaluation &result) {
    py::list pair_column, value_column, verdict_column, performance_column;
    for (std::size_t p = 0; p < setting.pair_names.size(); ++p) {
        pair_column.append(setting.pair_names[p]);
        value_column.append(number_or_none(result.fairness[p]));
        verdict_column.append(verdict(setting.metric, result.fairness[p], setting.metric_threshold, setting.fav));
        performance_column.append(number_or_none(result.performance));
    }
    py::list labels;
    for (const std::string &label : {std::string("Group Pair"), metric_display_name(setting.metric),
                                     std::string("Result"), setting.performance_metric})
        labels.append(label);
    py::list columns;
    columns.append(pair_column);
    columns.append(value_column);
    columns.append(verdict_column);
    columns.append(performance_column);
    return frame_by_position(labels, columns);
}

py::object choose_cut_off(fairness_service &service, py::handle favorable_threshold) {
    // The dashboard keeps asking for the view after a model change, when the
    // new service has no grid yet: that is no error, only nothing to show.
    if (!service.mitigation || !service.mitigation->grid) {
        drawing::show_text("No threshold grid for this model yet: compute one with cal_cut_off first.");
        return py::none();
    }
    const threshold_state &grid = *service.mitigation->grid;
    const std::optional<double> threshold = as_float(favorable_threshold);
    if (!threshold || !std::isfinite(*threshold))
        throw py::value_error("the threshold must be a finite number, got " + repr_text(favorable_threshold));
    require_classifier_with_pairs(service);

    favourable_setting fav = grid.fav;
    fav.threshold = *threshold;
    const evaluation_setting setting =
        make_evaluation_setting(service, grid.performance_metric, *grid.scorer, grid.fairness_metric, fav);
    const evaluation result = evaluate(service.model(), setting, service.model().prediction);
    const std::string shown = drawing::threshold_number(*threshold, grid.grid.step);
    show_cut_off_chart(setting, result, shown);
    py::object frame = cut_off_table(setting, result);
    // The performance is the threshold's, one value on every row.
    drawing::show_results(frame,
                          {{.position = 0, .pair = true},
                           {.position = 1, .number = true},
                           {.position = 2},
                           {.position = 3, .number = true, .caption = drawing::in_caption::always}},
                          "Threshold " + shown, weighted_pair_labels(service.pairs().pairs()));
    return frame;
}

}  // namespace

void bind_thresholds(py::class_<fairness_service> &cls) {
    cls.def("cal_cut_off", on_model_now(&cal_cut_off), "performance_metric"_a, "fairness_metric"_a, "favorable_class"_a,
            "favorable_threshold_bins"_a,
            "Computes and draws the grid of decision thresholds; returns it as a data frame.");
    cls.def_property_readonly("grid_step", on_model_now(&grid_step),
                              "Spacing of the last threshold grid (None before one).");
    cls.def("choose_cut_off", on_model_now(&choose_cut_off), "favorable_threshold"_a,
            "Shows fairness and performance at one threshold (after cal_cut_off).");
    // Compute-only form of cal_cut_off (no drawing, no state): for timing.
    cls.def("_cut_off_grid", on_model_now(&cut_off_grid), "performance_metric"_a, "fairness_metric"_a,
            "favorable_class"_a, "favorable_threshold_bins"_a);
}

}  // namespace fairness_api
