// Notices: one look per signal type, so that an error never reads like a hint.
#include <array>

#include "vx_widget.hpp"

namespace vx_widget {

namespace {

using namespace pybind11::literals;

// One row of the table below. signal_type is the key the caller passes; every other field is
// pasted straight into the notice's markup and inline style.
struct notice_look {
    const char *signal_type;
    const char *icon;
    const char *accent;      // left bar and icon
    const char *background;
    const char *text_colour;
    const char *role;        // what a screen reader announces
};

// Searched front to back by look_of. A new signal type needs a new row here; the error message in
// look_of is fixed text and would not name it.
constexpr std::array looks = {
    notice_look{"info", "&#x2139;", "#1a73e8", "#e8f0fe", "#174ea6", "status"},
    notice_look{"error", "&#x2716;", "#d93025", "#fce8e6", "#a50e0e", "alert"},
};

// Returns a reference into the static table, so the result outlives the call. An unknown or empty
// signal_type raises ValueError before any HTML is built.
const notice_look &look_of(const std::string &signal_type) {
    for (const notice_look &look : looks)
        if (signal_type == look.signal_type) return look;
    throw py::value_error("signal_type must be \"info\" or \"error\", not \"" + signal_type + "\"");
}

}  // namespace

py::object notification(py::handle text, const std::string &signal_type) {
    const notice_look &look = look_of(signal_type);
    std::string html;
    // signal_type goes in unescaped, but by this point it can only equal one of the table's keys,
    // because look_of has rejected every other value.
    html += "<div class=\"vx-notice vx-notice-" + signal_type + "\" role=\"" + look.role + "\" style=\"";
    html += "display:flex;align-items:center;gap:8px;padding:6px 12px;margin:4px 0;border-radius:4px;";
    html += std::string("border-left:4px solid ") + look.accent + ";background:" + look.background + ";color:" +
            look.text_colour + ";font-size:13px;line-height:1.4\">";
    html += std::string("<span aria-hidden=\"true\" style=\"font-weight:bold;color:") + look.accent + "\">" +
            look.icon + "</span>";
    // The caller's text is the only outside data in the markup. It is passed through str() first,
    // so any object is accepted, and then escaped.
    html += "<span>" + escaped_text(text) + "</span></div>";

    py::object notice = ipywidgets().attr("HTML")("value"_a = html);
    // The widget gets the same two classes as the inner div, so CSS can select a notice either
    // way.
    notice.attr("add_class")("vx-notice");
    notice.attr("add_class")("vx-notice-" + signal_type);
    return notice;
}

}  // namespace vx_widget
