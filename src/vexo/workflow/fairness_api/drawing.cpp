// Bar charts with the metric threshold marked and failing bars hatched in red.
#include "drawing.hpp"

#include "chart_base.hpp"

#include <algorithm>
#include <cmath>

namespace fairness_api {

using namespace pybind11::literals;

namespace {

// Marks failure in several places: hatched bar edges, the threshold line, the value labels of
// failing bars and the legend entry "fails the threshold".
constexpr const char *fail_colour = "#c0392b";
// Series s takes colour s mod 6, so a seventh series repeats the first colour.
const char *const series_colours[] = {"#2a6f97", "#e0a030", "#4d9078", "#8e6c8a", "#5b5f97", "#b8b42d"};

// Imports IPython.display on every call and returns the named attribute; show_table takes
// "display" from it.
py::object display_name(const char *name) { return py::module_::import("IPython.display").attr(name); }

// As many legend columns (up to 3) as fit the figure's width with the longest
// entry, so that no entry runs off the picture.
std::size_t legend_columns(py::handle figure, py::handle handles) {
    // The column count comes from the longest label. Each entry is counted as that label plus six
    // characters. Example: a 9-inch figure gives 200 characters; with a 20-character label, 200 /
    // 26 = 7.7, so 7 columns, then clamped to 3. The lower bound of 1 keeps one column even when a
    // single entry is wider than the figure.
    std::size_t longest = 0;
    for (py::handle handle : handles)
        longest = std::max(longest, py::len(handle.attr("get_label")()));
    const double width_inches = figure.attr("get_figwidth")().cast<double>();
    const double characters = width_inches * 100.0 / 4.5;  // 7-point text at 100 dpi
    const auto fitting = static_cast<std::size_t>(characters / static_cast<double>(longest + 6));
    // The upper bound is at most the number of handles, so two handles give at most 2 columns;
    // show_bar_chart always passes at least the threshold line.
    return std::clamp<std::size_t>(fitting, 1, std::min<std::size_t>(py::len(handles), 3));
}

// The line and its direction follow the metric. For smd/rsmd with favourable class 1, the line is
// drawn at minus the threshold and fails below: threshold 0.2 reads "threshold -0.2 (fails
// below)". With class 0 it stays at +0.2 and fails above. Every other metric fails below its
// threshold as given.
std::string threshold_text(const chart_setting &s) {
    const bool standardized = s.metric == metric_kind::smd || s.metric == metric_kind::rsmd;
    const double line = standardized && s.fav.favorable_class == 1 ? -s.metric_threshold : s.metric_threshold;
    const bool fail_above = standardized && s.fav.favorable_class == 0;
    return "threshold " + py::str("{:g}").attr("format")(line).cast<std::string>() +
           (fail_above ? " (fails above)" : " (fails below)");
}

}  // namespace

// Standardized metrics get one decimal (-12.345 reads "-12.3"), all others three (0.81234 reads
// "0.812").
std::string value_text(metric_kind metric, double value) {
    const bool standardized = metric == metric_kind::smd || metric == metric_kind::rsmd;
    return py::str(standardized ? "{:.1f}" : "{:.3f}").attr("format")(value).cast<std::string>();
}

std::string verdict(metric_kind metric, const metric_value &value, double metric_threshold,
                    const favourable_setting &fav) {
    // The undefined case is checked first because only a defined value has a number to
    // dereference.
    if (!value.defined()) return "not defined: " + value.reason;
    return passes(metric, *value.value, metric_threshold, fav) ? "pass" : "fail";
}

// The Figure is built directly and given an Agg canvas, so no pyplot figure list is touched.
// squeeze=false keeps axes_grid two-dimensional even for one panel, hence the (0, p) indexing.
// sharey lets one set_ylim at the end scale every panel.
void show_bar_chart(const std::vector<bar_panel> &panels, const chart_setting &setting, py::handle figsize) {
    py::object figure_class = py::module_::import("matplotlib.figure").attr("Figure");
    py::object canvas_class = py::module_::import("matplotlib.backends.backend_agg").attr("FigureCanvasAgg");
    py::object patches = py::module_::import("matplotlib.patches");
    py::object lines = py::module_::import("matplotlib.lines");

    const bool standardized = setting.metric == metric_kind::smd || setting.metric == metric_kind::rsmd;
    const double line = standardized && setting.fav.favorable_class == 1 ? -setting.metric_threshold
                                                                          : setting.metric_threshold;
    py::object figure = figure_class("figsize"_a = figsize, "layout"_a = "constrained");
    // Constructing the canvas attaches it to the figure, so the returned object need not be kept.
    canvas_class(figure);
    py::object axes_grid = figure.attr("subplots")(1, panels.size(), "squeeze"_a = false, "sharey"_a = true);
    figure.attr("suptitle")(drawing::chart_text(setting.heading + "\n" + threshold_text(setting)), "fontsize"_a = 10);

    // The range starts with both the threshold line and zero, so both are always in view whatever
    // the bars are.
    double top = std::max(line, 0.0), bottom = std::min(line, 0.0);
    for (std::size_t p = 0; p < panels.size(); ++p) {
        const bar_panel &panel = panels[p];
        py::object ax = axes_grid[py::make_tuple(0, p)];
        const std::size_t series = std::max<std::size_t>(panel.series_names.size(), 1);
        // The 0.8 slot around each tick is split among the series; at least one is assumed, so a
        // panel without series names draws one full-width bar per category.
        const double width = 0.8 / static_cast<double>(series);
        bool any_fail = false;
        for (std::size_t s = 0; s < panel.values.size(); ++s) {
            const char *colour = series_colours[s % std::size(series_colours)];
            for (std::size_t c = 0; c < panel.categories.size() && c < panel.values[s].size(); ++c) {
                const metric_value &v = panel.values[s][c];
                // Example with two series (width 0.4) at category 1: series 0 is centred at 0.8
                // and series 1 at 1.2, around tick 1.
                const double x = static_cast<double>(c) - 0.4 + width * (static_cast<double>(s) + 0.5);
                if (!v.defined()) {
                    // An undefined value draws no bar and leaves the y range alone; its note
                    // stands upright from zero where the bar would be.
                    ax.attr("text")(x, 0, "not defined", "ha"_a = "center", "va"_a = "bottom", "rotation"_a = 90,
                                    "fontsize"_a = 8, "color"_a = "#555555");
                    continue;
                }
                top = std::max(top, *v.value);
                bottom = std::min(bottom, *v.value);
                const bool fails = !passes(setting.metric, *v.value, setting.metric_threshold, setting.fav);
                any_fail = any_fail || fails;
                // ax.bar returns a container of rectangles, which is why the hatch is set on each
                // element.
                py::object bars = ax.attr("bar")(x, *v.value, width, "color"_a = colour);
                if (fails)
                    for (py::handle bar : bars) {
                        bar.attr("set_hatch")("//");
                        bar.attr("set_edgecolor")(fail_colour);
                        bar.attr("set_linewidth")(1.5);
                    }
                // Labels sit above positive bars and below negative ones, so they never overlap
                // the bar itself.
                ax.attr("text")(x, *v.value, value_text(setting.metric, *v.value), "ha"_a = "center",
                                "va"_a = *v.value >= 0 ? "bottom" : "top", "fontsize"_a = 8,
                                "color"_a = fails ? fail_colour : "#222222");
            }
        }
        ax.attr("axhline")(line, "color"_a = fail_colour, "linestyle"_a = "--", "linewidth"_a = 1);
        if (standardized) ax.attr("axhline")(0, "color"_a = "#888888", "linewidth"_a = 0.8);
        py::list ticks, labels;
        for (std::size_t c = 0; c < panel.categories.size(); ++c) {
            ticks.append(static_cast<double>(c));
            labels.append(drawing::chart_text(panel.categories[c]));
        }
        ax.attr("set_xticks")(ticks);
        std::size_t characters = 0;
        for (const std::string &category : panel.categories) characters += category.size();
        // More than 3 categories, or more than 70 characters of labels in total, turns the tick
        // labels 30 degrees, right-aligned.
        const bool crowded = panel.categories.size() > 3 || characters > 70;
        ax.attr("set_xticklabels")(labels, "rotation"_a = crowded ? 30 : 0, "ha"_a = crowded ? "right" : "center",
                                   "fontsize"_a = 8);
        // Example: 3 categories give an x range of -0.6 to 2.6. The 0.6 floor keeps a panel with
        // no categories from getting an empty range.
        ax.attr("set_xlim")(-0.6, std::max<double>(static_cast<double>(panel.categories.size()) - 0.4, 0.6));
        if (!panel.title.empty()) ax.attr("set_title")(drawing::chart_text(panel.title), "fontsize"_a = 10);
        // Only the first panel is labelled, since the y axis is shared.
        if (p == 0) ax.attr("set_ylabel")(metric_display_name(setting.metric));

        py::list handles;
        for (std::size_t s = 0; s < panel.series_names.size(); ++s)
            handles.append(patches.attr("Patch")("facecolor"_a = series_colours[s % std::size(series_colours)],
                                                 "label"_a = drawing::chart_text(panel.series_names[s])));
        handles.append(lines.attr("Line2D")(py::list(), py::list(), "color"_a = fail_colour, "linestyle"_a = "--",
                                            "label"_a = threshold_text(setting)));
        // any_fail is per panel, and only the last panel's handles are used, so this entry follows
        // that panel's bars.
        if (any_fail)
            handles.append(patches.attr("Patch")("facecolor"_a = "white", "edgecolor"_a = fail_colour,
                                                 "hatch"_a = "//", "label"_a = "fails the threshold"));
        // One legend under the panels; every panel has the same series.
        if (p + 1 == panels.size())
            figure.attr("legend")("handles"_a = handles, "fontsize"_a = 7, "loc"_a = "outside lower center",
                                  "ncols"_a = legend_columns(figure, handles), "frameon"_a = false);
    }

    // Room above and below the bars for their value labels (the panels share the axis).
    const double margin = std::max(top - bottom, 1e-9) * 0.12;
    // Example: bars up to 1.2 with nothing negative give margin 0.144 and limits 0 to 1.344. The
    // bottom stays at 0 unless a bar or the threshold line is negative.
    axes_grid[py::make_tuple(0, 0)].attr("set_ylim")(bottom < 0 ? bottom - margin : 0.0, top + margin);

    drawing::show_figure(figure);
}

void show_table(py::handle frame) {
    // Styled without the row index; pandas' styler leaves cells unescaped unless told.
    py::object styled = frame.attr("style").attr("hide")("axis"_a = "index");
    // Cells are escaped by format; format_index with axis 1 escapes the column labels.
    styled = styled.attr("format")("escape"_a = "html").attr("format_index")("escape"_a = "html", "axis"_a = 1);
    display_name("display")(styled);
}

}  // namespace fairness_api
