// The chart figure: its size, measuring texts in it, its heading, its fonts
// and showing it.
#include "charts/chart_figure.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>
#include <unordered_map>

#include "charts/chart_texts.hpp"
#include "charts/fonts.hpp"
#include "charts/output_area.hpp"
#include "common/errors.hpp"
#include "common/python_values.hpp"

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
        height_ = std::clamp(std::isfinite(height_inches) ? height_inches : 4.5, smallest_height, largest_height);
        figure_ = py::module_::import("matplotlib.figure")
                      .attr("Figure")("figsize"_a = py::make_tuple(width_, height_), "dpi"_a = dots_per_inch);
        py::module_::import("matplotlib.backends.backend_agg").attr("FigureCanvasAgg")(figure_);
        py::module_ fonts = py::module_::import("matplotlib.font_manager");
        font_key_ = fonts.attr("findfont")(fonts.attr("FontProperties")()).cast<std::string>();
    } catch (...) {
        warnings_.attr("__exit__")(py::none(), py::none(), py::none());
        throw;
    }
}

chart_figure::~chart_figure() {
    forget_noted_texts();
    if (!warnings_) return;
    // Left open only by an error leaving the chart before `show`: that error
    // is the one raised. An interrupt with nothing else leaving is raised at
    // Python's next check.
    try {
        stop_keeping_warnings_out();
    } catch (py::error_already_set &error) {
        if (!error.matches(PyExc_Exception) && std::uncaught_exceptions() == 0) error.restore();
    }
}

void chart_figure::stop_keeping_warnings_out() {
    const py::object warnings = std::move(warnings_);
    warnings.attr("__exit__")(py::none(), py::none(), py::none());
}

bool chart_figure::set_height_pixels(double pixels) {
    const double wanted = pixels / dots_per_inch;
    height_ = std::clamp(std::isfinite(wanted) ? wanted : height_, smallest_height, largest_height);
    figure_.attr("set_figheight")(height_);
    return std::abs(height_ - wanted) < 0.5 / dots_per_inch;
}

py::object chart_figure::font(double points) const {
    py::object properties = py::module_::import("matplotlib.font_manager").attr("FontProperties");
    if (py::len(families_) > 0) return properties("family"_a = families_, "size"_a = points);
    return properties("size"_a = points);
}

py::object chart_figure::renderer() const {
    // Measuring needs a renderer of the figure's resolution only, so the first
    // one serves every measure, whatever the picture's final height.
    if (!renderer_) renderer_ = figure_.attr("canvas").attr("get_renderer")();
    return renderer_;
}

chart_figure::line_metrics chart_figure::line(const std::string &text, double points) const {
    // The same texts come up in chart after chart (tick labels, metric
    // names), and FreeType's measuring is the dearest part of laying a chart
    // out: the metrics are kept by font, size and text.
    static std::unordered_map<std::string, line_metrics> known;
    std::string key = font_key_;
    key += '\x1f';
    key += std::to_string(points);
    key += '\x1f';
    key += text;
    if (const auto found = known.find(key); found != known.end()) return found->second;
    py::tuple measured = renderer().attr("get_text_width_height_descent")(text, font(points), "ismath"_a = false);
    const line_metrics metrics{measured[0].cast<double>(), measured[1].cast<double>(), measured[2].cast<double>()};
    if (known.size() > 20000) known.clear();  // texts from the data: held to a bounded number
    known.emplace(std::move(key), metrics);
    return metrics;
}

double chart_figure::text_pixels(const std::string &text, double points) const { return line(text, points).width; }

text_box chart_figure::measure(const std::string &text, double points, double rotation) const {
    if (rotation != 0.0) {
        py::object artist = py::module_::import("matplotlib.text")
                                .attr("Text")(0, 0, text, "fontproperties"_a = font(points), "rotation"_a = rotation);
        artist.attr("set_figure")(figure_);
        py::object box = artist.attr("get_window_extent")(renderer());
        return {box.attr("width").cast<double>(), box.attr("height").cast<double>()};
    }
    // Lines stacked as matplotlib's Text stacks them: each at least as high
    // as "lp", 1.2 lines apart; an escaped "$" is drawn as "$".
    const line_metrics lp = line("lp", points);
    const double spacing = (lp.height - lp.descent) * 1.2;
    text_box box;
    double y = 0.0, descent = 0.0;
    std::size_t start = 0, index = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::string shown = text.substr(start, end - start);
        for (std::size_t at = shown.find("\\$"); at != std::string::npos; at = shown.find("\\$", at))
            shown.erase(at, 1);
        const line_metrics m = shown.empty() ? line_metrics{} : line(shown, points);
        const double height = std::max(m.height, lp.height);
        descent = std::max(m.descent, lp.descent);
        box.width = std::max(box.width, m.width);
        y = index == 0 ? -(height - descent) : y - std::max(spacing, (height - descent) * 1.2);
        y -= descent;
        ++index;
        start = end + 1;
    }
    box.height = -y;
    return box;
}

