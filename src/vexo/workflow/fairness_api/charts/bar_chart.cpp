// Bar charts with the metric threshold marked and failing bars hatched in red.
// The chart is laid out for its width in pixels: labels wrap or turn to fit
// their slot, and value labels turn or give way when the bars are narrow. The
// axes are placed from measured texts, and the chart is drawn once.
#include "charts/bar_chart.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>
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

// Characters of a slanted category label.
constexpr std::size_t slanted_chars = 24;
// An axes lower than this makes the picture taller instead.
constexpr double lowest_axes_px = 200.0;
// Between one panel's tick labels and the next panel's title.
constexpr double panel_gap_px = 10.0;

struct panel_layout {
    double slot_px = 0;                                      // width of one category
    double bar_px = 0;                                       // width of one bar
    bool value_labels = true;                                // room to write the values at all
    bool turned_values = false;                              // values written along narrow bars
    drawing::mark_style marks = drawing::mark_style::words;  // of "not defined"
    bool turned_ticks = false;                               // category labels slanted
    std::size_t tick_step = 1;                               // every how many categories one is labelled
    std::vector<std::string> tick_labels;
    double ticks_height = 0;  // of the tallest category label as drawn
    double ticks_left = 0;    // pixels a slanted label reaches left of the axes
};

// The pixels of a label's widest line.
double widest_line(const drawing::chart_figure &chart, const std::string &text) {
    double widest = 0.0;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        widest = std::max(widest, chart.text_pixels(text.substr(start, end - start), drawing::tick_points));
        start = end + 1;
    }
    return widest;
}

// A category label wrapped to lines that fit `room` pixels, as long as they
// can be at `characters` a line or fewer; empty where not even 8 characters
// a line fit.
std::string wrapped_label(const drawing::chart_figure &chart, const std::string &category, std::size_t characters,
                          double room) {
    while (characters >= 8) {
        std::string text = drawing::wrapped(category, characters, 4);
        const double widest = widest_line(chart, text);
        if (widest <= room) return text;
        // The estimate of a character's width is corrected on this label.
        characters =
            std::min(characters - 1, static_cast<std::size_t>(static_cast<double>(characters) * room / widest));
    }
    return {};
}

// The width in pixels of the widest value label.
double widest_value(const drawing::chart_figure &chart, const bar_panel &panel, metric_kind metric) {
    std::string widest;
    for (const auto &series : panel.values)
        for (const metric_value &v : series)
            if (v.defined() && drawing::rounded(metric, *v.value).size() > widest.size())
                widest = drawing::rounded(metric, *v.value);
    return chart.text_pixels(widest, drawing::small_points);
}

// The x limits hold every category with 0.6 of a slot to spare at each end.
double x_low() { return -0.6; }
double x_high(const bar_panel &panel) {
    return std::max<double>(static_cast<double>(panel.categories.size()) - 0.4, 0.6);
}

panel_layout lay_out(const drawing::chart_figure &chart, const bar_panel &panel, metric_kind metric, double axes_px) {
    panel_layout layout;
    const double series =
        static_cast<double>(std::max<std::size_t>(std::max(panel.series_names.size(), panel.values.size()), 1));
    layout.slot_px = std::max(axes_px, 100.0) / (x_high(panel) - x_low());
    layout.bar_px = layout.slot_px * 0.8 / series;

    const double value_px = widest_value(chart, panel, metric) + 6.0;
    layout.turned_values = layout.bar_px < value_px;
    layout.value_labels = layout.bar_px >= drawing::pixels(drawing::small_points) + 2.0;
    layout.marks = layout.bar_px >= drawing::text_width(12, drawing::small_points) ? drawing::mark_style::words
                   : layout.value_labels                                           ? drawing::mark_style::upward_words
                                                                                   : drawing::mark_style::cross;

    // Upright labels wrapped to their slot where every label fits it at 8
    // characters a line or more; slanted otherwise.
    const double line_px = drawing::pixels(drawing::tick_points) * 1.25;
    const double room = layout.slot_px - 6.0;
    const auto characters = static_cast<std::size_t>(room / drawing::text_width(1, drawing::tick_points));
    for (const std::string &category : panel.categories) {
        std::string text = wrapped_label(chart, category, characters, room);
        if (text.empty()) {
            layout.turned_ticks = true;
            break;
        }
        layout.tick_labels.push_back(std::move(text));
    }
    if (layout.turned_ticks) {
        layout.tick_step = static_cast<std::size_t>(std::ceil(line_px * 1.2 / layout.slot_px));
        layout.tick_labels.clear();
        for (std::size_t c = 0; c < panel.categories.size(); ++c)
            layout.tick_labels.push_back(c % layout.tick_step == 0 ? drawing::label(panel.categories[c], slanted_chars)
                                                                   : std::string());
    }
    // How tall the labels stand under the axes, and how far a slanted one,
    // which ends at its tick, reaches left of the axes' edge.
    const double span = x_high(panel) - x_low();
    for (std::size_t c = 0; c < layout.tick_labels.size(); ++c) {
        if (layout.tick_labels[c].empty()) continue;
        const drawing::text_box box =
            chart.measure(layout.tick_labels[c], drawing::tick_points, layout.turned_ticks ? 45.0 : 0.0);
        layout.ticks_height = std::max(layout.ticks_height, box.height);
        const double from_left = (static_cast<double>(c) - x_low()) / span * axes_px;
        layout.ticks_left =
            std::max(layout.ticks_left, (layout.turned_ticks ? box.width : box.width / 2.0) - from_left);
    }
    return layout;
}

