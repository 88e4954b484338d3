// A chart being drawn: a matplotlib figure of a bounded size, the sizes of
// its text, and measuring texts in it, so that the chart can be laid out by
// measure before it is drawn, once.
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
inline constexpr double smallest_height = 2.0;
inline constexpr double title_points = 12.0;
inline constexpr double panel_title_points = 11.0;
inline constexpr double axis_points = 10.5;
inline constexpr double tick_points = 10.0;
inline constexpr double small_points = 10.0;  // value labels, legends, notes

// Pixels kept clear at the picture's edges, and between two blocks of text
// (the heading and a title, tick labels and the legend).
inline constexpr double edge_pad = 6.0;
inline constexpr double block_gap = 8.0;

// Pixels of a length in points, and about the width of `characters`
// characters of text at that size (an average glyph of DejaVu Sans is a
// little over half an em wide).
double pixels(double points);
double text_width(std::size_t characters, double points);

// The white ground's margin around a value label, in ems.
inline constexpr double label_ground_pad = 0.15;

// The width and height in pixels of a text as drawn.
struct text_box {
    double width = 0.0;
    double height = 0.0;
};

// A chart being drawn: a figure of a bounded size that belongs to no pyplot
// registry, so nothing accumulates between calls, and that has no layout
// engine: each chart places its axes itself from measured texts. Until it is
// rendered, warnings (a glyph missing from a font) are kept out of the output
// area. `show` renders it as a PNG image and displays it.
class chart_figure {
public:
    chart_figure(double width_inches, double height_inches);
    chart_figure(const chart_figure &) = delete;
    chart_figure &operator=(const chart_figure &) = delete;
    ~chart_figure();

    py::handle get() const { return figure_; }
    double width_pixels() const { return width_ * dots_per_inch; }
    double height_pixels() const { return height_ * dots_per_inch; }
    // Makes the picture `pixels` high, within its bounds; false when a bound
    // leaves it other than asked.
    bool set_height_pixels(double pixels);

    // The width in pixels that one line of `text` takes at `points`.
    double text_pixels(const std::string &text, double points) const;
    // The box of a text of one or more lines at `points`, turned by `rotation` degrees.
    text_box measure(const std::string &text, double points, double rotation = 0.0) const;
    // The box of a text artist made already, as it will be drawn.
    text_box measure(py::handle artist) const;
    // The height of a legend of `rows` rows (`legend_below`'s: entries of one
    // line of ASCII at `small_points`), which depends on nothing else:
    // measured once per font and number of rows.
    double legend_height(py::handle legend, std::size_t rows) const;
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
    void heading(const std::vector<std::string> &lines);
    // The heading's height in pixels (0 without one); `place_heading` puts
    // it at the top edge once the picture's height is settled.
    double heading_height() const;
    void place_heading(double top_pixels) const;
    // Picks the fonts for the texts made so far; measures taken after this
    // use them. Called once every text from the data is made.
    void choose_fonts();
    void show();

private:
    struct line_metrics {
        double width = 0.0, height = 0.0, descent = 0.0;
    };
    // One line of text at `points`, as the renderer measures it.
    line_metrics line(const std::string &text, double points) const;
    py::object font(double points) const;
    py::object renderer() const;
    // Lets warnings through again, once; what that raises (an interrupt) goes
    // to the caller.
    void stop_keeping_warnings_out();

    py::object warnings_;
    py::object figure_;
    py::object heading_;
    py::list families_;  // empty: the default font covers every text
    std::string font_key_;  // the font the texts are measured in
    mutable py::object renderer_;
    double width_ = 0.0;
    double height_ = 0.0;
    bool fonts_chosen_ = false;
};

// The caller's figure size (width, height) in inches.
std::pair<double, double> size_in_inches(py::handle figsize);

}  // namespace fairness_api::drawing
