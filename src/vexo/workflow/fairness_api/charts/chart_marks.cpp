// Value labels, marks and legend entries shared by every chart.
#include "charts/chart_marks.hpp"

#include <algorithm>
#include <iterator>

#include "charts/number_texts.hpp"
#include "charts/setting_texts.hpp"

namespace fairness_api::drawing {

using namespace pybind11::literals;

namespace {

// Colours for series, taken in turn by `pair_colour`; an index past the end wraps around, so index
// 7 gets the second colour (7 % 6 = 1).
const char *const colours[] = {"#2a6f97", "#e0a030", "#4d9078", "#8e6c8a", "#5b5f97", "#b8b42d"};

// The padding is `label_ground_pad` in font-size units, the same ground that `fit_value_axis`
// leaves room for around each label.
py::object white_ground() {
    return py::dict("boxstyle"_a = "square,pad=" + std::to_string(label_ground_pad), "facecolor"_a = "white",
                    "edgecolor"_a = "none");
}

}  // namespace

const char *pair_colour(std::size_t index) { return colours[index % std::size(colours)]; }

void value_label(py::handle axes, double position, double value, const std::string &text, bool upright, bool turned,
                 const char *colour, double offset_points) {
    // For a negative value both the offset and the anchored side flip, so the text always extends
    // away from the bar's end: an upright bar at -2 gets va "top" and a downward shift.
    const bool negative = value < 0;
    const double offset = negative ? -offset_points : offset_points;
    // Lying bars have their value along x, so the data point's coordinates swap.
    const py::tuple xy = upright ? py::tuple(py::make_tuple(position, value)) : py::tuple(py::make_tuple(value, position));
    const py::tuple shift = upright ? py::tuple(py::make_tuple(0.0, offset)) : py::tuple(py::make_tuple(offset, 0.0));
    const char *along = negative ? (upright ? "top" : "right") : (upright ? "bottom" : "left");
    // Clipping is off so a label past the data limits is still drawn; `fit_value_axis` widens the
    // limits so it normally stays inside the frame.
    axes.attr("annotate")(with_minus_sign(text), "xy"_a = xy, "xytext"_a = shift, "textcoords"_a = "offset points",
                          "ha"_a = upright ? "center" : along, "va"_a = upright ? along : "center",
                          "rotation"_a = turned ? 90 : 0, "fontsize"_a = small_points, "color"_a = colour,
                          "bbox"_a = white_ground(), "zorder"_a = 4, "annotation_clip"_a = false);
}

void not_defined_mark(py::handle axes, double position, bool upright, mark_style style) {
    if (upright) {
        // x in data units, y as a fraction of the axes' height, so the mark sits just above the
        // frame's foot whatever the y limits are.
        py::object place = py::module_::import("matplotlib.transforms")
                               .attr("blended_transform_factory")(axes.attr("transData"), axes.attr("transAxes"));
        if (style == mark_style::cross)
            axes.attr("plot")(py::make_tuple(position), py::make_tuple(0.02), "transform"_a = place,
                              "marker"_a = "x", "markersize"_a = 4, "linestyle"_a = "none", "color"_a = note_colour,
                              "clip_on"_a = false, "zorder"_a = 4);
        else
            axes.attr("text")(position, 0.03, "not defined", "transform"_a = place, "ha"_a = "center",
                              "va"_a = "bottom", "rotation"_a = style == mark_style::upward_words ? 90 : 0,
                              "fontsize"_a = small_points, "fontstyle"_a = "italic", "color"_a = note_colour,
                              "bbox"_a = white_ground(), "zorder"_a = 4);
    } else {
        // The leading space keeps the words off the zero line.
        axes.attr("text")(0, position, " not defined", "ha"_a = "left", "va"_a = "center", "fontsize"_a = small_points,
                          "fontstyle"_a = "italic", "color"_a = note_colour, "zorder"_a = 4);
    }
}

void mark_failing(py::handle bars, const std::vector<bool> &failing) {
    // Bars are matched to `failing` by position; bars beyond its size stay unmarked.
    std::size_t k = 0;
    for (py::handle bar : bars) {
        if (k < failing.size() && failing[k]) {
            bar.attr("set_hatch")("//");
            bar.attr("set_edgecolor")(fail_colour);
            bar.attr("set_linewidth")(1.5);
        }
        ++k;
    }
}

chart_legend legend_below(const chart_figure &chart, py::handle handles) {
    // Starting at 1 keeps an entry's width positive even with no handles.
    double widest = 1.0;
    bool ascii = true;
    for (py::handle handle : handles) {
        const std::string text = handle.attr("get_label")().cast<std::string>();
        widest = std::max(widest, chart.text_pixels(text, small_points));
        // A text counts as ASCII only if every byte is below 0x80.
        ascii = ascii && std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    }
    // An entry is its key (2 em), the gap to its text (0.8 em), the text and
    // the gap to the next column (2 em).
    const double em = pixels(small_points);
    const double entry = widest + 4.8 * em;
    // The picture's width less a 20-pixel margin, plus one column gap that the last column does
    // not need. With width 800, em 10 and widest 100: entry 148, (800 - 20 + 20) / 148 = 5.4, so 5
    // columns.
    const auto fitting = static_cast<std::size_t>(std::max(1.0, (chart.width_pixels() - 20.0 + 2.0 * em) / entry));
    // At least one entry, so `columns` is at least 1 and the row division below never divides by
    // zero.
    const std::size_t entries = std::max<std::size_t>(py::len(handles), 1);
    const std::size_t columns = std::min<std::size_t>(fitting, entries);
    // Rows are rounded up: 7 entries in 3 columns give 3 rows.
    return {chart.get().attr("legend")("handles"_a = handles, "fontsize"_a = small_points, "loc"_a = "lower center",
                                       "ncols"_a = columns, "frameon"_a = false, "borderaxespad"_a = 0),
            (entries + columns - 1) / columns, ascii};
}

void place_legend(const chart_figure &chart, const chart_legend &legend) {
    // The anchor's height is a fraction of the picture's height, so this must run once that height
    // is final, or the legend drifts off the bottom edge.
    legend.legend.attr("set_bbox_to_anchor")(py::make_tuple(0.5, edge_pad / chart.height_pixels()));
}

py::object series_handle(const char *colour, const std::string &text) {
    return py::module_::import("matplotlib.patches").attr("Patch")("facecolor"_a = colour, "label"_a = text);
}

py::object threshold_handle(metric_kind metric, double metric_threshold, const favourable_setting &fav) {
    // A line with no data, drawn only as its legend key.
    return py::module_::import("matplotlib.lines")
        .attr("Line2D")(py::list(), py::list(), "color"_a = fail_colour, "linestyle"_a = "--",
                        "label"_a = threshold_text(metric, metric_threshold, fav));
}

py::object failing_handle() {
    return py::module_::import("matplotlib.patches")
        .attr("Patch")("facecolor"_a = "white", "edgecolor"_a = fail_colour, "hatch"_a = "//",
                       "label"_a = "fails the threshold");
}

py::object not_defined_handle() {
    return py::module_::import("matplotlib.lines")
        .attr("Line2D")(py::list(), py::list(), "marker"_a = "x", "markersize"_a = 4, "linestyle"_a = "none",
                        "color"_a = note_colour, "label"_a = "not defined");
}

}  // namespace fairness_api::drawing