// What the bars of all panels reach and what the legend must explain.
struct drawn_bars {
    double top = 0.0, bottom = 0.0;  // the value axis's span so far
    bool any_fail = false;
    bool any_cross = false;
    std::vector<drawing::value_text> values{};  // written once the value axis is settled
};

void draw_bars(const drawing::chart_figure &chart, py::handle ax, const bar_panel &panel, const panel_layout &layout,
               const chart_setting &setting, drawn_bars &drawn) {
    const std::size_t series = std::max<std::size_t>(std::max(panel.series_names.size(), panel.values.size()), 1);
    const double width_share = 0.8 / static_cast<double>(series);
    for (std::size_t s = 0; s < panel.values.size(); ++s) {
        py::list places, heights;  // a series' bars in one call
        std::vector<bool> failing;
        for (std::size_t c = 0; c < panel.categories.size() && c < panel.values[s].size(); ++c) {
            const metric_value &v = panel.values[s][c];
            const double x = static_cast<double>(c) - 0.4 + width_share * (static_cast<double>(s) + 0.5);
            if (!v.defined()) {
                drawing::not_defined_mark(ax, x, true, layout.marks);
                drawn.any_cross = drawn.any_cross || layout.marks == drawing::mark_style::cross;
                continue;
            }
            drawn.top = std::max(drawn.top, *v.value);
            drawn.bottom = std::min(drawn.bottom, *v.value);
            const bool fails = !passes(setting.metric, *v.value, setting.metric_threshold, setting.fav);
            drawn.any_fail = drawn.any_fail || fails;
            places.append(x);
            heights.append(*v.value);
            failing.push_back(fails);
            if (layout.value_labels)
                drawn.values.push_back(
                    drawing::value_text_for(chart, ax, x, *v.value, drawing::rounded(setting.metric, *v.value),
                                            fails ? drawing::fail_colour : "#222222", true, layout.turned_values));
        }
        if (failing.empty()) continue;
        py::object bars =
            ax.attr("bar")(places, heights, width_share, "color"_a = drawing::pair_colour(s), "zorder"_a = 1);
        drawing::mark_failing(bars, failing);
    }
}