text_box chart_figure::measure(py::handle artist) const {
    if (py::isinstance(artist, py::module_::import("matplotlib.text").attr("Text"))) {
        const double rotation = artist.attr("get_rotation")().cast<double>();
        if (rotation == 0.0 || rotation == 90.0) {
            const text_box box =
                measure(artist.attr("get_text")().cast<std::string>(), artist.attr("get_fontsize")().cast<double>());
            return rotation == 0.0 ? box : text_box{box.height, box.width};
        }
    }
    py::object box = artist.attr("get_window_extent")(renderer());
    return {box.attr("width").cast<double>(), box.attr("height").cast<double>()};
}

double chart_figure::legend_height(py::handle legend, std::size_t rows) const {
    static std::unordered_map<std::string, double> known;
    const std::string key = font_key_ + '\x1f' + std::to_string(rows);
    if (const auto found = known.find(key); found != known.end()) return found->second;
    const double height = measure(legend).height;
    if (known.size() > 1000) known.clear();
    known.emplace(key, height);
    return height;
}

double chart_figure::value_label_height() const {
    // A line of text is as high as "lp": the tallest ascent and the deepest descent.
    return line("lp", small_points).height + 2.0 * pixels(label_ground_pad * small_points);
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

void chart_figure::heading(const std::vector<std::string> &lines) {
    std::string text;
    for (const std::string &line : lines) {
        if (!text.empty()) text += '\n';
        text += fitted(line, title_points, width_pixels() - 20.0);
    }
    heading_ = figure_.attr("suptitle")(text, "fontsize"_a = title_points, "va"_a = "top");
}

double chart_figure::heading_height() const { return heading_ ? measure(heading_).height : 0.0; }

void chart_figure::place_heading(double top_pixels) const {
    if (heading_) heading_.attr("set_y")(1.0 - top_pixels / height_pixels());
}

void chart_figure::choose_fonts() {
    families_ = covering_families();
    if (py::len(families_) > 0) font_key_ = vexo::repr_text(families_);
    forget_noted_texts();
    // Texts made so far get the fonts now; tick labels, made while
    // rendering, take them from the settings (`show`).
    if (py::len(families_) > 0) give_fonts(figure_, families_);
    fonts_chosen_ = true;
}

void chart_figure::show() {
    if (!fonts_chosen_) choose_fonts();
    py::object buffer = py::module_::import("io").attr("BytesIO")();
    // A chart's picture is mostly flat colour: zlib's level 3 packs it as
    // small as the default level 6 does, in two thirds of the time.
    auto save = [&] {
        figure_.attr("savefig")(buffer, "format"_a = "png", "dpi"_a = dots_per_inch,
                                "pil_kwargs"_a = py::dict("compress_level"_a = 3));
    };
    if (py::len(families_) > 0)
        vexo::with_context(py::module_::import("matplotlib").attr("rc_context")(py::dict("font.family"_a = families_)),
                           save);
    else
        save();
    stop_keeping_warnings_out();
    show_png(buffer.attr("getvalue")());
}

std::pair<double, double> size_in_inches(py::handle figsize) {
    try {
        py::sequence size = py::reinterpret_borrow<py::sequence>(figsize);
        if (py::isinstance<py::sequence>(figsize) && !py::isinstance<py::str>(figsize) && py::len(size) == 2) {
            const std::optional<double> width = vexo::as_float(size[0]), height = vexo::as_float(size[1]);
            if (width && height) return {*width, *height};
        }
    } catch (py::error_already_set &error) {
        vexo::pass_interrupts(error);
    }
    throw py::value_error("figsize must be two numbers, the width and height in inches; got " +
                          vexo::repr_text(figsize));
}

}  // namespace fairness_api::drawing
