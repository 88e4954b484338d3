// What every chart and table of the service is built on: matplotlib figures
// rendered to PNG and tables rendered by the system's one table rendering, both
// shown with IPython's `display` in the output area current at the call; the
// texts, sizes, colours and threshold lines the charts share.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "service.hpp"

namespace fairness_api::drawing {

// Charts are rendered at 100 dots per inch, so a point of text is 1.39 px.
// The dashboards show a chart in a box as narrow as 423 px (a 1024 px window
// with JupyterLab's file browser open) and shrink a wider picture to fit, its
// text with it; a box wider than the picture shows it at its own size. So every
// chart is drawn 600 px wide (`chart_width`, the metrics chart's own width)
// with no text under 10 pt: 13.9 px in the picture, still 9.8 px in a 423 px
// box. Content that does not fit that width wraps, turns or makes the picture
// taller, never smaller text.
inline constexpr double dots_per_inch = 100.0;
inline constexpr double chart_width = 6.0;  // inches
inline constexpr double largest_width = 20.0;
inline constexpr double largest_height = 24.0;
inline constexpr double title_points = 12.0;
inline constexpr double panel_title_points = 11.0;
inline constexpr double axis_points = 10.5;
inline constexpr double tick_points = 10.0;
inline constexpr double small_points = 10.0;  // value labels, legends, notes

// Pixels of a length in points, and about the width of `characters`
// characters of text at that size (an average glyph of DejaVu Sans is a
// little over half an em wide).
double pixels(double points);
double text_width(std::size_t characters, double points);

// A chart being drawn: a figure of a bounded size that belongs to no pyplot
// registry, so nothing accumulates between calls. While it lives, warnings
// (a glyph missing from a font, a layout that cannot be met) are kept out of
// the output area. `show` renders it as a PNG image and displays it.
class chart_figure {
public:
    chart_figure(double width_inches, double height_inches);
    chart_figure(const chart_figure &) = delete;
    chart_figure &operator=(const chart_figure &) = delete;
    ~chart_figure();

    py::handle get() const { return figure_; }
    double width_pixels() const { return width_ * dots_per_inch; }
    // The width in pixels that `text` takes at `points` in this chart.
    double text_pixels(const std::string &text, double points) const;
    // The height in pixels of a value label (`value_label`), its ground included.
    double value_label_height() const;
    // `label` of a text, cut to fit `room` pixels at `points`.
    std::string fitted(const std::string &text, double points, double room) const;
    // The text's first characters that fit `room` pixels at `points`, with
    // an ellipsis where it is cut.
    std::string cut_to(const std::string &text, double points, double room) const;
    // Room for a legend entry's text.
    double legend_room() const { return width_pixels() - 80.0; }
    // A heading of one or more lines above the chart, each cut to fit.
    void heading(const std::vector<std::string> &lines) const;
    void show();

private:
    py::object warnings_;
    py::object figure_;
    double width_ = 0.0;
};

// The caller's figure size (width, height) in inches.
std::pair<double, double> size_in_inches(py::handle figsize);

// A data frame shown as every table of the system is shown; the caption is
// escaped too.
void show_table(py::handle frame, const std::string &caption = {});

// Plain text shown in the current output area.
void show_text(const std::string &text);

// A text for a chart: line breaks and tabs read as spaces, at most `limit`
// characters (an ellipsis marks the cut), and a "$" from the data does not
// start math mode. Tables keep the full text.
std::string label(const std::string &text, std::size_t limit);

// The same, wrapped into at most `lines` lines of `width` characters; a pair
// label breaks before its " vs " first.
std::string wrapped(const std::string &text, std::size_t width, std::size_t lines);

// A number rounded for reading: "0.812" ("12.3" for SMD/RSMD).
std::string rounded(metric_kind metric, double value);
std::string rounded(double value);

// A performance score for a chart, short whatever its size: "0.812",
// "345.6", "2,346", "47.6k", "4.76M".
std::string score_text(double value);

// Numbers of the axis written as `score_text` writes them, where they are
// large enough for matplotlib to fall back to an offset ("1e7").
void readable_ticks(py::handle axis, double largest);

// The default pass threshold of a fairness metric, as the dashboards propose
// it: 0.8 for the ratios, 0.68 for the odds ratio, 30 for SMD and RSMD.
double default_metric_threshold(metric_kind metric);

// Where a metric's threshold line lies, and what it means, with the threshold
// as the user gave it: "AIR below 0.8 fails", "SMD below −30 fails
// (threshold 30)" when higher predictions are favourable, "SMD above 30
// fails" when lower ones are.
double threshold_line(metric_kind metric, double metric_threshold, const favourable_setting &fav);
std::string threshold_text(metric_kind metric, double metric_threshold, const favourable_setting &fav);

// The heading's second line: what counts as favourable and what the
// threshold line means; two lines where one would not fit.
std::vector<std::string> setting_lines(const chart_figure &chart, metric_kind metric, double metric_threshold,
                                       const favourable_setting &fav, const std::string &threshold = {});

// What counts as favourable, for a chart's heading: "favourable: Prediction
// ≥ 0.5"; SMD and RSMD do not depend on the threshold, so for them
// "favourable: higher predictions". `threshold` replaces the number (the
// threshold grid varies it).
std::string favourable_text(metric_kind metric, const favourable_setting &fav, const std::string &threshold = {});

// The label of a group pair: "protected vs reference", the attribute first
// for a weighted pair ("attribute: protected vs reference").
std::string pair_label(const group_pair &pair);

// The labels of the group pairs for charts and tables, numbered when two
// pairs would read alike.
std::vector<std::string> pair_labels(const std::vector<group_pair> &pairs);

inline constexpr const char *fail_colour = "#c0392b";
inline constexpr const char *note_colour = "#555555";
const char *pair_colour(std::size_t index);

// A value written at the end of its bar, a little off the bar's edge, on a
// white ground so that a line behind it does not strike it through; a
// negative value with the minus sign of the axis ticks.
// `upright` bars grow along y; `turned` writes the text along the bar.
void value_label(py::handle axes, double position, double value, const std::string &text, bool upright, bool turned,
                 const char *colour);

// Widens the value axis (x when `along_x`, else y) of each of `axes` until
// every text drawn in them (value labels, "not defined" notes) lies inside
// the frame: how much room a label needs is known only once the chart is laid
// out at its final size. Axes that share their value axis get the widest
// limits any of them needs.
void keep_texts_inside(const chart_figure &chart, const std::vector<py::object> &axes, bool along_x);

// Makes the picture as tall as it takes for `axes` to be `pixels` high, up to
// the largest height; false when that bound leaves it lower.
bool fit_axes_height(const chart_figure &chart, py::handle axes, double pixels);

// How a "not defined" result is marked in the place of its bar: in words, in
// words written upwards, or, where bars are too narrow for words, by a cross
// that the legend explains (`not_defined_handle`).
enum class mark_style { words, upward_words, cross };

// The mark sits at the foot of the axes for upright bars (so it never
// crosses the frame), at 0 for lying ones.
void not_defined_mark(py::handle axes, double position, bool upright, mark_style style);

// The legend under the chart, in as many columns as its widest entry allows.
void legend_below(const chart_figure &chart, py::handle handles);

// Legend entries: a filled box, the dashed threshold line, a hatched box.
py::object series_handle(const char *colour, const std::string &text);
py::object threshold_handle(metric_kind metric, double metric_threshold, const favourable_setting &fav);
py::object failing_handle();
py::object not_defined_handle();

// Marks a bar as failing its threshold: hatched and edged in red.
void mark_failing(py::handle bars);

}  // namespace fairness_api::drawing
