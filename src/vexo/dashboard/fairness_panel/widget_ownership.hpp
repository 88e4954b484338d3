// Which build owns a widget, so that what replaces a build can close it.
//
// ipywidgets keeps every widget until it is closed. So every widget the
// dashboards make belongs to a build: a card, or one run of a callback (a tab
// built by the dispatch, the tab bar shown by a model choice, a selector row,
// a notice). A build owns the widgets made while it is the innermost one
// running, and the callbacks bound while it runs (`bind_output`, `on_click`),
// with every run of theirs. Closing a build closes all of it, hidden areas and
// controls not on show included. Widgets made outside every build (other
// cells, other cards) are never touched.
//
// A run is closed once nothing of it can be on screen, and never before:
// - A run of a `bind_output` callback shows in the callback's own area. Once a
//   later run of the same binding has shown something there (a `display`,
//   `print` or `clear_output` of widget_tree.hpp), the earlier runs have left
//   the screen and are closed, after the new output is shown. This is how the
//   tab dispatch closes the tab it leaves, and how a model choice closes the
//   tab bar of the model before.
// - What a run shows inside another area (`in_area`) leaves the screen when
//   that area is cleared with `clear_output`; a run is closed once every area
//   it showed in has been cleared.
// - A click handler's run that showed nothing anywhere is kept until its build
//   closes.
// A callback that shows a widget of its own making must do so through those
// calls, not by putting it among the children of a box made before.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>

namespace fairness_panel::ownership {

namespace py = pybind11;

struct build;

// `callback` as a binding of the build running now (or of none): each call
// runs as a build of its own, a run of the binding. `own_area`: bound with
// `interactive_output`, so that each run shows in the binding's output area.
py::object owned_callback(py::object callback, bool own_area);

// What `in_area`, `display`, `print` and `clear_output` report.
void entered_area(py::handle area);
void left_area();
void shown();
void cleared();

// The area entered for as long as it lives.
class area_entry {
public:
    explicit area_entry(py::handle area) { entered_area(area); }
    ~area_entry() { left_area(); }
    area_entry(const area_entry &) = delete;
    area_entry &operator=(const area_entry &) = delete;
};

// A card: a build of its own, whatever runs around it, that closes with all
// it owns when the widget it returns is closed (at once when it returns None,
// or raises: nothing of it was shown).
std::shared_ptr<build> begin_card();
void end_card(const std::shared_ptr<build> &card, py::handle root);

template <class MakeRoot>
py::object card(MakeRoot &&make_root) {
    std::shared_ptr<build> scope = begin_card();
    py::object root;
    try {
        root = make_root();
    } catch (...) {
        end_card(scope, py::none());
        throw;
    }
    end_card(scope, root);
    return root;
}

}  // namespace fairness_panel::ownership
