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
#include "compute/row_sums.hpp"
#include "compute/scores.hpp"
#include "data/buffers.hpp"
#include "data/pair_members.hpp"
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
    state_of(service).grid = threshold_state{r.grid, r.performance_metric, fairness_metric, r.fav};
    return frame;
}

py::object grid_step(fairness_service &service) {
    if (!service.mitigation || !service.mitigation->grid) return py::none();
    const double step = service.mitigation->grid->grid.step;
    // A grid over predictions that are all equal has no spacing; a slider
    // still needs a positive step.
    return py::float_(step > 0.0 ? step : 0.01);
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
        throw py::value_error("the threshold must be a finite number, got " +
                              repr_text(favorable_threshold));
    require_classifier_with_pairs(service);

    const model_data &model = service.model();
    favourable_setting fav = grid.fav;
    fav.threshold = *threshold;
    const metric_kind metric = metric_from_name(grid.fairness_metric);
    const double metric_threshold = default_metric_threshold(metric);
    const std::string scorer = scorer_name(model, grid.performance_metric);
    const bool by_threshold = depends_on_threshold(scorer);
    const std::vector<pair_members> members = members_of(model, service.pairs().pairs());
    row_totals totals;
    {
        py::gil_scoped_release unlocked;
        totals = sum_rows(rows_of(model, model.prediction), members, fav, sums_for(metric), by_threshold);
    }
    const metric_value performance =
        by_threshold ? score_from_confusion(scorer, totals.confusion)
                     : score_value(performance_score(model, model.prediction, grid.performance_metric, *threshold));

    const std::vector<std::string> names = pair_labels(service.pairs().pairs());
    bar_panel panel;
    panel.categories = names;
    panel.values.emplace_back();
    py::list pair_column, value_column, verdict_column, performance_column;
    for (std::size_t p = 0; p < names.size(); ++p) {
        const metric_value v = metric_from_sums(metric, totals.pairs[p].reference, totals.pairs[p].protected_group,
                                                totals.predictions, totals.residuals);
        panel.values[0].push_back(v);
        pair_column.append(names[p]);
        value_column.append(v.defined() ? py::object(py::float_(*v.value)) : py::object(py::none()));
        verdict_column.append(verdict(metric, v, metric_threshold, fav));
        performance_column.append(performance.defined() ? py::object(py::float_(*performance.value))
                                                        : py::object(py::none()));
    }

    chart_setting setting;
    setting.heading = metric_display_name(metric) + " by group pair at threshold " + drawing::rounded(*threshold) +
                      " (" + grid.performance_metric + " " +
                      (performance.defined() ? drawing::rounded(*performance.value) : std::string("not defined")) + ")";
    setting.metric = metric;
    setting.metric_threshold = metric_threshold;
    setting.fav = fav;
    show_bar_chart({panel}, setting, drawing::chart_width, 4.5);

    py::dict columns;
    columns["Group Pair"] = pair_column;
    columns[py::str(metric_display_name(metric))] = value_column;
    columns["Result"] = verdict_column;
    columns[py::str(grid.performance_metric)] = performance_column;
    py::object frame = py::module_::import("pandas").attr("DataFrame")(columns);
    drawing::show_table(frame, "Threshold " + drawing::rounded(*threshold));
    return frame;
}

}  // namespace

void bind_thresholds(py::class_<fairness_service> &cls) {
    cls.def(
        "cal_cut_off",
        [](fairness_service &self, const std::string &performance_metric, const std::string &fairness_metric,
           py::object favorable_class, py::object favorable_threshold_bins) {
            return cal_cut_off(self, performance_metric, fairness_metric, favorable_class, favorable_threshold_bins);
        },
        "performance_metric"_a, "fairness_metric"_a, "favorable_class"_a, "favorable_threshold_bins"_a,
        "Computes and draws the grid of decision thresholds; returns it as a data frame.");
    cls.def_property_readonly("grid_step", &grid_step, "Spacing of the last threshold grid (None before one).");
    cls.def(
        "choose_cut_off",
        [](fairness_service &self, py::object favorable_threshold) { return choose_cut_off(self, favorable_threshold); },
        "favorable_threshold"_a, "Shows fairness and performance at one threshold (after cal_cut_off).");
    // Compute-only form of cal_cut_off (no drawing, no state): for timing.
    cls.def(
        "_cut_off_grid",
        [](fairness_service &self, const std::string &performance_metric, const std::string &fairness_metric,
           py::object favorable_class, py::object favorable_threshold_bins) {
            return grid_frame(
                compute_grid(self, performance_metric, fairness_metric, favorable_class, favorable_threshold_bins));
        },
        "performance_metric"_a, "fairness_metric"_a, "favorable_class"_a, "favorable_threshold_bins"_a);
}

}  // namespace fairness_api
