// The chart figure: its size, measuring texts in it, its heading, showing
// it, and fitting the axes to the texts drawn in them.
#include "charts/chart_figure.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "charts/chart_texts.hpp"
#include "charts/fonts.hpp"
#include "charts/output_area.hpp"
#include "common/errors.hpp"
#include "data/buffers.hpp"

namespace fairness_api::drawing {

using namespace pybind11::literals;

double pixels(double points) { return points * dots_per_inch / 72.0; }

double text_width(std::size_t characters, double points) {
    return static_cast<double>(characters) * 0.55 * pixels(points);
}

chart_figure::chart_figure(double width_inches, double height_inches) {
    py::module_ warnings = py::module_::import("warnings");
    warnings_ = warnings.attr("catch_warnings")();
    warnings_.attr("__enter__")();
    try {
        warnings.attr("simplefilter")("ignore");
        // However much the data asks for, the picture stays of an ordinary size.
        width_ = std::clamp(std::isfinite(width_inches) ? width_inches : chart_width, 3.0, largest_width);
        const double height = std::clamp(std::isfinite(height_inches) ? height_inches : 4.5, 2.0, largest_height);
        figure_ = py::module_::import("matplotlib.figure")
                      .attr("Figure")("figsize"_a = py::make_tuple(width_, height), "dpi"_a = dots_per_inch,
                                      "layout"_a = "constrained");
        py::module_::import("matplotlib.backends.backend_agg").attr("FigureCanvasAgg")(figure_);
    } catch (...) {
        warnings_.attr("__exit__")(py::none(), py::none(), py::none());
        throw;
    }
}

chart_figure::~chart_figure() {
    forget_noted_texts();
    try {
        if (figure_) figure_.attr("clear")();
        warnings_.attr("__exit__")(py::none(), py::none(), py::none());
    } catch (py::error_already_set &) {
        // nothing to tell the user: the chart is gone either way
    }
}

double chart_figure::text_pixels(const std::string &text, double points) const {
    py::object font = py::module_::import("matplotlib.font_manager").attr("FontProperties")("size"_a = points);
    py::object renderer = figure_.attr("canvas").attr("get_renderer")();
    return renderer.attr("get_text_width_height_descent")(text, font, "ismath"_a = false)[py::int_(0)].cast<double>();
}

double chart_figure::value_label_height() const {
    py::object font = py::module_::import("matplotlib.font_manager").attr("FontProperties")("size"_a = small_points);
    py::object renderer = figure_.attr("canvas").attr("get_renderer")();
    // A line of text is as high as "lp": the tallest ascent and the deepest descent.
    const double text = renderer.attr("get_text_width_height_descent")("lp", font, "ismath"_a = false)[py::int_(1)]
                            .cast<double>();
    return text + 2.0 * pixels(label_ground_pad * small_points);
}

std::string chart_figure::cut_to(const std::string &text, double points, double room) const {
    // Measured on a cut that surely overflows, then cut in proportion.
    const auto guess = static_cast<std::size_t>(std::max(room, 0.0) / text_width(1, points) * 1.5) + 2;
    std::string shown = flattened(text, guess);
    const double width = text_pixels(shown, points);
    if (width > room) {
        const auto characters = static_cast<double>(py::len(py::str(shown)));
        shown = flattened(shown, static_cast<std::size_t>(std::max(characters * room / width, 1.0)));
    }
    return shown;
}

std::string chart_figure::fitted(const std::string &text, double points, double room) const {
    const auto vs = text.rfind(" vs ");
    std::string shown;
    if (vs != std::string::npos && text_pixels(flattened(text, 400), points) > room) {
        // A pair keeps its reference group in sight: the cut falls in the
        // protected group's part.
        const std::string reference = cut_to(text.substr(vs), points, room * 0.45);
        shown = cut_to(text.substr(0, vs), points, room - text_pixels(reference, points)) + reference;
    } else {
        shown = cut_to(text, points, room);
    }
    const std::size_t everything = shown.size();  // already as short as it should be
    return label(shown, everything);
}

void chart_figure::heading(const std::vector<std::string> &lines) const {
    std::string text;
    for (const std::string &line : lines) {
        if (!text.empty()) text += '\n';
        text += fitted(line, title_points, width_pixels() - 20.0);
    }
    figure_.attr("suptitle")(text, "fontsize"_a = title_points);
}

void chart_figure::show() {
    py::object buffer = py::module_::import("io").attr("BytesIO")();
    const py::list families = covering_families();
    forget_noted_texts();
    if (py::len(families) > 0) {
        // Texts made so far get the fonts now; tick labels, made while
        // rendering, take them from the settings.
        give_fonts(figure_, families);
        vexo::with_context(py::module_::import("matplotlib").attr("rc_context")(py::dict("font.family"_a = families)),
                           [&] { figure_.attr("savefig")(buffer, "format"_a = "png", "dpi"_a = dots_per_inch); });
    } else {
        figure_.attr("savefig")(buffer, "format"_a = "png", "dpi"_a = dots_per_inch);
    }
    figure_.attr("clear")();
    show_png(buffer.attr("getvalue")());
}

std::pair<double, double> size_in_inches(py::handle figsize) {
    try {
        py::sequence size = py::reinterpret_borrow<py::sequence>(figsize);
        if (py::isinstance<py::sequence>(figsize) && !py::isinstance<py::str>(figsize) && py::len(size) == 2) {
            const std::optional<double> width = as_float(size[0]), height = as_float(size[1]);
            if (width && height) return {*width, *height};
        }
    } catch (py::error_already_set &error) {
        pass_interrupts(error);
    }
    throw py::value_error("figsize must be two numbers, the width and height in inches; got " +
                          repr_text(figsize));
}

void keep_texts_inside(const chart_figure &chart, const std::vector<py::object> &axes, bool along_x) {
    // Clear of the frame by a few pixels beyond a label's white ground.
    const double gap_px = pixels(label_ground_pad * small_points) + 3.0;
    const char *limits = along_x ? "get_xlim" : "get_ylim";
    const char *set_limits = along_x ? "set_xlim" : "set_ylim";
    // Each round widens by what overflows at the current scale and a little
    // more, since widening shrinks the scale; two or three rounds settle it.
    for (int round = 0; round < 6; ++round) {
        chart.get().attr("draw_without_rendering")();
        py::object renderer = chart.get().attr("canvas").attr("get_renderer")();
        std::vector<std::pair<double, double>> wanted;
        bool changed = false;
        for (const py::object &ax : axes) {
            py::object frame = ax.attr("get_window_extent")(renderer);
            const double frame_low = frame.attr(along_x ? "x0" : "y0").cast<double>();
            const double frame_high = frame.attr(along_x ? "x1" : "y1").cast<double>();
            double over_low = 0.0, over_high = 0.0;
            for (py::handle text : ax.attr("texts")) {
                if (!text.attr("get_visible")().cast<bool>()) continue;
                py::object extent = text.attr("get_window_extent")(renderer);
                over_low = std::max(over_low, frame_low + gap_px - extent.attr(along_x ? "x0" : "y0").cast<double>());
                over_high = std::max(over_high, extent.attr(along_x ? "x1" : "y1").cast<double>() - frame_high + gap_px);
            }
            py::tuple lim = ax.attr(limits)();
            const double low = lim[0].cast<double>(), high = lim[1].cast<double>();
            const double per_pixel = (high - low) / std::max(frame_high - frame_low, 1.0);
            const double widen_low = over_low > 0.5 ? over_low * per_pixel * 1.15 : 0.0;
            const double widen_high = over_high > 0.5 ? over_high * per_pixel * 1.15 : 0.0;
            wanted.emplace_back(low - widen_low, high + widen_high);
            changed = changed || widen_low > 0.0 || widen_high > 0.0;
        }
        if (!changed) return;
        // Axes that share their value axis take the widest wanted by any.
        for (std::size_t k = 0; k < axes.size(); ++k) {
            py::tuple lim = axes[k].attr(limits)();
            axes[k].attr(set_limits)(std::min(lim[0].cast<double>(), wanted[k].first),
                                     std::max(lim[1].cast<double>(), wanted[k].second));
        }
    }
}

bool fit_axes_height(const chart_figure &chart, py::handle axes, double pixels) {
    // The heading, the legend and the tick labels keep their pixels whatever
    // the picture's height, so one correction makes the axes as high as asked.
    py::handle figure = chart.get();
    figure.attr("draw_without_rendering")();
    const double shown = axes.attr("get_window_extent")().attr("height").cast<double>();
    const double wanted = figure.attr("get_figheight")().cast<double>() + (pixels - shown) / dots_per_inch;
    const double height = std::clamp(wanted, 2.0, largest_height);
    figure.attr("set_figheight")(height);
    return height >= wanted - 1.0 / dots_per_inch;
}

}  // namespace fairness_api::drawing
