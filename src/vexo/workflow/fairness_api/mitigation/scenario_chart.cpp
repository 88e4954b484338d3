// Drawing a result of feature removal or rebinning: read back from the
// returned dict (the panel may hand over any result kept), then a chart of
// the performance and the fairness of every scenario, and the table.
#include "mitigation/scenario_chart.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <vector>

#include "charts/chart_figure.hpp"
#include "charts/chart_layout.hpp"
#include "charts/chart_marks.hpp"
#include "charts/chart_texts.hpp"
#include "charts/number_texts.hpp"
#include "charts/output_area.hpp"
#include "charts/result_tables.hpp"
#include "charts/setting_texts.hpp"
#include "compute/metrics.hpp"
#include "data/buffers.hpp"
#include "data/favourable.hpp"

namespace fairness_api {

using namespace pybind11::literals;

namespace {

struct scenario_view {
    std::string performance_metric;
    metric_kind metric = metric_kind::air;
    favourable_setting fav;
    double metric_threshold = 0.8;
    std::vector<std::string> scenarios;
    std::vector<std::string> pairs;
    std::vector<metric_value> performance;            // per scenario
    std::vector<std::vector<metric_value>> fairness;  // [pair][scenario]
    py::object table;
};

[[noreturn]] void not_a_result(const std::string &why) {
    throw py::value_error("expected a result of feature_select or feature_rebinning: " + why);
}

metric_value value_of(py::handle cell, const std::string &verdict_text) {
    const std::optional<double> v = cell.is_none() ? std::nullopt : as_float(cell);
    if (v && !std::isnan(*v)) return {*v, {}};
    const std::string prefix = "not defined: ";
    std::string reason = verdict_text.rfind(prefix, 0) == 0 ? verdict_text.substr(prefix.size()) : "not defined";
    return {std::nullopt, reason};
}

scenario_view read_result(py::handle result) {
    if (!py::isinstance(result, py::module_::import("collections.abc").attr("Mapping"))) not_a_result("not a mapping");
    for (const char *key : {"value", "performance_metric", "fairness_metric", "favorable_class", "favorable_threshold",
                            "metric_threshold"})
        if (!result.attr("__contains__")(key).cast<bool>()) not_a_result(std::string("no item '") + key + "'");
    scenario_view view;
    view.metric = metric_from_name(text(result["fairness_metric"]));
    view.fav = make_favourable(result["favorable_class"], result["favorable_threshold"]);
    const std::optional<double> metric_threshold = as_float(result["metric_threshold"]);
    if (!metric_threshold || !std::isfinite(*metric_threshold)) not_a_result("'metric_threshold' is not a number");
    view.metric_threshold = *metric_threshold;
    view.table = result["value"];
    if (!py::hasattr(view.table, "iloc") || !py::hasattr(view.table, "columns")) not_a_result("'value' is not a table");
    if (py::len(view.table.attr("columns")) < 7) not_a_result("'value' has fewer than seven columns");
    view.performance_metric = text(view.table.attr("columns")[py::int_(6)]);

    auto column = [&](int k) -> py::list {
        return view.table.attr("iloc")[py::make_tuple(py::slice(py::none(), py::none(), py::none()), k)].attr(
            "tolist")();
    };
    const py::list scenario = column(0), pair = column(2), fairness = column(4), verdicts = column(5),
                   performance = column(6);
    std::map<std::string, std::size_t> scenario_index, pair_index;
    struct cell {
        std::size_t scenario, pair;
        metric_value fairness;
    };
    std::vector<cell> cells;
    for (std::size_t row = 0; row < py::len(scenario); ++row) {
        const std::string s = text(scenario[row]), p = text(pair[row]);
        if (scenario_index.emplace(s, view.scenarios.size()).second) {
            view.scenarios.push_back(s);
            view.performance.push_back(value_of(performance[row], "not defined: cannot be computed on these rows"));
        }
        if (pair_index.emplace(p, view.pairs.size()).second) view.pairs.push_back(p);
        cells.push_back({scenario_index[s], pair_index[p], value_of(fairness[row], text(verdicts[row]))});
    }
    view.fairness.assign(view.pairs.size(),
                         std::vector<metric_value>(view.scenarios.size(), metric_value{std::nullopt, "no value"}));
    for (const cell &c : cells) view.fairness[c.pair][c.scenario] = c.fairness;
    return view;
}

// What one panel draws along its value axis: the limits its bars and lines
// need, the lines that value labels must stay clear of, and the labels.
struct value_panel {
    double low = 0.0, high = 0.0;
    std::vector<double> lines;
    std::vector<drawing::value_text> values;
};

// Value axis from 0 (where the bars and the "not defined" notes start) just
// past the values; the value labels get their room once laid out.
void set_value_limits(value_panel &panel, const std::vector<double> &values) {
    double low = 0.0, high = 0.0;
    for (double v : values) {
        low = std::min(low, v);
        high = std::max(high, v);
    }
    const double span = high - low > 0.0 ? high - low : 1.0;
    panel.low = low < 0.0 ? low - 0.03 * span : 0.0;
    panel.high = high > 0.0 ? high + 0.03 * span : 0.3 * span;
}

const char *const not_defined_note = " not defined";

// Performance: one bar per scenario, the baseline's value as a line.
value_panel draw_performance(py::handle left, const drawing::chart_figure &chart, const scenario_view &v) {
    value_panel panel;
    double largest_score = 0.0;
    py::list places, widths, colours;  // the bars in one call
    for (std::size_t s = 0; s < v.scenarios.size(); ++s) {
        const double y = static_cast<double>(s);
        const metric_value &p = v.performance[s];
        if (!p.defined()) {
            drawing::not_defined_mark(left, y, false, drawing::mark_style::words);
            panel.values.push_back(drawing::note_room(chart, left, not_defined_note));
            continue;
        }
        largest_score = std::max(largest_score, std::abs(*p.value));
        places.append(y);
        widths.append(*p.value);
        colours.append(s == 0 ? "#555555" : "#9aa5b1");
        panel.values.push_back(
            drawing::value_text_for(chart, left, y, *p.value, drawing::score_text(*p.value), "#222222", false, false));
    }
    if (py::len(places) > 0) left.attr("barh")(places, widths, 0.6, "color"_a = colours, "zorder"_a = 1);
    if (!v.scenarios.empty() && v.performance[0].defined()) {
        left.attr("axvline")(*v.performance[0].value, "color"_a = "#555555", "linestyle"_a = ":", "linewidth"_a = 1,
                             "zorder"_a = 2);
        panel.lines.push_back(*v.performance[0].value);
    }
    left.attr("set_title")(drawing::label(v.performance_metric, 30), "fontsize"_a = drawing::panel_title_points);
    std::vector<double> scores;
    for (const metric_value &p : v.performance)
        if (p.defined()) scores.push_back(*p.value);
    set_value_limits(panel, scores);
    drawing::readable_ticks(left.attr("xaxis"), largest_score);
    return panel;
}

// Fairness: one bar per pair in each scenario, failing bars hatched red;
// the legend's entries go to `handles`.
value_panel draw_fairness(py::handle right, const drawing::chart_figure &chart, const scenario_view &v,
                          py::list &handles) {
    value_panel panel;
    const double bar = 0.8 / static_cast<double>(std::max<std::size_t>(v.pairs.size(), 1));
    bool any_fail = false;
    for (std::size_t p = 0; p < v.pairs.size(); ++p) {
        py::list places, widths;  // a pair's bars in one call
        std::vector<bool> failing;
        for (std::size_t s = 0; s < v.scenarios.size(); ++s) {
            const double y = static_cast<double>(s) - 0.4 + bar * (static_cast<double>(p) + 0.5);
            const metric_value &f = v.fairness[p][s];
            if (!f.defined()) {
                drawing::not_defined_mark(right, y, false, drawing::mark_style::words);
                panel.values.push_back(drawing::note_room(chart, right, not_defined_note));
                continue;
            }
            const bool fails = !passes(v.metric, *f.value, v.metric_threshold, v.fav);
            any_fail = any_fail || fails;
            places.append(y);
            widths.append(*f.value);
            failing.push_back(fails);
            panel.values.push_back(drawing::value_text_for(chart, right, y, *f.value,
                                                           drawing::rounded(v.metric, *f.value),
                                                           fails ? drawing::fail_colour : "#222222", false, false));
        }
        if (!failing.empty())
            drawing::mark_failing(
                right.attr("barh")(places, widths, bar, "color"_a = drawing::pair_colour(p), "zorder"_a = 1), failing);
        handles.append(drawing::series_handle(drawing::pair_colour(p),
                                              chart.fitted(v.pairs[p], drawing::small_points, chart.legend_room())));
    }
    const double line = drawing::threshold_line(v.metric, v.metric_threshold, v.fav);
    right.attr("axvline")(line, "color"_a = drawing::fail_colour, "linestyle"_a = "--", "linewidth"_a = 1,
                          "zorder"_a = 2);
    panel.lines.push_back(line);
    handles.append(drawing::threshold_handle(v.metric, v.metric_threshold, v.fav));
    if (any_fail) handles.append(drawing::failing_handle());
    right.attr("set_title")(metric_display_name(v.metric), "fontsize"_a = drawing::panel_title_points);
    std::vector<double> shown{line};
    double largest = std::abs(line);
    for (const auto &values : v.fairness)
        for (const metric_value &f : values)
            if (f.defined()) {
                shown.push_back(*f.value);
                largest = std::max(largest, std::abs(*f.value));
            }
    set_value_limits(panel, shown);
    drawing::large_ticks(right.attr("xaxis"), largest);
    return panel;
}

// The scenarios down the shared axis, the baseline on top.
void label_scenarios(py::handle left, py::handle right, const scenario_view &v) {
    py::list ticks, tick_labels;
    for (std::size_t s = 0; s < v.scenarios.size(); ++s) {
        ticks.append(s);
        tick_labels.append(drawing::label(v.scenarios[s], 24));
    }
    left.attr("set_yticks")(ticks, tick_labels, "fontsize"_a = drawing::tick_points);
    right.attr("tick_params")("axis"_a = "y", "labelleft"_a = false);
    for (py::handle ax : {left, right}) ax.attr("tick_params")("axis"_a = "x", "labelsize"_a = drawing::tick_points);
    left.attr("set_ylim")(static_cast<double>(v.scenarios.size()) - 0.5, -0.5);
}

// Fits a panel's value axis to `length` pixels and sets its limits.
void fit_panel(py::handle axes, value_panel &panel, double length) {
    const auto [low, high] = drawing::fit_value_axis(panel.values, panel.low, panel.high, length, panel.lines);
    axes.attr("set_xlim")(low, high);
}

// Across: the scenario names, the performance, the fairness (2 : 3). The gap
// between the panels and the room at the right follow from how far their
// tick labels reach past the panels' edges, known once their limits are: a
// first guess, then again with what it showed until it holds.
void place_side_by_side(const drawing::chart_figure &chart, py::handle left, py::handle right, value_panel &performance,
                        value_panel &fairness, double bottom, double height) {
    const double width = chart.width_pixels();
    double left_room =
        drawing::edge_pad + drawing::widest(drawing::tick_labels(chart, left.attr("yaxis"))) + drawing::tick_room();
    double gap = 36.0, right_room = drawing::edge_pad + 14.0;
    for (int round = 0; round < 3; ++round) {
        const double shared = width - left_room - gap - right_room;
        const drawing::axes_place left_place{left_room, bottom, shared * 0.4, height};
        const drawing::axes_place right_place{left_place.right() + gap, bottom, shared * 0.6, height};
        fit_panel(left, performance, left_place.width);
        fit_panel(right, fairness, right_place.width);
        drawing::put(chart, left, left_place);
        drawing::put(chart, right, right_place);
        py::tuple left_limits = left.attr("get_xlim")(), right_limits = right.attr("get_xlim")();
        const auto left_reach =
            drawing::overhang(drawing::tick_labels(chart, left.attr("xaxis")), left_limits[0].cast<double>(),
                              left_limits[1].cast<double>(), left_place);
        const auto right_reach =
            drawing::overhang(drawing::tick_labels(chart, right.attr("xaxis")), right_limits[0].cast<double>(),
                              right_limits[1].cast<double>(), right_place);
        const double wanted_gap = left_reach.second + right_reach.first + 16.0;
        const double wanted_right = drawing::edge_pad + right_reach.second;
        const double wanted_left = std::max(left_room, drawing::edge_pad + left_reach.first);
        if (std::abs(wanted_gap - gap) < 1.0 && std::abs(wanted_right - right_room) < 1.0 &&
            std::abs(wanted_left - left_room) < 1.0)
            break;
        gap = wanted_gap;
        right_room = wanted_right;
        left_room = wanted_left;
    }
}

void draw_chart(const scenario_view &v, const std::string &title) {
    drawing::chart_figure chart(drawing::chart_width, 4.5);  // as tall as the bars need, below
    py::object left = chart.get().attr("add_axes")(py::make_tuple(0, 0, 1, 1));
    py::object right = chart.get().attr("add_axes")(py::make_tuple(0, 0, 1, 1), "sharey"_a = left);
    drawing::setting_heading(chart, title + ": " + metric_display_name(v.metric) + " and " + v.performance_metric,
                             v.metric, v.metric_threshold, v.fav);
    value_panel performance = draw_performance(left, chart, v);
    py::list handles;
    value_panel fairness = draw_fairness(right, chart, v, handles);
    const drawing::chart_legend legend = drawing::legend_below(chart, handles);
    label_scenarios(left, right, v);
    chart.choose_fonts();

    // Every bar is as thick as its value label, so that a label stays in its
    // bar's row: the pairs' bars share 0.8 of a scenario's row, the
    // performance bar takes 0.6 of it. The picture grows with the bars up to
    // its bound, past which the bars grow thinner than a label and go
    // unlabelled.
    const double bar_px = chart.value_label_height() + 2.0;
    const double pairs = static_cast<double>(std::max<std::size_t>(v.pairs.size(), 1));
    const double rows_px = bar_px * std::max(pairs / 0.8, 1.0 / 0.6) * static_cast<double>(v.scenarios.size());
    const double heading = chart.heading_height();
    const double titles =
        std::max(chart.measure(left.attr("title")).height, chart.measure(right.attr("title")).height) +
        drawing::title_pad();
    const double ticks = drawing::tick_room() + chart.measure("0123456789", drawing::tick_points).height;
    const double below = drawing::edge_pad + legend.height(chart) + drawing::block_gap + ticks;
    const double above = drawing::edge_pad + heading + drawing::block_gap + titles;
    chart.set_height_pixels(above + rows_px + below);
    const double axes_height = chart.height_pixels() - above - below;
    if (axes_height < rows_px - 0.5)
        for (value_panel *panel : {&performance, &fairness})
            std::erase_if(panel->values, [](const drawing::value_text &t) { return t.movable; });

    place_side_by_side(chart, left, right, performance, fairness, below, axes_height);
    chart.place_heading(drawing::edge_pad);
    drawing::place_legend(chart, legend);
    drawing::write_values(performance.values);
    drawing::write_values(fairness.values);
    chart.show();
}

}  // namespace

void draw_scenarios(py::handle result, const std::string &title, const std::vector<std::string> &weighted_pairs) {
    const scenario_view view = read_result(result);
    if (view.scenarios.empty()) {
        drawing::show_text(title + ": nothing to show, the result holds no rows");
        return;
    }
    draw_chart(view, title);
    // The scenario, the pair (in the caption when there is one), the value
    // under the metric's name (which the caption names too), the verdict and
    // the performance; what stood in for the feature last, on one line.
    drawing::show_results(view.table,
                          {{.position = 0},
                           {.position = 2, .pair = true, .caption = drawing::in_caption::when_constant},
                           {.position = 4, .header = metric_display_name(view.metric), .number = true},
                           {.position = 5},
                           {.position = 6, .number = true},
                           {.position = 1, .one_line = true}},
                          title + ": " + metric_display_name(view.metric) + " and " + view.performance_metric + " by " +
                              text(view.table.attr("columns")[py::int_(0)]),
                          weighted_pairs);
}

}  // namespace fairness_api
