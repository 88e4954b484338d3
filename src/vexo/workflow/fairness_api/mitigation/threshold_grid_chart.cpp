// The threshold grid's chart: the fairness metrics above, the performance
// below, sharing the thresholds.
#include "mitigation/threshold_grid_chart.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "charts/chart_figure.hpp"
#include "charts/chart_layout.hpp"
#include "charts/chart_marks.hpp"
#include "charts/chart_texts.hpp"
#include "charts/number_texts.hpp"
#include "charts/setting_texts.hpp"

namespace fairness_api {

using namespace pybind11::literals;

namespace {

// The dashboard shows this chart in a box a quarter wider than the box of the
// chosen-threshold chart under it (100 % against 80 %); drawn a quarter wider,
// both shrink to one scale, and their texts show at one size.
constexpr double grid_chart_width = drawing::chart_width / 0.8;
// The axes share at least this many pixels; the picture grows instead.
constexpr double lowest_axes_px = 420.0;

// The x of every point: the thresholds.
py::list thresholds_of(const grid_result &r) {
    py::list x;
    for (std::size_t k = 0; k < r.grid.size; ++k) x.append(r.grid.at(k));
    return x;
}

// One pair's metric over the thresholds, gaps where it is not defined and
// crosses where it fails; true when it fails somewhere.
bool draw_pair_line(py::handle top, const drawing::chart_figure &chart, const grid_result &r, std::size_t p,
                    double metric_threshold, py::handle x, const char *marker, py::list &handles) {
    py::list y, fail_x, fail_y;
    std::size_t undefined = 0;
    for (std::size_t k = 0; k < r.grid.size; ++k) {
        const metric_value &v = r.fairness[p][k];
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
    const std::string gaps = undefined == 0 ? std::string()
                                            : " (not defined at " + std::to_string(undefined) +
                                                  (undefined == 1 ? " threshold)" : " thresholds)");
    py::object lines = top.attr("plot")(x, y, "color"_a = drawing::pair_colour(p), "marker"_a = marker,
                                        "markersize"_a = 4, "linewidth"_a = 1.5,
                                        "label"_a = chart.fitted(r.pair_names[p], drawing::small_points,
                                                                 chart.legend_room() -
                                                                     chart.text_pixels(gaps, drawing::small_points)) +
                                                      gaps);
    handles.append(lines[py::int_(0)]);
    if (py::len(fail_x) == 0) return false;
    top.attr("scatter")(fail_x, fail_y, "marker"_a = "x", "s"_a = 24, "color"_a = drawing::fail_colour, "zorder"_a = 3);
    return true;
}

// The upper panel: every pair's line and the threshold line.
void draw_fairness(py::handle top, const drawing::chart_figure &chart, const grid_result &r, double metric_threshold,
                   py::handle x, const char *marker, py::list &handles) {
    bool any_fail = false;
    for (std::size_t p = 0; p < r.fairness.size(); ++p)
        any_fail = draw_pair_line(top, chart, r, p, metric_threshold, x, marker, handles) || any_fail;
    top.attr("axhline")(drawing::threshold_line(r.metric, metric_threshold, r.fav), "color"_a = drawing::fail_colour,
                        "linestyle"_a = "--", "linewidth"_a = 1);
    handles.append(drawing::threshold_handle(r.metric, metric_threshold, r.fav));
    if (any_fail)
        handles.append(py::module_::import("matplotlib.lines")
                           .attr("Line2D")(py::list(), py::list(), "marker"_a = "x", "linestyle"_a = "none",
                                           "color"_a = drawing::fail_colour, "label"_a = "fails the threshold"));
    top.attr("set_ylabel")(metric_display_name(r.metric), "fontsize"_a = drawing::axis_points);
    top.attr("grid")(true, "alpha"_a = 0.3);
}

// The lower panel: the performance over the thresholds.
void draw_performance(py::handle bottom, const grid_result &r, py::handle x, const char *marker, py::list &handles) {
    py::list performance;
    for (const metric_value &v : r.performance) performance.append(v.defined() ? *v.value : std::nan(""));
    std::string performance_label = drawing::label(r.performance_metric, 40);
    if (r.performance_constant) performance_label += " (does not depend on the threshold)";
    py::object lines = bottom.attr("plot")(x, performance, "color"_a = "#333333", "marker"_a = marker,
                                           "markersize"_a = 4, "label"_a = performance_label);
    handles.append(lines[py::int_(0)]);
    bottom.attr("set_ylabel")(drawing::label(r.performance_metric, 24), "fontsize"_a = drawing::axis_points);
    bottom.attr("set_xlabel")("decision threshold (Prediction \u2265 threshold predicts the positive class)",
                              "fontsize"_a = drawing::axis_points);
    bottom.attr("grid")(true, "alpha"_a = 0.3);
}

// The best passing threshold marked across both panels, or a legend entry
// saying there is none.
void mark_best(py::handle top, py::handle bottom, const grid_result &r, double metric_threshold, py::list &handles) {
    py::object line = py::module_::import("matplotlib.lines").attr("Line2D");
    const auto best = best_passing(r, metric_threshold);
    if (!best) {
        handles.append(line(py::list(), py::list(), "color"_a = "none", "label"_a = "no threshold passes for every pair"));
        return;
    }
    const double t = r.grid.at(*best);
    const std::string text = "best passing threshold " + drawing::threshold_number(t, r.grid.step) + " (" +
                             drawing::label(r.performance_metric, 40) + " " +
                             drawing::rounded(*r.performance[*best].value) + ")";
    for (py::handle ax : {top, bottom}) ax.attr("axvline")(t, "color"_a = "#4d9078", "linestyle"_a = ":", "linewidth"_a = 1.4);
    handles.append(line(py::list(), py::list(), "color"_a = "#4d9078", "linestyle"_a = ":", "label"_a = text));
}

// The axes' numbers from 1e15 on: the thresholds span the predictions,
// whatever their scale, and the metric and the performance follow them.
void write_large_ticks(py::handle top, py::handle bottom, const grid_result &r, double metric_threshold) {
    double thresholds = 0.0, metric = std::abs(drawing::threshold_line(r.metric, metric_threshold, r.fav)),
           performance = 0.0;
    for (std::size_t k = 0; k < r.grid.size; ++k) thresholds = std::max(thresholds, std::abs(r.grid.at(k)));
    for (const auto &values : r.fairness)
        for (const metric_value &v : values)
            if (v.defined()) metric = std::max(metric, std::abs(*v.value));
    for (const metric_value &v : r.performance)
        if (v.defined()) performance = std::max(performance, std::abs(*v.value));
    drawing::large_ticks(bottom.attr("xaxis"), thresholds);  // shared with the top panel
    drawing::large_ticks(top.attr("yaxis"), metric);
    drawing::large_ticks(bottom.attr("yaxis"), performance);
}

}  // namespace

void draw_grid(const grid_result &r) {
    const double metric_threshold = default_metric_threshold(r.metric);
    drawing::chart_figure chart(grid_chart_width, 6.5);
    py::object top = chart.get().attr("add_axes")(py::make_tuple(0, 0, 1, 1));
    py::object bottom = chart.get().attr("add_axes")(py::make_tuple(0, 0, 1, 1), "sharex"_a = top);
    top.attr("tick_params")("axis"_a = "x", "labelbottom"_a = false);
    drawing::setting_heading(chart,
                             metric_display_name(r.metric) + " and " + r.performance_metric + " over " +
                                 std::to_string(r.grid.size) + " decision thresholds",
                             r.metric, metric_threshold, r.fav, "threshold");

    const py::list x = thresholds_of(r);
    const char *marker = r.grid.size <= 60 ? "o" : "";
    py::list handles;
    draw_fairness(top, chart, r, metric_threshold, x, marker, handles);
    draw_performance(bottom, r, x, marker, handles);
    for (py::handle ax : {top, bottom}) {
        ax.attr("tick_params")("labelsize"_a = drawing::tick_points);
        // An offset ("+0.666") would stand over the axes, where nothing keeps room for it.
        ax.attr("ticklabel_format")("axis"_a = "y", "useOffset"_a = false);
    }
    write_large_ticks(top, bottom, r, metric_threshold);
    mark_best(top, bottom, r, metric_threshold, handles);
    const drawing::chart_legend legend = drawing::legend_below(chart, handles);
    chart.choose_fonts();

    // From the top: the heading, the fairness (3 parts of the height), the
    // performance (2 parts), its tick labels and axis name, the legend.
    const double heading = chart.heading_height();
    const double above = drawing::edge_pad + heading + drawing::block_gap;
    const double below = drawing::edge_pad + legend.height(chart) + drawing::block_gap + drawing::tick_room() +
                         chart.measure("0123456789", drawing::tick_points).height + drawing::axis_label_pad() +
                         chart.measure(bottom.attr("xaxis").attr("label")).height;
    const double between = 12.0;
    if (chart.height_pixels() - above - below - between < lowest_axes_px)
        chart.set_height_pixels(above + below + between + lowest_axes_px);
    const double shared = chart.height_pixels() - above - below - between;
    const double bottom_height = shared * 0.4, top_height = shared * 0.6;

    // Across: the room at the left for both value axes' names and tick
    // labels, which follow from their heights; at the right for the last
    // threshold's label.
    const double width = chart.width_pixels();
    double left = 0.0;
    for (const auto &[ax, height] : {std::pair<py::handle, double>{top, top_height}, {bottom, bottom_height}}) {
        drawing::put(chart, ax, {80.0, below, width - 100.0, height});
        left = std::max(left, chart.measure(ax.attr("yaxis").attr("label")).width + drawing::axis_label_pad() +
                                  drawing::widest(drawing::tick_labels(chart, ax.attr("yaxis"))));
    }
    left += drawing::edge_pad + drawing::tick_room();
    drawing::axes_place bottom_place{left, below, width - left - drawing::edge_pad, bottom_height};
    drawing::put(chart, bottom, bottom_place);
    py::tuple limits = bottom.attr("get_xlim")();
    const auto reach = drawing::overhang(drawing::tick_labels(chart, bottom.attr("xaxis")), limits[0].cast<double>(),
                                         limits[1].cast<double>(), bottom_place);
    bottom_place.width -= reach.second;
    drawing::put(chart, bottom, bottom_place);
    drawing::put(chart, top, {left, bottom_place.top() + between, bottom_place.width, top_height});
    chart.place_heading(drawing::edge_pad);
    drawing::place_legend(chart, legend);
    chart.show();
}

}  // namespace fairness_api