// The threshold line (and SMD/RSMD's zero line), the category labels, the
// panel's title and the value axis's name.
void dress_panel(py::handle ax, const drawing::chart_figure &chart, const bar_panel &panel, const panel_layout &layout,
                 const chart_setting &setting, double axes_px) {
    ax.attr("axhline")(drawing::threshold_line(setting.metric, setting.metric_threshold, setting.fav),
                       "color"_a = drawing::fail_colour, "linestyle"_a = "--", "linewidth"_a = 1, "zorder"_a = 2);
    if (standardized(setting.metric)) ax.attr("axhline")(0, "color"_a = "#888888", "linewidth"_a = 0.8, "zorder"_a = 2);

    py::list ticks, labels;
    for (std::size_t c = 0; c < panel.categories.size(); ++c) {
        ticks.append(static_cast<double>(c));
        labels.append(layout.tick_labels[c]);
    }
    ax.attr("set_xticks")(ticks, labels, "fontsize"_a = drawing::tick_points,
                          "rotation"_a = layout.turned_ticks ? 45 : 0,
                          "ha"_a = layout.turned_ticks ? "right" : "center", "rotation_mode"_a = "anchor");
    ax.attr("tick_params")("axis"_a = "y", "labelsize"_a = drawing::tick_points);
    ax.attr("set_xlim")(x_low(), x_high(panel));
    if (!panel.title.empty())
        ax.attr("set_title")(chart.fitted(panel.title, drawing::panel_title_points, axes_px),
                             "fontsize"_a = drawing::panel_title_points);
    ax.attr("set_ylabel")(metric_display_name(setting.metric), "fontsize"_a = drawing::axis_points);
}

drawing::chart_legend bar_legend(const drawing::chart_figure &chart, const std::vector<bar_panel> &panels,
                                 const chart_setting &setting, const drawn_bars &drawn) {
    py::list handles;
    if (!panels.empty())
        for (std::size_t s = 0; s < panels[0].series_names.size(); ++s)
            handles.append(drawing::series_handle(
                drawing::pair_colour(s),
                chart.fitted(panels[0].series_names[s], drawing::small_points, chart.legend_room())));
    handles.append(drawing::threshold_handle(setting.metric, setting.metric_threshold, setting.fav));
    if (drawn.any_fail) handles.append(drawing::failing_handle());
    if (drawn.any_cross) handles.append(drawing::not_defined_handle());
    return drawing::legend_below(chart, handles);
}

// The value axis's limits before the value labels: the bars and the threshold
// line, with a little room.
std::pair<double, double> bar_limits(const drawn_bars &drawn) {
    const double span = std::max(drawn.top - drawn.bottom, 1e-9);
    return {drawn.bottom < 0 ? drawn.bottom - 0.03 * span : 0.0, drawn.top > 0 ? drawn.top + 0.03 * span : 0.04 * span};
}

// The span of the bars and the threshold line.
drawn_bars bar_span(const std::vector<bar_panel> &panels, double line) {
    drawn_bars drawn{.top = std::max(line, 0.0), .bottom = std::min(line, 0.0)};
    for (const bar_panel &panel : panels)
        for (const auto &series : panel.values)
            for (const metric_value &v : series)
                if (v.defined()) {
                    drawn.top = std::max(drawn.top, *v.value);
                    drawn.bottom = std::min(drawn.bottom, *v.value);
                }
    return drawn;
}

// Pixels at the left for the value axis's name and tick labels, with the
// axes at `place` and the value axis at its limits.
double value_axis_room(const drawing::chart_figure &chart, py::handle ax, const drawing::axes_place &place) {
    drawing::put(chart, ax, place);
    const double name = chart.measure(ax.attr("yaxis").attr("label")).width;
    return drawing::edge_pad + name + drawing::axis_label_pad() +
           drawing::widest(drawing::tick_labels(chart, ax.attr("yaxis"))) + drawing::tick_room();
}

// The panels one above the other: from the top, the heading, then each
// panel's title, axes and category labels; the legend at the bottom. The
// axes share what is left, and the picture grows where that is too little.
struct panel_stack {
    double top_room = 0.0;
    std::vector<double> title_room, ticks_room;
    double axes_height = 0.0;
};

panel_stack stack_panels(drawing::chart_figure &chart, py::handle axes, const std::vector<bar_panel> &panels,
                         const std::vector<panel_layout> &layouts, const drawing::chart_legend &legend) {
    const std::size_t count = py::len(axes);
    panel_stack stack;
    const double heading = chart.heading_height();
    stack.top_room = drawing::edge_pad + heading + (heading > 0 ? drawing::block_gap : 0.0);
    stack.title_room.assign(count, 0.0);
    stack.ticks_room.assign(count, drawing::tick_room());
    double fixed = stack.top_room + legend.height(chart) + drawing::block_gap + drawing::edge_pad +
                   panel_gap_px * static_cast<double>(count - 1);
    for (std::size_t p = 0; p < panels.size() && p < count; ++p) {
        if (!panels[p].title.empty())
            stack.title_room[p] = chart.measure(axes[py::int_(p)].attr("title")).height + drawing::title_pad();
        stack.ticks_room[p] += layouts[p].ticks_height;
        fixed += stack.title_room[p] + stack.ticks_room[p];
    }
    const double panels_count = static_cast<double>(count);
    if ((chart.height_pixels() - fixed) / panels_count < lowest_axes_px)
        chart.set_height_pixels(fixed + lowest_axes_px * panels_count);
    stack.axes_height = (chart.height_pixels() - fixed) / panels_count;
    return stack;
}

}  // namespace

