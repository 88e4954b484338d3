// The threshold members of FairnessAPI: `cal_cut_off` computes and draws the
// grid of decision thresholds, `grid_step` is its spacing, `choose_cut_off`
// shows the fairness and performance at one chosen threshold.
#include "thresholds.hpp"

#include <pybind11/numpy.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>

#include "buffers.hpp"
#include "chart_base.hpp"
#include "drawing.hpp"

namespace fairness_api {

using namespace pybind11::literals;

namespace {

// The grid is capped well above what the dashboard offers (1000) so that a
// stray call cannot ask for an unbounded allocation.
constexpr std::size_t largest_grid = 100000;

// The state is created lazily and kept on the service, so later members see the same grid until
// refreshed() drops it; the call after that creates a fresh state.
mitigation_state &state_of(fairness_service &service) {
    if (!service.mitigation) service.mitigation = std::make_shared<mitigation_state>();
    return *service.mitigation;
}

// The grid size read as a whole number (TypeError for anything else).
struct grid_size {
    // This is the clamped number, while `given` keeps the caller's own text, so an out-of-range
    // size is reported as it was passed.
    long long value;
    std::string given;  // as passed, for messages
};

// Anything that is not a whole number raises TypeError with its repr; range checks are left to the
// callers.
grid_size read_grid_size(py::handle bins) {
    const std::optional<vexo::whole_number> size = vexo::as_whole_number(bins);
    if (!size) throw py::type_error("the grid size must be a whole number, not " + repr_text(bins));
    return {size->clamped(), text(size->value)};
}

std::string too_small(const grid_size &size) { return "the grid size must be at least 1, got " + size.given; }

// For example, bins=0 raises "at least 1, got 0" and bins=200000 raises "at most 100000". The
// unsigned cast only happens after the < 1 check has ruled out negatives.
std::size_t grid_intervals(py::handle bins) {
    const grid_size size = read_grid_size(bins);
    if (size.value < 1) throw py::value_error(too_small(size));
    if (static_cast<unsigned long long>(size.value) > largest_grid)
        throw py::value_error("the grid size must be at most " + std::to_string(largest_grid) + ", got " + size.given);
    return static_cast<std::size_t>(size.value);
}

// The regressor check comes first, so a regressor is reported as such even when it has no pairs.
void require_classifier_with_pairs(const fairness_service &service) {
    if (service.model().regressor)
        throw py::value_error("the threshold grid applies to classifiers only: this model is a regressor");
    if (service.pairs().pairs().empty()) throw py::value_error("no group pair defined: add a group pair first");
}

// Turns the NaN that performance_score returns for an undefined score into an undefined value with
// a reason, so the table and chart treat it like an undefined fairness metric.
metric_value performance_value(double score) {
    if (std::isnan(score)) return {std::nullopt, "cannot be computed on these rows"};
    return {score, {}};
}

// The performance vector and each fairness row hold grid.size entries indexed by threshold k; the
// outer fairness index follows the pair table's order, the same order as pair_names.
struct grid_result {
    even_grid grid;
    std::string performance_metric;
    bool performance_constant = false;
    std::vector<metric_value> performance;  // per threshold
    metric_kind metric = metric_kind::air;
    std::vector<std::string> pair_names;
    std::vector<std::vector<metric_value>> fairness;  // [pair][threshold]
    favourable_setting fav;
};

// The flow is: validate, build the grid over the model's finite prediction range, tally every
// threshold in one pass over the rows, then turn each pair's tallies into metric values. Only the
// favourable class is checked through make_favourable here; the thresholds come from the grid.
grid_result compute_grid(const fairness_service &service, const std::string &performance_metric,
                         const std::string &fairness_metric, py::handle favorable_class, py::handle bins) {
    require_classifier_with_pairs(service);
    const model_data &model = service.model();
    grid_result out;
    out.metric = metric_from_name(fairness_metric);
    require_grid_metric(out.metric);
    out.performance_metric = performance_metric;
    out.fav = make_favourable(favorable_class, py::float_(0.5));
    const std::size_t intervals = grid_intervals(bins);

    // The negated comparison is also true when either bound is NaN, which is how model_data
    // records that no prediction is finite.
    if (!(model.lowest_prediction <= model.highest_prediction))
        throw py::value_error("the model has no finite predictions to build a threshold grid on");
    // For example, predictions spanning 0.2 to 0.8 with 4 intervals give a step of 0.15 and 5
    // thresholds; if all predictions are equal, the grid has one threshold and step 0.
    out.grid = make_even_grid(model.lowest_prediction, model.highest_prediction, intervals);

    const std::string scorer = scorer_name(model, performance_metric);
    // Scores such as roc_auc or r2 are computed once on the raw predictions and copied to all
    // grid.size points; scores that depend on the threshold are read from the per-threshold
    // confusion counts after the pass.
    const bool by_threshold = depends_on_threshold(scorer);
    // Checked before the pass: a score the service does not know fails here.
    if (!by_threshold) {
        out.performance_constant = true;
        out.performance.assign(out.grid.size,
                               performance_value(performance_score(model, model.prediction, performance_metric, 0.5)));
    }

    const std::vector<pair_members> members = members_of(model, service.pairs().pairs());
    grid_tallies tallies;
    {
        // The pass over the rows runs with the GIL released so other Python threads can proceed;
        // the pair members are gathered before it.
        py::gil_scoped_release unlocked;
        tallies = tally_grid(rows_of(model, model.prediction), members, out.fav, out.grid, by_threshold);
    }
    // There is one confusion entry per threshold, in grid order, so this fills performance to
    // grid.size entries.
    if (by_threshold)
        for (const threshold_confusion &c : tallies.confusion) out.performance.push_back(score_from_confusion(scorer, c));

    out.pair_names = drawing::pair_labels(service.pairs().pairs());
    // metric_from_tallies accepts only AIR, Precision, Recall and Odds Ratio, so another metric
    // fails at the first pair.
    for (const pair_tallies &pair : tallies.pairs) {
        std::vector<metric_value> values;
        values.reserve(out.grid.size);
        for (std::size_t k = 0; k < out.grid.size; ++k)
            values.push_back(metric_from_tallies(out.metric, pair.reference[k], pair.protected_group[k]));
        out.fairness.push_back(std::move(values));
    }
    return out;
}

// Undefined values become NaN, which pandas shows as missing.
py::array_t<double> as_array(const std::vector<metric_value> &values) {
    py::array_t<double> array(static_cast<py::ssize_t>(values.size()));
    auto view = array.mutable_unchecked<1>();
    for (std::size_t i = 0; i < values.size(); ++i)
        view(static_cast<py::ssize_t>(i)) = values[i].defined() ? *values[i].value : std::nan("");
    return array;
}

// The name has the form "<metric name>: <pair label>", e.g. "AIR: " followed by the pair's label.
std::string fairness_column(const grid_result &r, std::size_t pair) {
    return metric_display_name(r.metric) + ": " + r.pair_names[pair];
}

// The grid as a table: "Threshold", the performance metric, then the fairness
// metric of each pair (missing where it is not defined).
py::object grid_frame(const grid_result &r) {
    // The Threshold column holds grid.at(k) for each k, so row k of the frame lines up with index
    // k of every vector in the result.
    py::array_t<double> thresholds(static_cast<py::ssize_t>(r.grid.size));
    auto view = thresholds.mutable_unchecked<1>();
    for (std::size_t k = 0; k < r.grid.size; ++k) view(static_cast<py::ssize_t>(k)) = r.grid.at(k);
    py::dict columns;
    columns["Threshold"] = thresholds;
    columns[py::str(r.performance_metric)] = as_array(r.performance);
    for (std::size_t p = 0; p < r.fairness.size(); ++p) columns[py::str(fairness_column(r, p))] = as_array(r.fairness[p]);
    return py::module_::import("pandas").attr("DataFrame")(columns);
}

// The best threshold: highest performance among those where every pair's
// metric is defined and passes.
std::optional<std::size_t> best_passing(const grid_result &r, double metric_threshold) {
    // A point counts only if its performance is defined and every pair's metric is defined and
    // passes. The strict > keeps the lowest threshold among ties: performances 0.80, 0.85, 0.85
    // (all passing) pick index 1.
    std::optional<std::size_t> best;
    for (std::size_t k = 0; k < r.grid.size; ++k) {
        bool all_pass = r.performance[k].defined();
        for (const auto &values : r.fairness)
            all_pass = all_pass && values[k].defined() && passes(r.metric, *values[k].value, metric_threshold, r.fav);
        if (all_pass && (!best || *r.performance[k].value > *r.performance[*best].value)) best = k;
    }
    return best;
}

void draw_grid(const grid_result &r) {
    // Pass or fail on the chart uses the metric's default threshold; the caller does not choose it
    // here.
    const double metric_threshold = drawing::default_metric_threshold(r.metric);
    const std::string metric_name = metric_display_name(r.metric);
    drawing::chart_figure chart(drawing::chart_width, 6.5);
    py::handle figure = chart.get();
    // Two stacked axes share the threshold axis, with the fairness panel above taking 3 parts of
    // the height to the performance panel's 2.
    py::object axes = figure.attr("subplots")(2, 1, "sharex"_a = true, "height_ratios"_a = py::make_tuple(3, 2));
    py::object top = axes[py::int_(0)], bottom = axes[py::int_(1)];
    std::vector<std::string> heading{metric_name + " and " + r.performance_metric + " over " +
                                     std::to_string(r.grid.size) + " decision thresholds"};
    for (std::string &line : drawing::setting_lines(chart, r.metric, metric_threshold, r.fav, "threshold"))
        heading.push_back(std::move(line));
    chart.heading(heading);

    py::list x;
    for (std::size_t k = 0; k < r.grid.size; ++k) x.append(r.grid.at(k));
    bool any_fail = false;
    // Markers are drawn only for grids of 60 thresholds or fewer; with more points they would
    // merge into the line.
    const char *marker = r.grid.size <= 60 ? "o" : "";
    py::list handles;
    for (std::size_t p = 0; p < r.fairness.size(); ++p) {
        py::list y, fail_x, fail_y;
        std::size_t undefined = 0;
        for (std::size_t k = 0; k < r.grid.size; ++k) {
            const metric_value &v = r.fairness[p][k];
            // Each undefined point is counted for the legend note and plotted as NaN.
            if (!v.defined()) {
                ++undefined;
                y.append(std::nan(""));  // a gap in the line, labelled below
                continue;
            }
            y.append(*v.value);
            if (!passes(r.metric, *v.value, metric_threshold, r.fav)) {
                fail_x.append(r.grid.at(k));
                fail_y.append(*v.value);
            }
        }
        // For example, one undefined point gives " (not defined at 1 threshold)"; with none,
        // nothing is appended.
        const std::string gaps = undefined == 0 ? std::string()
                                                : " (not defined at " + std::to_string(undefined) +
                                                      (undefined == 1 ? " threshold)" : " thresholds)");
        // The pair label is shortened to the legend room left after the gap note, so the note is
        // always shown in full.
        py::object lines = top.attr("plot")(x, y, "color"_a = drawing::pair_colour(p), "marker"_a = marker,
                                            "markersize"_a = 4, "linewidth"_a = 1.5,
                                            "label"_a = chart.fitted(r.pair_names[p], drawing::small_points,
                                                                     chart.legend_room() -
                                                                         chart.text_pixels(gaps, drawing::small_points)) +
                                                          gaps);
        handles.append(lines[py::int_(0)]);
        // Failing points are overlaid as crosses, and the legend gets a crosses entry only when at
        // least one point failed.
        if (py::len(fail_x) > 0) {
            any_fail = true;
            top.attr("scatter")(fail_x, fail_y, "marker"_a = "x", "s"_a = 24, "color"_a = drawing::fail_colour,
                                "zorder"_a = 3);
        }
    }
    // The line's position comes from threshold_line together with the favourable setting, since
    // the SMD/RSMD pass direction depends on the favourable class.
    top.attr("axhline")(drawing::threshold_line(r.metric, metric_threshold, r.fav), "color"_a = drawing::fail_colour,
                        "linestyle"_a = "--", "linewidth"_a = 1);
    handles.append(drawing::threshold_handle(r.metric, metric_threshold, r.fav));
    if (any_fail)
        handles.append(py::module_::import("matplotlib.lines")
                           .attr("Line2D")(py::list(), py::list(), "marker"_a = "x", "linestyle"_a = "none",
                                           "color"_a = drawing::fail_colour, "label"_a = "fails the threshold"));
    top.attr("set_ylabel")(metric_name, "fontsize"_a = drawing::axis_points);
    top.attr("grid")(true, "alpha"_a = 0.3);

    py::list performance;
    // Undefined scores become NaN gaps, just like the fairness lines.
    for (const metric_value &v : r.performance) performance.append(v.defined() ? *v.value : std::nan(""));
    std::string performance_label = drawing::label(r.performance_metric, 40);
    // A score that does not depend on the threshold is drawn as a flat line, and the label says
    // why.
    if (r.performance_constant) performance_label += " (does not depend on the threshold)";
    py::object lines = bottom.attr("plot")(x, performance, "color"_a = "#333333", "marker"_a = marker,
                                           "markersize"_a = 4, "label"_a = performance_label);
    handles.append(lines[py::int_(0)]);
    bottom.attr("set_ylabel")(drawing::label(r.performance_metric, 24), "fontsize"_a = drawing::axis_points);
    bottom.attr("set_xlabel")("decision threshold (Prediction \u2265 threshold predicts the positive class)",
                              "fontsize"_a = drawing::axis_points);
    bottom.attr("grid")(true, "alpha"_a = 0.3);
    for (py::handle ax : {top, bottom}) ax.attr("tick_params")("labelsize"_a = drawing::tick_points);

    // The best point is marked on both axes; without one, an invisible legend entry says that no
    // threshold passes for every pair.
    if (const auto best = best_passing(r, metric_threshold)) {
        const double t = r.grid.at(*best);
        const std::string text = "best passing threshold " + drawing::rounded(t) + " (" +
                                 drawing::label(r.performance_metric, 40) + " " +
                                 drawing::rounded(*r.performance[*best].value) + ")";
        for (py::handle ax : {top, bottom})
            ax.attr("axvline")(t, "color"_a = "#4d9078", "linestyle"_a = ":", "linewidth"_a = 1.4);
        handles.append(py::module_::import("matplotlib.lines")
                           .attr("Line2D")(py::list(), py::list(), "color"_a = "#4d9078", "linestyle"_a = ":",
                                           "label"_a = text));
    } else {
        handles.append(py::module_::import("matplotlib.lines")
                           .attr("Line2D")(py::list(), py::list(), "color"_a = "none",
                                           "label"_a = "no threshold passes for every pair"));
    }
    drawing::legend_below(chart, handles);
    chart.show();
}

py::object cal_cut_off(fairness_service &service, const std::string &performance_metric,
                       const std::string &fairness_metric, py::handle favorable_class, py::handle bins) {
    // The dashboard's grid-size box goes down to 0: a grid of no interval is
    // answered in the grid area, and the last grid stays the one in use.
    if (const grid_size size = read_grid_size(bins); size.value < 1) {
        drawing::show_text("No threshold grid: " + too_small(size) + ".");
        return py::none();
    }
    // compute_grid reads the size again and raises ValueError when it exceeds the cap.
    grid_result r = compute_grid(service, performance_metric, fairness_metric, favorable_class, bins);
    py::object frame = grid_frame(r);
    draw_grid(r);
    // The grid is stored only after computing and drawing have succeeded, replacing any earlier
    // one; it keeps the performance metric, the fairness metric's name and the favourable class
    // for choose_cut_off.
    state_of(service).grid = threshold_state{r.grid, r.performance_metric, fairness_metric, r.fav};
    return frame;
}

// Returns the spacing of the stored grid (e.g. 0.15 for the grid above), or None before any
// cal_cut_off or after a refresh has dropped the state.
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
    // Non-numbers, NaN and infinities are all rejected before any work is done.
    const std::optional<double> threshold = as_float(favorable_threshold);
    if (!threshold || !std::isfinite(*threshold))
        throw py::value_error("the threshold must be a finite number, got " +
                              py::repr(favorable_threshold).cast<std::string>());
    // The pairs are checked again because the pair table can change after cal_cut_off.
    require_classifier_with_pairs(service);

