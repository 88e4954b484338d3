// Laying a chart out by measure: where its axes go so that the texts around
// them fit, and where each value is written so that it stays inside its axes
// and clear of the lines drawn across them. Everything is computed from
// measured texts and the axes' scale; the chart is drawn once, when shown.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <utility>
#include <vector>

#include "charts/chart_figure.hpp"

namespace fairness_api::drawing {

namespace py = pybind11;

// matplotlib's own distances, in pixels: from an axes' frame to its tick
// labels (the tick and its gap), from the tick labels to the axis label, and
// from the frame to the axes' title.
double tick_room();
double axis_label_pad();
double title_pad();

// An axes' place in the picture, in pixels from its bottom left corner.
struct axes_place {
    double left = 0.0, bottom = 0.0, width = 0.0, height = 0.0;
    double right() const { return left + width; }
    double top() const { return bottom + height; }
};
void put(const chart_figure &chart, py::handle axes, const axes_place &place);

// A tick label the axis will write: its value and its box.
struct tick_label {
    double value = 0.0;
    text_box box;
};

// The tick labels an axis writes over its current limits, once its axes
// holds the place it will be drawn in (the number of ticks follows the
// axis's length).
std::vector<tick_label> tick_labels(const chart_figure &chart, py::handle axis);
double widest(const std::vector<tick_label> &labels);
double tallest(const std::vector<tick_label> &labels);

// How far the labels of a horizontal axis reach past its axes' left and right
// edges, in pixels (0 where they stay within), with the axis's limits `low`,
// `high` over `place`.
std::pair<double, double> overhang(const std::vector<tick_label> &labels, double low, double high,
                                   const axes_place &place);

// A value written at the end of its bar, placed once its axis's scale is
// known: a little off the bar's end, or past a line that would cross it.
struct value_text {
    py::object axes;
    double position = 0.0;  // the bar's place across the value axis
    double value = 0.0;
    std::string text;
    const char *colour = "#222222";
    bool upright = true;   // bars grow along y
    bool turned = false;   // written along a narrow bar
    double length = 0.0;   // pixels the text takes along the value axis
    double offset = 0.0;   // pixels from the bar's end to the text, set by `fit_value_axis`
    bool movable = true;   // false: a note already drawn, of which only the room counts
};

// The value label of a bar, measured.
value_text value_text_for(const chart_figure &chart, py::handle axes, double position, double value,
                          const std::string &text, const char *colour, bool upright, bool turned);

// The room a note already drawn at 0 takes along a lying bar's axis.
value_text note_room(const chart_figure &chart, py::handle axes, const std::string &note);

// The limits of a value axis `length` pixels long that hold [`low`, `high`]
// and every text in `texts`, whose offsets it sets so that none is crossed by
// a line at a value in `lines`.
std::pair<double, double> fit_value_axis(std::vector<value_text> &texts, double low, double high, double length,
                                         const std::vector<double> &lines);

// Writes the value labels at their offsets.
void write_values(const std::vector<value_text> &texts);

}  // namespace fairness_api::drawing