void show_bar_chart(const std::vector<bar_panel> &panels, const chart_setting &setting, double width, double height) {
    const std::size_t count = std::max<std::size_t>(panels.size(), 1);
    drawing::chart_figure chart(width, height * (1.0 + 0.75 * static_cast<double>(count - 1)));
    drawing::setting_heading(chart, setting.heading, setting.metric, setting.metric_threshold, setting.fav,
                             setting.threshold_text);
    py::list axes;
    for (std::size_t p = 0; p < count; ++p)
        axes.append(p == 0 ? chart.get().attr("add_axes")(py::make_tuple(0, 0, 1, 1))
                           : chart.get().attr("add_axes")(py::make_tuple(0, 0, 1, 1), "sharey"_a = axes[0]));
    py::handle first = axes[0];
    const double line = drawing::threshold_line(setting.metric, setting.metric_threshold, setting.fav);
    drawn_bars drawn = bar_span(panels, line);
    const auto [low, high] = bar_limits(drawn);

    // The room at the left, first guessed from the bars alone (their labels
    // will want a little more height): the category labels are fitted to the
    // axes' width that leaves.
    const double width_px = chart.width_pixels(), right_room = drawing::edge_pad + 4.0;
    first.attr("set_ylabel")(metric_display_name(setting.metric), "fontsize"_a = drawing::axis_points);
    first.attr("tick_params")("axis"_a = "y", "labelsize"_a = drawing::tick_points);
    // Six steps at most: the bars carry their values, the axis only a scale.
    first.attr("locator_params")("axis"_a = "y", "nbins"_a = 6);
    drawing::large_ticks(first.attr("yaxis"), std::max(std::abs(drawn.top), std::abs(drawn.bottom)));
    first.attr("set_ylim")(low, high + 0.15 * (high - low));
    const double guessed_left =
        value_axis_room(chart, first, {110.0, 0.0, width_px - 110.0 - right_room, chart.height_pixels() * 0.55});
    const double axes_width = width_px - guessed_left - right_room;

    std::vector<panel_layout> layouts;
    for (std::size_t p = 0; p < panels.size(); ++p) {
        layouts.push_back(lay_out(chart, panels[p], setting.metric, axes_width));
        draw_bars(chart, axes[p], panels[p], layouts[p], setting, drawn);
        dress_panel(axes[p], chart, panels[p], layouts[p], setting, axes_width);
    }
    const drawing::chart_legend legend = bar_legend(chart, panels, setting, drawn);
    chart.choose_fonts();
    const panel_stack stack = stack_panels(chart, axes, panels, layouts, legend);

    // The value axis, shared by the panels, holds the bars and their labels,
    // each clear of the threshold line; then the room at the left is known.
    const auto [value_low, value_high] = drawing::fit_value_axis(drawn.values, low, high, stack.axes_height, {line});
    first.attr("set_ylim")(value_low, value_high);
    double left = value_axis_room(chart, first, {guessed_left, 0.0, axes_width, stack.axes_height});
    for (const panel_layout &layout : layouts) left = std::max(left, drawing::edge_pad + layout.ticks_left);

    double top = chart.height_pixels() - stack.top_room;
    for (std::size_t p = 0; p < count; ++p) {
        top -= stack.title_room[p];
        drawing::put(
            chart, axes[p],
            {left, top - stack.axes_height, std::min(axes_width, width_px - left - right_room), stack.axes_height});
        top -= stack.axes_height + stack.ticks_room[p] + panel_gap_px;
    }
    chart.place_heading(drawing::edge_pad);
    drawing::place_legend(chart, legend);
    drawing::write_values(drawn.values);
    chart.show();
}

}  // namespace fairness_api
