// Figures, tables, labels and colours shared by every chart of the service.
#include "chart_base.hpp"

#include <algorithm>
#include <iterator>
#include <map>

namespace fairness_api::drawing {

using namespace pybind11::literals;

namespace {

py::object display_name(const char *name) { return py::module_::import("IPython.display").attr(name); }

std::string format(const char *pattern, double value) {
    return py::str(pattern).attr("format")(value).cast<std::string>();
}

const char *const colours[] = {"#2a6f97", "#e0a030", "#4d9078", "#8e6c8a", "#5b5f97", "#b8b42d"};

}  // namespace

py::object new_figure(double width, double height) {
    py::object figure = py::module_::import("matplotlib.figure")
                            .attr("Figure")("figsize"_a = py::make_tuple(width, height), "layout"_a = "constrained");
    py::module_::import("matplotlib.backends.backend_agg").attr("FigureCanvasAgg")(figure);
    return figure;
}

void show_figure(py::object figure) {
    py::object buffer = py::module_::import("io").attr("BytesIO")();
    try {
        // "tight" takes in whatever the layout could not fit (a long legend, a title).
        figure.attr("savefig")(buffer, "format"_a = "png", "dpi"_a = 100, "bbox_inches"_a = "tight",
                               "pad_inches"_a = 0.1);
    } catch (...) {
        figure.attr("clear")();
        throw;
    }
    figure.attr("clear")();
    display_name("display")(display_name("Image")("data"_a = buffer.attr("getvalue")(), "format"_a = "png"));
}

void show_table(py::handle frame, const std::string &caption) {
    py::object html = frame.attr("to_html")("index"_a = false, "escape"_a = true, "na_rep"_a = "not defined",
                                            "float_format"_a = py::str("{:.3f}").attr("format"), "border"_a = 0);
    std::string text = html.cast<std::string>();
    if (!caption.empty()) {
        const std::string escaped = py::module_::import("html").attr("escape")(caption).cast<std::string>();
        text = "<p><b>" + escaped + "</b></p>" + text;
    }
    display_name("display")(display_name("HTML")(text));
}

void show_text(const std::string &text) { py::print(text); }

std::string chart_text(const std::string &text) {
    std::string out;
    for (char c : text) {
        if (c == '$') out += '\\';
        out += c;
    }
    return out;
}

std::string rounded(metric_kind metric, double value) {
    const bool standardized = metric == metric_kind::smd || metric == metric_kind::rsmd;
    return format(standardized ? "{:.1f}" : "{:.3f}", value);
}

std::string rounded(double value) { return format("{:.3f}", value); }

double default_metric_threshold(metric_kind metric) {
    switch (metric) {
        case metric_kind::smd:
        case metric_kind::rsmd: return 30.0;
        case metric_kind::odds_ratio: return 0.68;
        default: return 0.8;
    }
}

double threshold_line(metric_kind metric, double metric_threshold, const favourable_setting &fav) {
    const bool standardized = metric == metric_kind::smd || metric == metric_kind::rsmd;
    return standardized && fav.favorable_class == 1 ? -metric_threshold : metric_threshold;
}

std::string threshold_text(metric_kind metric, double metric_threshold, const favourable_setting &fav) {
    const bool fails_above = (metric == metric_kind::smd || metric == metric_kind::rsmd) && fav.favorable_class == 0;
    return metric_display_name(metric) + " threshold " + format("{:g}", threshold_line(metric, metric_threshold, fav)) +
           (fails_above ? " (fails above)" : " (fails below)");
}

std::vector<std::string> pair_labels(const std::vector<group_pair> &pairs) {
    std::vector<std::string> labels;
    for (const group_pair &pair : pairs) {
        if (pair.kind == pair_kind::weighted)
            labels.push_back(pair.attribute + ": " + pair.protected_label + " vs " + pair.reference_label);
        else
            labels.push_back(pair.protected_label + " vs " + pair.reference_label);
    }
    std::map<std::string, int> seen;
    for (const std::string &label : labels) ++seen[label];
    for (std::size_t i = 0; i < labels.size(); ++i)
        if (seen[labels[i]] > 1) labels[i] = "#" + std::to_string(i + 1) + " " + labels[i];
    return labels;
}

const char *pair_colour(std::size_t index) { return colours[index % std::size(colours)]; }

}  // namespace fairness_api::drawing
