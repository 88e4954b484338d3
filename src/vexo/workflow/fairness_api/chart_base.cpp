// Figures, tables, labels and colours shared by every chart of the service.
#include "chart_base.hpp"

#include <pybind11/gil_safe_call_once.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>

#include "common/errors.hpp"
#include "common/fairness_metrics.hpp"
#include "common/tables.hpp"

namespace fairness_api::drawing {

using namespace pybind11::literals;

namespace {

py::object display_name(const char *name) { return py::module_::import("IPython.display").attr(name); }

// The axis ticks write a negative number with the minus sign; so do the
// labels beside them.
std::string with_minus_sign(std::string text) {
    if (!text.empty() && text[0] == '-') text.replace(0, 1, "\u2212");
    return text;
}

// Three significant digits, trailing zeros kept ("5.60", "37.6", "100").
std::string three_digits(double value) {
    std::string text = format("{:#.3g}", value);
    if (text.ends_with('.')) text.pop_back();
    return text;
}

const char *const colours[] = {"#2a6f97", "#e0a030", "#4d9078", "#8e6c8a", "#5b5f97", "#b8b42d"};

bool standardized(metric_kind metric) { return metric == metric_kind::smd || metric == metric_kind::rsmd; }

// Texts of the chart being drawn that hold characters beyond ASCII, noted by
// `label` (every text from the data passes through it), so that `show` can
// look for fonts that cover them.
std::vector<std::string> &uncommon_texts() {
    static std::vector<std::string> texts;
    return texts;
}

// Which characters each font file has, read once per file.
py::dict &coverage_cache() {
    PYBIND11_CONSTINIT static py::gil_safe_call_once_and_store<py::dict> storage;
    return storage.call_once_and_store_result([] { return py::dict(); }).get_stored();
}

py::object coverage(const std::string &file) {
    py::dict &cache = coverage_cache();
    py::str key(file);
    if (!cache.contains(key)) {
        py::object characters = py::set();
        try {
            characters = py::set(py::module_::import("matplotlib.ft2font").attr("FT2Font")(file).attr("get_charmap")());
        } catch (py::error_already_set &) {
            // a font file matplotlib cannot read covers nothing
        }
        cache[key] = characters;
    }
    return cache[key];
}

// The font families to draw the noted texts with: the default one first, then
// installed families that cover characters it lacks (matplotlib falls back
// along the list glyph by glyph). Empty when the default covers everything.
py::list covering_families() {
    py::list families;
    py::module_ fonts = py::module_::import("matplotlib.font_manager");
    const std::string default_file = fonts.attr("findfont")(fonts.attr("FontProperties")()).cast<std::string>();
    py::object covered = coverage(default_file);
    py::set missing;
    for (const std::string &text : uncommon_texts())
        for (py::handle character : py::str(text)) {
            py::int_ code = py::module_::import("builtins").attr("ord")(character);
            if (!covered.attr("__contains__")(code).cast<bool>()) missing.add(code);
        }
    if (missing.empty()) return families;

    // The regular face of each family: text is drawn upright at normal
    // weight, and a family without such a face would make matplotlib log
    // the substitute it picks.
    std::map<std::string, std::string> faces;
    for (py::handle entry : fonts.attr("fontManager").attr("ttflist")) {
        const std::string name = entry.attr("name").cast<std::string>();
        // "Last Resort" draws a placeholder for every character: it covers nothing.
        if (name.rfind("Last Resort", 0) == 0) continue;
        const bool regular = py::str(entry.attr("style")).cast<std::string>() == "normal" &&
                             py::str(entry.attr("stretch")).cast<std::string>() == "normal" &&
                             (py::str(entry.attr("weight")).cast<std::string>() == "400" ||
                              py::str(entry.attr("weight")).cast<std::string>() == "normal");
        if (regular && !faces.count(name)) faces[name] = entry.attr("fname").cast<std::string>();
    }
    std::map<std::string, py::object> candidates;  // family -> the characters it covers
    for (const auto &[name, file] : faces)
        if (file != default_file) candidates[name] = coverage(file);
    families.append(py::module_::import("matplotlib.ft2font").attr("FT2Font")(default_file).attr("family_name"));
    // Greedy: the family covering most of what is still missing, until no
    // family covers any more of it.
    while (!missing.empty()) {
        std::string best;
        py::object best_covers = py::set();
        for (const auto &[name, characters] : candidates) {
            py::object covers = missing.attr("intersection")(characters);
            if (py::len(covers) > py::len(best_covers)) {
                best = name;
                best_covers = covers;
            }
        }
        if (best.empty()) break;
        families.append(best);
        missing.attr("difference_update")(best_covers);
        candidates.erase(best);
    }
    if (py::len(families) == 1) families = py::list();
    return families;
}

void give_fonts(py::handle figure, const py::list &families) {
    py::object text_class = py::module_::import("matplotlib.text").attr("Text");
    for (py::handle text : figure.attr("findobj")(text_class)) text.attr("set_fontfamily")(families);
}

// The data's "$" would start math mode.
std::string escape_math(const std::string &text) {
    std::string out;
    for (char c : text) {
        if (c == '$') out += '\\';
        out += c;
    }
    return out;
}

// Line breaks and tabs as spaces, and at most `limit` characters (counted as
// Unicode code points, cut at a code point's start) with an ellipsis.
std::string flattened(const std::string &text, std::size_t limit) {
    std::string out;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const bool starts_character = (byte & 0xC0) != 0x80;
        if (starts_character && ++characters > limit) {
            // Replace the last kept character by the ellipsis.
            std::size_t cut = out.size();
            while (cut > 0 && (static_cast<unsigned char>(out[cut - 1]) & 0xC0) == 0x80) --cut;
            out.erase(cut > 0 ? cut - 1 : 0);
            while (!out.empty() && out.back() == ' ') out.pop_back();
            return out + "\u2026";
        }
        out += (text[i] == '\n' || text[i] == '\r' || text[i] == '\t') ? ' ' : text[i];
    }
    return out;
}

// Marks a place where a word may be broken across lines: textwrap takes it
// for whitespace, so it breaks there, and it is removed from the lines after.
constexpr char soft_break = '\v';

std::size_t code_points(const std::string &text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// A word too long for a line breaks before a comparison or an opening
// bracket, or after a colon, slash, underscore or comma ("60.0<=age" /
// "<85.0"), rather than anywhere. The marks are ASCII, so inserting them
// never splits a UTF-8 sequence.
std::string with_breaks(const std::string &text, std::size_t width) {
    std::string out;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(' ', start), text.size());
        const std::string word = text.substr(start, end - start);
        if (code_points(word) <= width) {
            out += word;
        } else {
            for (std::size_t i = 0; i < word.size(); ++i) {
                const char c = word[i];
                if (i > 0 && (c == '<' || c == '>' || c == '(' || c == '[') && out.back() != soft_break) out += soft_break;
                out += c;
                if (i + 1 < word.size() && (c == ':' || c == '/' || c == '_' || c == ',')) out += soft_break;
            }
        }
        if (end < text.size()) out += ' ';
        start = end + 1;
    }
    return out;
}

