// A chart being drawn: a matplotlib figure of a bounded size, the sizes of
// its text, measuring texts in it, and laying it out so that every text
// stays inside.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace fairness_api::drawing {

namespace py = pybind11;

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

// The white ground's margin around a value label, in ems.
inline constexpr double label_ground_pad = 0.15;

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

// Widens the value axis (x when `along_x`, else y) of each of `axes` until
// every text drawn in them (value labels, "not defined" notes) lies inside
// the frame: how much room a label needs is known only once the chart is laid
// out at its final size. Axes that share their value axis get the widest
// limits any of them needs.
void keep_texts_inside(const chart_figure &chart, const std::vector<py::object> &axes, bool along_x);

// Makes the picture as tall as it takes for `axes` to be `pixels` high, up to
// the largest height; false when that bound leaves it lower.
bool fit_axes_height(const chart_figure &chart, py::handle axes, double pixels);

}  // namespace fairness_api::drawing
