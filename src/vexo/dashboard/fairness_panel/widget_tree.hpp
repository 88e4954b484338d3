// A small vocabulary for widget trees, so that a tab builder reads like its
// tables: `make("Dropdown", "options"_a = ..., ...)` for a control with these
// settings, `column("15%", x)` for a one-item VBox of a fixed width, `row(...)`
// for an HBox of height "auto", `in_area` for running code inside an output
// area exactly as Python's `with` does, and `display`, `print` and
// `clear_output` for what an area shows.
#pragma once

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>
#include <string_view>
#include <utility>

#include "common/errors.hpp"
#include "common/tables.hpp"
#include "module_names.hpp"
#include "widget_ownership.hpp"

namespace fairness_panel {

namespace py = pybind11;
using namespace pybind11::literals;

inline py::object widgets() { return module_name("widgets"); }

// The notebook style sheet caps a drop-down's width, so its chosen text can be
// cut: the tooltip shows it whole, unless the drop-down has a hint of its own.
inline void choice_as_tooltip(py::handle dropdown) {
    if (!dropdown.attr("tooltip").is_none()) return;
    widgets().attr("dlink")(py::make_tuple(dropdown, "label"), py::make_tuple(dropdown, "tooltip"));
}

// A widget of kind `kind` (an ipywidgets class name) with these settings.
template <class... Settings>
py::object make(const char *kind, Settings &&...settings) {
    py::object widget = widgets().attr(kind)(std::forward<Settings>(settings)...);
    if (std::string_view(kind) == "Dropdown") choice_as_tooltip(widget);
    return widget;
}

inline py::object layout_width(const char *width) { return make("Layout", "width"_a = width); }
inline py::object layout_height(const char *height) { return make("Layout", "height"_a = height); }

// The style that every control carries: {"description_width": "initial"}.
inline py::dict initial_style() { return py::dict("description_width"_a = "initial"); }

// An HTML label built from its text alone.
inline py::object label(const std::string &text) { return make("HTML", text); }

template <class... Children>
py::list children_of(Children &&...children) {
    py::list list;
    (list.append(std::forward<Children>(children)), ...);
    return list;
}

// A VBox of width `width` holding `children` (usually one).
template <class... Children>
py::object column(const char *width, Children &&...children) {
    return make("VBox", children_of(std::forward<Children>(children)...), "layout"_a = layout_width(width));
}

// A plain Box of width `width` holding one child.
inline py::object plain_column(const char *width, py::handle child) {
    return make("Box", children_of(child), "layout"_a = layout_width(width));
}

// An HBox of height "auto" holding `children`.
template <class... Children>
py::object row(Children &&...children) {
    return make("HBox", children_of(std::forward<Children>(children)...), "layout"_a = layout_height("auto"));
}

inline py::object add_class(py::object widget, const char *css_class) {
    widget.attr("add_class")(css_class);
    return widget;
}

// Hidden but keeping its place.
inline void hide(py::handle widget) { widget.attr("layout").attr("visibility") = "hidden"; }

// `display` and `clear_output` as bound on the module, and `print`: each acts
// on the current output area and tells the widget ownership what that area now
// shows. `print` takes plain text: given a pybind11 object, argument-dependent
// lookup would pick `pybind11::print` instead, which the ownership does not hear of.
inline void display(py::handle obj) {
    module_name("display")(obj);
    ownership::shown();
}

inline void clear_output() {
    module_name("clear_output")();
    ownership::cleared();
}

inline void print(const char *text) {
    module_name("print")(text);
    ownership::shown();
}

// The rule for every callback bound below: a widget it makes is shown through `display`, `print`,
// `clear_output` or `in_area`, never added to a box made earlier (it would be closed while on show).

// `interactive_output(callback, {key: control, ...})`: runs the callback once
// at once and again at every change; returns its output area. Each run owns
// what it makes (widget_ownership.hpp): it is closed once a later run has
// shown something in the area.
inline py::object bind_output(py::object callback, py::dict controls) {
    return widgets().attr("interactive_output")(ownership::owned_callback(std::move(callback), /*own_area=*/true),
                                                std::move(controls));
}

// `button.on_click(handler)`; each click owns what the handler makes.
inline void on_click(py::handle button, py::object handler) {
    button.attr("on_click")(ownership::owned_callback(std::move(handler), /*own_area=*/false));
}

// Sets a range slider's bounds to [low, high]. The widget refuses a minimum
// above its current maximum, so a refused minimum-first write is made again
// maximum first.
inline void set_range_bounds(py::handle slider, py::handle low, py::handle high) {
    try {
        slider.attr("min") = low;
        slider.attr("max") = high;
    } catch (py::error_already_set &refused) {
        if (!refused.matches(PyExc_Exception)) throw;
        slider.attr("max") = high;
        slider.attr("min") = low;
    }
}

// Runs `body` with the widget's changes held back and sent to the front end as
// one update. A slider on show that got new bounds, step and value one by one
// would fit its old value to the new bounds under the old step, and send that
// back after the new value, which it then replaces.
template <class Body>
void in_one_update(py::handle widget, Body &&body) {
    vexo::with_context(widget.attr("hold_sync")(), std::forward<Body>(body));
}

// A control as the state shared by a build's callbacks holds it. The callbacks
// hang on the controls' own observers, and a hold from a C++ capture is one the
// garbage collector cannot see: holding the controls strongly would keep every
// build alive for good, even after its widgets are closed. So the state refers
// to its controls weakly; while a callback can run, its control exists.
class weak_control {
public:
    weak_control() = default;
    explicit weak_control(py::handle control) : ref_(control) {}

    // Empty also when the build failed before handing the control over, while
    // a handler bound earlier in that build can still be called.
    py::object get() const {
        py::object control = ref_ ? ref_() : py::object(py::none());
        if (control.is_none()) {
            PyErr_SetString(PyExc_ReferenceError, "the control of this tab no longer exists");
            throw py::error_already_set();
        }
        return control;
    }

private:
    py::weakref ref_;
};

// Runs `body` inside output area `area` with Python's `with` semantics (an
// error reaches `__exit__`, and a true result swallows it). What the body
// shows or clears is reported against this area.
template <class Body>
void in_area(py::handle area, Body &&body) {
    ownership::area_entry entry(area);
    vexo::with_context(area, std::forward<Body>(body));
}

// A data frame as every table is shown: a Styler without the row index, every
// text escaped (common/tables.hpp).
using vexo::styled_table;

}  // namespace fairness_panel