void note_uncommon(const std::string &text) {
    if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        uncommon_texts().push_back(text);
}

// The white ground's margin around a value label, in ems.
constexpr double label_ground_pad = 0.15;

py::object white_ground() {
    return py::dict("boxstyle"_a = "square,pad=" + std::to_string(label_ground_pad), "facecolor"_a = "white",
                    "edgecolor"_a = "none");
}

}  // namespace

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
    uncommon_texts().clear();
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
    for (const std::string &line : lines) text += (text.empty() ? "" : "\n") + fitted(line, title_points, width_pixels() - 20.0);
    figure_.attr("suptitle")(text, "fontsize"_a = title_points);
}

void chart_figure::show() {
    py::object buffer = py::module_::import("io").attr("BytesIO")();
    const py::list families = covering_families();
    uncommon_texts().clear();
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
    display_name("display")(display_name("Image")("data"_a = buffer.attr("getvalue")(), "format"_a = "png"));
}

std::pair<double, double> size_in_inches(py::handle figsize) {
    try {
        py::sequence size = py::reinterpret_borrow<py::sequence>(figsize);
        if (py::isinstance<py::sequence>(figsize) && !py::isinstance<py::str>(figsize) && py::len(size) == 2)
            return {py::float_(size[0]).cast<double>(), py::float_(size[1]).cast<double>()};
    } catch (py::error_already_set &) {
    }
    throw py::value_error("figsize must be two numbers, the width and height in inches; got " +
                          py::repr(figsize).cast<std::string>());
}

void show_table(py::handle frame, const std::string &caption) {
    display_name("display")(vexo::styled_table(frame, caption));
}

void show_text(const std::string &text) { py::print(text); }

std::string label(const std::string &text, std::size_t limit) {
    std::string out = flattened(text, limit);
    note_uncommon(out);
    return escape_math(out);
}

