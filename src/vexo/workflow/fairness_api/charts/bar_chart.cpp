// Bar charts with the metric threshold marked and failing bars hatched in red.
// The chart is laid out for its width in pixels: labels wrap or turn to fit
// their slot, and value labels turn or give way when the bars are narrow.
#include "charts/bar_chart.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

#include "charts/chart_figure.hpp"
#include "charts/chart_marks.hpp"
#include "charts/chart_texts.hpp"
#include "charts/number_texts.hpp"
#include "charts/setting_texts.hpp"

namespace fairness_api {

using namespace pybind11::literals;

namespace {

// Pixels taken at the left by the y tick labels and axis label.
constexpr double left_margin_px = 110.0;
// Characters of a slanted category label.
constexpr std::size_t slanted_chars = 24;

struct panel_layout {
    double slot_px = 0;          // width of one category
    double bar_px = 0;           // width of one bar
    bool value_labels = true;    // room to write the values at all
    bool turned_values = false;  // values written along narrow bars
    drawing::mark_style marks = drawing::mark_style::words;  // of "not defined"
    bool turned_ticks = false;   // category labels slanted
    std::size_t tick_step = 1;   // every how many categories one is labelled
    std::vector<std::string> tick_labels;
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
        characters = std::min(characters - 1, static_cast<std::size_t>(static_cast<double>(characters) * room / widest));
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

panel_layout lay_out(const drawing::chart_figure &chart, const bar_panel &panel, metric_kind metric) {
    const double width_px = chart.width_pixels();
    panel_layout layout;
    const double categories = static_cast<double>(std::max<std::size_t>(panel.categories.size(), 1));
    const double series = static_cast<double>(std::max<std::size_t>(std::max(panel.series_names.size(), panel.values.size()), 1));
    layout.slot_px = std::max(width_px - left_margin_px, 100.0) / categories;
    layout.bar_px = layout.slot_px * 0.8 / series;

    const double value_px = widest_value(chart, panel, metric) + 6.0;
    layout.turned_values = layout.bar_px < value_px;
    layout.value_labels = layout.bar_px >= drawing::pixels(drawing::small_points) + 2.0;
    layout.marks = layout.bar_px >= drawing::text_width(12, drawing::small_points) ? drawing::mark_style::words
                   : layout.value_labels                                            ? drawing::mark_style::upward_words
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
    return layout;
}

// What the bars of all panels reach and what the legend must explain.
struct drawn_bars {
    double top = 0.0, bottom = 0.0;  // the value axis's span so far
    bool any_fail = false;
    bool any_cross = false;
};

void draw_bars(py::handle ax, const bar_panel &panel, const panel_layout &layout, const chart_setting &setting,
               drawn_bars &drawn) {
    const std::size_t series = std::max<std::size_t>(std::max(panel.series_names.size(), panel.values.size()), 1);
    const double width_share = 0.8 / static_cast<double>(series);
    for (std::size_t s = 0; s < panel.values.size(); ++s) {
        const char *colour = drawing::pair_colour(s);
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
            py::object bars = ax.attr("bar")(x, *v.value, width_share, "color"_a = colour, "zorder"_a = 1);
            if (fails) drawing::mark_failing(bars);
            if (layout.value_labels)
                drawing::value_label(ax, x, *v.value, drawing::rounded(setting.metric, *v.value), true,
                                     layout.turned_values, fails ? drawing::fail_colour : "#222222");
        }
    }
}

// The threshold line (and SMD/RSMD's zero line), the category labels, the
// panel's title and the value axis's name.
void dress_panel(py::handle ax, const drawing::chart_figure &chart, const bar_panel &panel,
                 const panel_layout &layout, const chart_setting &setting) {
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
                          "ha"_a = layout.turned_ticks ? "right" : "center",
                          "rotation_mode"_a = "anchor");
    ax.attr("tick_params")("axis"_a = "y", "labelsize"_a = drawing::tick_points);
    ax.attr("set_xlim")(-0.6, std::max<double>(static_cast<double>(panel.categories.size()) - 0.4, 0.6));
    if (!panel.title.empty())
        ax.attr("set_title")(chart.fitted(panel.title, drawing::panel_title_points, chart.width_pixels() - left_margin_px),
                             "fontsize"_a = drawing::panel_title_points);
    ax.attr("set_ylabel")(metric_display_name(setting.metric), "fontsize"_a = drawing::axis_points);
}

void bar_legend(const drawing::chart_figure &chart, const std::vector<bar_panel> &panels,
                const chart_setting &setting, const drawn_bars &drawn) {
    py::list handles;
    if (!panels.empty())
        for (std::size_t s = 0; s < panels[0].series_names.size(); ++s)
            handles.append(drawing::series_handle(
                drawing::pair_colour(s), chart.fitted(panels[0].series_names[s], drawing::small_points, chart.legend_room())));
    handles.append(drawing::threshold_handle(setting.metric, setting.metric_threshold, setting.fav));
    if (drawn.any_fail) handles.append(drawing::failing_handle());
    if (drawn.any_cross) handles.append(drawing::not_defined_handle());
    drawing::legend_below(chart, handles);
}

// The panels share the value axis; it spans the bars and the threshold
// line, and then whatever more the value labels need.
void fit_value_axis(const drawing::chart_figure &chart, py::handle axes_grid, std::size_t count,
                    const drawn_bars &drawn) {
    const double span = std::max(drawn.top - drawn.bottom, 1e-9);
    axes_grid[py::make_tuple(0, 0)].attr("set_ylim")(drawn.bottom < 0 ? drawn.bottom - 0.03 * span : 0.0,
                                                     drawn.top > 0 ? drawn.top + 0.03 * span : 0.04 * span);
    std::vector<py::object> axes;
    for (std::size_t p = 0; p < count; ++p) axes.push_back(axes_grid[py::make_tuple(p, 0)]);
    drawing::keep_texts_inside(chart, axes, false);
}

}  // namespace

void show_bar_chart(const std::vector<bar_panel> &panels, const chart_setting &setting, double width, double height) {
    const std::size_t count = std::max<std::size_t>(panels.size(), 1);
    drawing::chart_figure chart(width, height * (1.0 + 0.75 * static_cast<double>(count - 1)));
    drawing::setting_heading(chart, setting.heading, setting.metric, setting.metric_threshold, setting.fav);
    py::object axes_grid = chart.get().attr("subplots")(count, 1, "squeeze"_a = false, "sharey"_a = true);

    const double line = drawing::threshold_line(setting.metric, setting.metric_threshold, setting.fav);
    drawn_bars drawn{std::max(line, 0.0), std::min(line, 0.0)};
    for (std::size_t p = 0; p < panels.size(); ++p) {
        const panel_layout layout = lay_out(chart, panels[p], setting.metric);
        py::object ax = axes_grid[py::make_tuple(p, 0)];
        draw_bars(ax, panels[p], layout, setting, drawn);
        dress_panel(ax, chart, panels[p], layout, setting);
    }
    bar_legend(chart, panels, setting, drawn);
    fit_value_axis(chart, axes_grid, count, drawn);
    chart.show();
}

}  // namespace fairness_api
