// What the charts draw beside their bars and lines: colours, value labels,
// "not defined" marks, failing bars, and the legend under the chart with its
// entries.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <string>
#include <vector>

#include "charts/chart_figure.hpp"
#include "compute/metrics.hpp"
#include "data/favourable.hpp"

namespace fairness_api::drawing {

namespace py = pybind11;

inline constexpr const char *fail_colour = "#c0392b";
inline constexpr const char *note_colour = "#555555";
const char *pair_colour(std::size_t index);

// A value written `offset_points` off the end of its bar (`value_text`
// chooses the offset), on a white ground; a negative value with the minus
// sign of the axis ticks. `upright` bars grow along y; `turned` writes the
// text along the bar.
void value_label(py::handle axes, double position, double value, const std::string &text, bool upright, bool turned,
                 const char *colour, double offset_points);

// How a "not defined" result is marked in the place of its bar: in words, in
// words written upwards, or, where bars are too narrow for words, by a cross
// that the legend explains (`not_defined_handle`).
enum class mark_style { words, upward_words, cross };

// The mark sits at the foot of the axes for upright bars (so it never
// crosses the frame), at 0 for lying ones.
void not_defined_mark(py::handle axes, double position, bool upright, mark_style style);

// Marks the bars (of one `bar` call) that fail their threshold, as
// `failing` tells by position: hatched and edged in red.
void mark_failing(py::handle bars, const std::vector<bool> &failing);

// The legend under the chart, in as many columns as its widest entry allows;
// `place_legend` sets it at the bottom edge once the picture's height is
// settled.
struct chart_legend {
    py::object legend;
    std::size_t rows = 0;
    bool ascii = true;  // every entry in ASCII: no glyph taller than the font's own
    double height(const chart_figure &chart) const {
        return ascii ? chart.legend_height(legend, rows) : chart.measure(legend).height;
    }
};
chart_legend legend_below(const chart_figure &chart, py::handle handles);
void place_legend(const chart_figure &chart, const chart_legend &legend);

// Legend entries: a filled box, the dashed threshold line, a hatched box.
py::object series_handle(const char *colour, const std::string &text);
py::object threshold_handle(metric_kind metric, double metric_threshold, const favourable_setting &fav);
py::object failing_handle();
py::object not_defined_handle();

}  // namespace fairness_api::drawing