std::string wrapped(const std::string &text, std::size_t width, std::size_t lines) {
    width = std::max<std::size_t>(width, 4);
    lines = std::max<std::size_t>(lines, 1);
    py::object wrap = py::module_::import("textwrap").attr("wrap");
    auto wrap_part = [&](const std::string &part, std::size_t max_lines) {
        // Cut first: wrapping a text of 100,000 characters to show three
        // lines of it would be wasted work.
        const std::string flat = flattened(part, width * max_lines + 1);
        note_uncommon(flat);
        py::list all;
        for (py::handle line : wrap(with_breaks(flat, width), "width"_a = width, "break_on_hyphens"_a = false,
                                    "replace_whitespace"_a = false))
            all.append(line.attr("replace")(std::string(1, soft_break), ""));
        if (py::len(all) <= max_lines) return all;
        py::list kept;
        for (std::size_t k = 0; k < max_lines; ++k) kept.append(all[k]);
        // The cut is marked at the end of the last line kept.
        const std::string last = flattened(py::str(kept[max_lines - 1]).cast<std::string>(), width - 1);
        kept[max_lines - 1] = py::str(last.ends_with("\u2026") ? last : last + "\u2026");
        return kept;
    };
    py::list parts;
    const auto vs = text.rfind(" vs ");
    if (vs != std::string::npos && lines >= 2) {
        // The reference group takes what it needs of the lines, starting
        // "vs " on its first, or after a line "vs" of its own where the first
        // is too long for it; the protected group the rest.
        py::list reference = wrap_part(text.substr(vs + 4), lines - 1);
        if (py::len(reference) > 0) {
            if (py::len(reference[0]) + 3 <= width || py::len(reference) + 2 > lines)
                reference[0] = py::str("vs ") + reference[0];
            else
                reference.insert(0, py::str("vs"));
        }
        for (py::handle line : wrap_part(text.substr(0, vs), lines - py::len(reference))) parts.append(line);
        for (py::handle line : reference) parts.append(line);
    } else {
        parts = wrap_part(text, lines);
    }
    return escape_math(py::str("\n").attr("join")(parts).cast<std::string>());
}

std::string rounded(metric_kind metric, double value) {
    return format(standardized(metric) ? "{:.1f}" : "{:.3f}", value);
}

std::string rounded(double value) { return format("{:.3f}", value); }

std::string score_text(double value) {
    const double size = std::abs(value);
    // The bounds are where rounding would carry into the next unit (999,960
    // is "1.00M", not "1e+03k").
    if (!std::isfinite(value) || size >= 999.5e9) return format("{:.3g}", value);
    if (size >= 999.5e6) return three_digits(value / 1e9) + "G";
    if (size >= 999.5e3) return three_digits(value / 1e6) + "M";
    if (size >= 9999.5) return three_digits(value / 1e3) + "k";
    if (size >= 999.95) return format("{:,.0f}", value);
    if (size >= 99.9995) return format("{:.1f}", value);
    return format("{:.3f}", value);
}

void readable_ticks(py::handle axis, double largest) {
    largest = std::abs(largest);
    if (!std::isfinite(largest) || largest < 1e4 || largest >= 999.5e9) return;
    const double unit = largest >= 999.5e6 ? 1e9 : largest >= 999.5e3 ? 1e6 : 1e3;
    const std::string suffix = unit == 1e9 ? "G" : unit == 1e6 ? "M" : "k";
    // One unit for the whole axis, so that the ticks read as one scale.
    py::cpp_function tick([unit, suffix](double x, py::object) -> std::string {
        return x == 0.0 ? std::string("0") : with_minus_sign(format("{:g}", x / unit) + suffix);
    });
    axis.attr("set_major_formatter")(py::module_::import("matplotlib.ticker").attr("FuncFormatter")(tick));
}

double default_metric_threshold(metric_kind metric) {
    return vexo::find_fairness_metric(metric_display_name(metric))->default_threshold;
}

double threshold_line(metric_kind metric, double metric_threshold, const favourable_setting &fav) {
    return standardized(metric) && fav.favorable_class == 1 ? -metric_threshold : metric_threshold;
}

std::string threshold_text(metric_kind metric, double metric_threshold, const favourable_setting &fav) {
    const double line = threshold_line(metric, metric_threshold, fav);
    const bool fails_above = standardized(metric) && fav.favorable_class == 0;
    std::string text = metric_display_name(metric) + (fails_above ? " above " : " below ") +
                       with_minus_sign(format("{:g}", line)) + " fails";
    if (line != metric_threshold) text += " (threshold " + with_minus_sign(format("{:g}", metric_threshold)) + ")";
    return text;
}

std::vector<std::string> setting_lines(const chart_figure &chart, metric_kind metric, double metric_threshold,
                                       const favourable_setting &fav, const std::string &threshold) {
    const std::string favourable = favourable_text(metric, fav, threshold);
    const std::string line = threshold_text(metric, metric_threshold, fav);
    const std::string both = favourable + "   \u00b7   " + line;
    if (chart.text_pixels(both, title_points) <= chart.width_pixels() - 20.0) return {both};
    return {favourable, line};
}

