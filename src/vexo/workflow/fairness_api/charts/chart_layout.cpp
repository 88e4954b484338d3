// Placing axes from measured texts, the tick labels an axis will write, and
// value labels fitted to their axis's scale.
#include "charts/chart_layout.hpp"

#include <algorithm>
#include <cmath>

#include "charts/chart_marks.hpp"
#include "charts/number_texts.hpp"

namespace fairness_api::drawing {

using namespace pybind11::literals;

double tick_room() { return pixels(3.5 + 3.5); }
double axis_label_pad() { return pixels(4.0); }
double title_pad() { return pixels(6.0); }

void put(const chart_figure &chart, py::handle axes, const axes_place &place) {
    const double width = chart.width_pixels(), height = chart.height_pixels();
    axes.attr("set_position")(py::make_tuple(place.left / width, place.bottom / height,
                                             std::max(place.width, 1.0) / width, std::max(place.height, 1.0) / height));
}

std::vector<tick_label> tick_labels(const chart_figure &chart, py::handle axis) {
    // As matplotlib does when it draws: every located tick is formatted (a
    // fixed formatter labels by position), then those outside the limits are
    // dropped.
    py::object locations = axis.attr("get_majorticklocs")();
    py::list texts = axis.attr("get_major_formatter")().attr("format_ticks")(locations);
    py::tuple view = axis.attr("get_view_interval")();
    const double a = view[0].cast<double>(), b = view[1].cast<double>();
    const double low = std::min(a, b), high = std::max(a, b), slack = (high - low) * 1e-9;
    std::vector<tick_label> labels;
    std::size_t k = 0;
    for (py::handle location : locations) {
        const double value = location.cast<double>();
        const std::string shown = k < py::len(texts) ? py::str(texts[k]).cast<std::string>() : std::string();
        ++k;
        if (value < low - slack || value > high + slack || shown.empty()) continue;
        labels.push_back({value, chart.measure(shown, tick_points)});
    }
    return labels;
}

double widest(const std::vector<tick_label> &labels) {
    double most = 0.0;
    for (const tick_label &l : labels) most = std::max(most, l.box.width);
    return most;
}

double tallest(const std::vector<tick_label> &labels) {
    double most = 0.0;
    for (const tick_label &l : labels) most = std::max(most, l.box.height);
    return most;
}

std::pair<double, double> overhang(const std::vector<tick_label> &labels, double low, double high,
                                   const axes_place &place) {
    double left = 0.0, right = 0.0;
    const double span = high - low != 0.0 ? high - low : 1.0;
    for (const tick_label &l : labels) {
        const double at = place.left + (l.value - low) / span * place.width;
        left = std::max(left, place.left - (at - l.box.width / 2.0));
        right = std::max(right, at + l.box.width / 2.0 - place.right());
    }
    return {left, right};
}

value_text value_text_for(const chart_figure &chart, py::handle axes, double position, double value,
                          const std::string &text, const char *colour, bool upright, bool turned) {
    value_text t;
    t.axes = py::reinterpret_borrow<py::object>(axes);
    t.position = position;
    t.value = value;
    t.text = text;
    t.colour = colour;
    t.upright = upright;
    t.turned = turned;
    const text_box box = chart.measure(with_minus_sign(text), small_points);
    t.length = upright && !turned ? box.height : box.width;
    return t;
}

value_text note_room(const chart_figure &chart, py::handle axes, const std::string &note) {
    value_text t;
    t.axes = py::reinterpret_borrow<py::object>(axes);
    t.length = chart.text_pixels(note, small_points);
    t.movable = false;
    return t;
}

std::pair<double, double> fit_value_axis(std::vector<value_text> &texts, double low, double high, double length,
                                         const std::vector<double> &lines) {
    const double ground = pixels(label_ground_pad * small_points);
    const double clear = 2.0;   // between a line and a label's ground
    const double inside = 3.0;  // between a label's ground and the frame
    const double usual = pixels(3.0);
    length = std::max(length, 1.0);
    // Sets the text's offset at a scale of `per_unit` pixels per unit of the
    // axis, and returns how far it reaches from its value, in pixels.
    auto place = [&](value_text &t, double per_unit) {
        if (!t.movable) return t.offset + t.length + inside;
        const double outward = t.value < 0 ? -1.0 : 1.0;
        std::vector<double> ahead;  // the lines beyond the bar's end, by distance
        for (double line : lines) {
            const double distance = outward * (line - t.value) * per_unit;
            if (distance > 0.0) ahead.push_back(distance);
        }
        std::sort(ahead.begin(), ahead.end());
        t.offset = usual;
        for (double distance : ahead)
            if (distance >= t.offset - ground - clear && distance <= t.offset + t.length + ground + clear)
                t.offset = distance + clear + ground;
        return t.offset + t.length + ground + inside;
    };
    // Room for the texts widens the limits, which shrinks the scale and asks
    // for a little more room: repeated until it settles, which takes a few
    // rounds unless the texts are longer than the axis.
    const double span = std::max(high - low, 1e-12);
    double lo = low, hi = high;
    for (int round = 0; round < 50; ++round) {
        const double per_unit = length / std::max(hi - lo, 1e-12);
        double next_lo = low, next_hi = high;
        for (value_text &t : texts) {
            const double reach = place(t, per_unit) / per_unit;
            if (t.value < 0)
                next_lo = std::min(next_lo, t.value - reach);
            else
                next_hi = std::max(next_hi, t.value + reach);
        }
        const bool settled = std::abs(next_lo - lo) + std::abs(next_hi - hi) <= 1e-9 * (next_hi - next_lo);
        lo = next_lo;
        hi = next_hi;
        if (settled || hi - lo > 100.0 * span) break;
    }
    const double per_unit = length / std::max(hi - lo, 1e-12);
    for (value_text &t : texts) place(t, per_unit);
    return {lo, hi};
}

void write_values(const std::vector<value_text> &texts) {
    for (const value_text &t : texts)
        if (t.movable)
            value_label(t.axes, t.position, t.value, t.text, t.upright, t.turned, t.colour,
                        t.offset * 72.0 / dots_per_inch);
}

}  // namespace fairness_api::drawing