    const model_data &model = service.model();
    // The favourable class and both metrics come from the last grid, while only the threshold
    // comes from the caller; a different fairness metric needs a new cal_cut_off.
    favourable_setting fav = grid.fav;
    fav.threshold = *threshold;
    const metric_kind metric = metric_from_name(grid.fairness_metric);
    const double metric_threshold = drawing::default_metric_threshold(metric);
    const std::string scorer = scorer_name(model, grid.performance_metric);
    const bool by_threshold = depends_on_threshold(scorer);
    const std::vector<pair_members> members = members_of(model, service.pairs().pairs());
    row_totals totals;
    {
        py::gil_scoped_release unlocked;
        // This is one pass at a single threshold, with the same GIL release as the grid pass; the
        // confusion counts are filled only when the score needs them.
        totals = sum_rows(rows_of(model, model.prediction), members, fav, sums_for(metric), by_threshold);
    }
    const metric_value performance =
        by_threshold ? score_from_confusion(scorer, totals.confusion)
                     : performance_value(performance_score(model, model.prediction, grid.performance_metric, *threshold));

    const std::vector<std::string> names = drawing::pair_labels(service.pairs().pairs());
    bar_panel panel;
    panel.categories = names;
    panel.values.emplace_back();
    py::list pair_column, value_column, verdict_column, performance_column;
    // There is one table row and one bar per pair, in pair order; the performance column repeats
    // the same value on every row.
    for (std::size_t p = 0; p < names.size(); ++p) {
        const metric_value v = metric_from_sums(metric, totals.pairs[p].reference, totals.pairs[p].protected_group,
                                                totals.predictions, totals.residuals);
        panel.values[0].push_back(v);
        pair_column.append(names[p]);
        // An undefined metric becomes None, which pandas shows as missing.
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
    // The table is shown under the threshold heading and returned as well.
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
    // A read-only property, so the dashboard can read it without calling it.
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
            // This runs the same validation as cal_cut_off, except that a size below 1 raises
            // ValueError instead of showing text; it draws nothing and leaves the stored grid
            // alone.
            return grid_frame(
                compute_grid(self, performance_metric, fairness_metric, favorable_class, favorable_threshold_bins));
        },
        "performance_metric"_a, "fairness_metric"_a, "favorable_class"_a, "favorable_threshold_bins"_a);
}

}  // namespace fairness_api