std::string favourable_text(metric_kind metric, const favourable_setting &fav, const std::string &threshold) {
    if (standardized(metric))
        return std::string("favourable: ") + (fav.favorable_class == 1 ? "higher" : "lower") + " predictions";
    return std::string("favourable: Prediction ") + (fav.favorable_class == 1 ? "\u2265 " : "< ") +
           (threshold.empty() ? with_minus_sign(format("{:g}", fav.threshold)) : threshold);
}

std::string pair_label(const group_pair &pair) {
    if (pair.kind == pair_kind::weighted)
        return pair.attribute + ": " + pair.protected_label + " vs " + pair.reference_label;
    return pair.protected_label + " vs " + pair.reference_label;
}

std::vector<std::string> pair_labels(const std::vector<group_pair> &pairs) {
    std::vector<std::string> labels;
    for (const group_pair &pair : pairs) labels.push_back(pair_label(pair));
    std::map<std::string, int> seen;
    for (const std::string &label : labels) ++seen[label];
    for (std::size_t i = 0; i < labels.size(); ++i)
        if (seen[labels[i]] > 1) labels[i] = "#" + std::to_string(i + 1) + " " + labels[i];
    return labels;
}

const char *pair_colour(std::size_t index) { return colours[index % std::size(colours)]; }

void value_label(py::handle axes, double position, double value, const std::string &text, bool upright, bool turned,
                 const char *colour) {
    const bool negative = value < 0;
    const double offset = negative ? -3.0 : 3.0;
    const py::tuple xy = upright ? py::tuple(py::make_tuple(position, value)) : py::tuple(py::make_tuple(value, position));
    const py::tuple shift = upright ? py::tuple(py::make_tuple(0.0, offset)) : py::tuple(py::make_tuple(offset, 0.0));
    const char *along = negative ? (upright ? "top" : "right") : (upright ? "bottom" : "left");
    axes.attr("annotate")(with_minus_sign(text), "xy"_a = xy, "xytext"_a = shift, "textcoords"_a = "offset points",
                          "ha"_a = upright ? "center" : along, "va"_a = upright ? along : "center",
                          "rotation"_a = turned ? 90 : 0, "fontsize"_a = small_points, "color"_a = colour,
                          "bbox"_a = white_ground(), "zorder"_a = 4, "annotation_clip"_a = false);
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

void not_defined_mark(py::handle axes, double position, bool upright, mark_style style) {
    if (upright) {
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
        axes.attr("text")(0, position, " not defined", "ha"_a = "left", "va"_a = "center", "fontsize"_a = small_points,
                          "fontstyle"_a = "italic", "color"_a = note_colour, "zorder"_a = 4);
    }
}

void legend_below(const chart_figure &chart, py::handle handles) {
    double widest = 1.0;
    for (py::handle handle : handles)
        widest = std::max(widest, chart.text_pixels(handle.attr("get_label")().cast<std::string>(), small_points));
    // An entry is its key (2 em), the gap to its text (0.8 em), the text and
    // the gap to the next column (2 em).
    const double em = pixels(small_points);
    const double entry = widest + 4.8 * em;
    const auto fitting = static_cast<std::size_t>(std::max(1.0, (chart.width_pixels() - 20.0 + 2.0 * em) / entry));
    const std::size_t columns = std::min<std::size_t>(fitting, py::len(handles));
    chart.get().attr("legend")("handles"_a = handles, "fontsize"_a = small_points, "loc"_a = "outside lower center",
                               "ncols"_a = columns, "frameon"_a = false);
    // Rows beyond the three a chart leaves room for make the picture taller
    // rather than the chart smaller.
    const std::size_t rows = (py::len(handles) + columns - 1) / columns;
    if (rows > 3) {
        const double height = chart.get().attr("get_figheight")().cast<double>();
        chart.get().attr("set_figheight")(
            std::min(height + static_cast<double>(rows - 3) * 1.6 * em / dots_per_inch, largest_height));
    }
}

py::object series_handle(const char *colour, const std::string &text) {
    return py::module_::import("matplotlib.patches").attr("Patch")("facecolor"_a = colour, "label"_a = text);
}

py::object threshold_handle(metric_kind metric, double metric_threshold, const favourable_setting &fav) {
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

void mark_failing(py::handle bars) {
    for (py::handle bar : bars) {
        bar.attr("set_hatch")("//");
        bar.attr("set_edgecolor")(fail_colour);
        bar.attr("set_linewidth")(1.5);
    }
}

}  // namespace fairness_api::drawing
