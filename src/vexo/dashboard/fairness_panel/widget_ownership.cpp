// Builds, their runs and the widgets they own; closing what has left the screen.
#include "widget_ownership.hpp"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "module_names.hpp"

namespace fairness_panel::ownership {

using namespace pybind11::literals;

namespace {

struct binding {
    bool own_area = false;
    bool closed = false;  // its build is closed: it no longer runs
    std::vector<std::shared_ptr<build>> runs;  // not closed yet, oldest first
};

}  // namespace

// A build: a card, or one run of a binding.
struct build {
    binding *of = nullptr;                           // the binding it is a run of; none for a card
    std::vector<py::weakref> widgets;                // made while it was the innermost build, in order
    std::vector<std::shared_ptr<binding>> bindings;  // callbacks bound while it was the innermost build
    std::vector<PyObject *> entered;                 // areas entered while it runs, innermost last
    std::vector<PyObject *> shown_in;                // areas not its own that still show something of it
    bool running = true;
    bool touched_own = false;   // showed something in its binding's own area
    bool on_screen_own = false; // what it showed in its own area is still there
    bool kept = false;          // showed nothing anywhere: kept until its build closes
    bool closed = false;
};

namespace {

// Never released: builds may run as long as the interpreter does.
std::vector<std::shared_ptr<build>> &running_builds() {
    static auto *builds = new std::vector<std::shared_ptr<build>>();
    return *builds;
}

// The runs that showed something in an area that is not theirs, by area.
std::unordered_map<PyObject *, std::vector<std::weak_ptr<build>>> &viewers() {
    static auto *by_area = new std::unordered_map<PyObject *, std::vector<std::weak_ptr<build>>>();
    return *by_area;
}

// ipywidgets calls `Widget._widget_construction_callback` for every widget it
// constructs. Ours is in place only while a build runs, and hands each widget
// on to the one it replaced.
PyObject *replaced_hook = nullptr;

py::object widget_class() { return module_name("widgets").attr("Widget"); }

void widget_constructed(py::handle widget) {
    std::vector<std::shared_ptr<build>> &builds = running_builds();
    if (!builds.empty()) {
        PyObject *ref = PyWeakref_NewRef(widget.ptr(), nullptr);
        if (ref != nullptr) {
            builds.back()->widgets.push_back(py::reinterpret_steal<py::weakref>(ref));
        } else if (PyErr_ExceptionMatches(PyExc_TypeError)) {
            PyErr_Clear();  // a widget class without weak references: it cannot be followed, only kept
        } else {
            throw py::error_already_set();
        }
    }
    if (replaced_hook != nullptr && replaced_hook != Py_None) {
        py::reinterpret_borrow<py::object>(replaced_hook)(widget);
    }
}

py::object &construction_hook() {
    static auto *hook = new py::object(py::cpp_function(&widget_constructed, py::arg("widget")));
    return *hook;
}

void push(const std::shared_ptr<build> &started) {
    std::vector<std::shared_ptr<build>> &builds = running_builds();
    if (builds.empty()) {
        py::object widget = widget_class();
        py::object previous = widget.attr("_widget_construction_callback");
        widget.attr("_widget_construction_callback") = construction_hook();
        replaced_hook = previous.release().ptr();
    }
    builds.push_back(started);
}

void pop() noexcept {
    std::vector<std::shared_ptr<build>> &builds = running_builds();
    builds.pop_back();
    if (!builds.empty()) return;
    py::object previous = py::reinterpret_steal<py::object>(replaced_hook);
    replaced_hook = nullptr;
    try {
        widget_class().attr("_widget_construction_callback") = previous ? previous : py::none();
    } catch (...) {
        // Only a broken ipywidgets refuses a class attribute; nothing to undo then.
    }
}

class running_build {
public:
    explicit running_build(const std::shared_ptr<build> &started) { push(started); }
    ~running_build() { pop(); }
    running_build(const running_build &) = delete;
    running_build &operator=(const running_build &) = delete;
};

void close_widgets(std::vector<py::weakref> &widgets) {
    std::vector<py::weakref> closing = std::move(widgets);
    widgets.clear();
    // Newest first: a box is made after its children, so the outermost box
    // leaves the screen before anything inside it is closed.
    for (auto it = closing.rbegin(); it != closing.rend(); ++it) {
        py::object widget = (*it)();
        if (!widget.is_none()) widget.attr("close")();
    }
}

// Takes the build off the lists of the areas it showed in.
void unregister(build &leaving) {
    for (PyObject *area : leaving.shown_in) {
        auto found = viewers().find(area);
        if (found == viewers().end()) continue;
        std::vector<std::weak_ptr<build>> &shown_there = found->second;
        shown_there.erase(std::remove_if(shown_there.begin(), shown_there.end(),
                                         [&](const std::weak_ptr<build> &ref) {
                                             std::shared_ptr<build> other = ref.lock();
                                             return !other || other.get() == &leaving;
                                         }),
                          shown_there.end());
        if (shown_there.empty()) viewers().erase(found);
    }
    leaving.shown_in.clear();
}

void close_build(build &closing) {
    closing.closed = true;
    unregister(closing);
    close_widgets(closing.widgets);
    std::vector<std::shared_ptr<binding>> bindings = std::move(closing.bindings);
    closing.bindings.clear();
    for (const std::shared_ptr<binding> &callback : bindings) {
        callback->closed = true;
        std::vector<std::shared_ptr<build>> runs = std::move(callback->runs);
        callback->runs.clear();
        for (const std::shared_ptr<build> &child : runs) close_build(*child);
    }
}

void forget(const std::shared_ptr<build> &done) {
    if (done->of == nullptr) return;
    std::vector<std::shared_ptr<build>> &runs = done->of->runs;
    runs.erase(std::remove(runs.begin(), runs.end(), done), runs.end());
}

void close_if_off_screen(const std::shared_ptr<build> &candidate) {
    if (candidate->running || candidate->closed || candidate->kept || candidate->on_screen_own ||
        !candidate->shown_in.empty())
        return;
    close_build(*candidate);
    forget(candidate);
}

bool made_by(const build &maker, PyObject *widget) {
    return std::any_of(maker.widgets.begin(), maker.widgets.end(),
                       [&](const py::weakref &ref) { return ref().ptr() == widget; });
}

void finish(const std::shared_ptr<build> &finished) {
    finished->running = false;
    binding &callback = *finished->of;
    if (finished->closed) {
        // Closed with its build while it ran: what it made since goes too.
        close_build(*finished);
        forget(finished);
        return;
    }
    finished->on_screen_own = callback.own_area;
    if (finished->touched_own) {
        std::vector<std::shared_ptr<build>> earlier = callback.runs;
        for (const std::shared_ptr<build> &other : earlier) {
            if (other == finished || other->running) continue;
            other->on_screen_own = false;
            close_if_off_screen(other);
        }
    }
    if (finished->widgets.empty() && finished->bindings.empty()) {
        unregister(*finished);
        forget(finished);  // nothing to close, ever
    } else if (!callback.own_area && finished->shown_in.empty()) {
        finished->kept = true;
    }
}

}  // namespace

py::object owned_callback(py::object callback, bool own_area) {
    auto callback_binding = std::make_shared<binding>();
    callback_binding->own_area = own_area;
    if (!running_builds().empty()) running_builds().back()->bindings.push_back(callback_binding);
    return py::cpp_function([callback_binding, callback](py::args args, py::kwargs kwargs) -> py::object {
        // A callback of a closed build would only show in closed areas (a
        // control of a tab can outlive a selector row made for it).
        if (callback_binding->closed) return py::none();
        auto run = std::make_shared<build>();
        run->of = callback_binding.get();
        callback_binding->runs.push_back(run);
        py::object result;
        try {
            running_build running(run);
            result = callback(*args, **kwargs);
        } catch (...) {
            finish(run);
            throw;
        }
        finish(run);
        return result;
    });
}

void entered_area(py::handle area) {
    if (!running_builds().empty()) running_builds().back()->entered.push_back(area.ptr());
}

void left_area() {
    if (!running_builds().empty() && !running_builds().back()->entered.empty()) {
        running_builds().back()->entered.pop_back();
    }
}

void shown() {
    if (running_builds().empty()) return;
    const std::shared_ptr<build> &current = running_builds().back();
    if (current->entered.empty()) {
        if (current->of != nullptr && current->of->own_area) current->touched_own = true;
        return;
    }
    PyObject *area = current->entered.back();
    if (made_by(*current, area)) return;
    if (std::find(current->shown_in.begin(), current->shown_in.end(), area) != current->shown_in.end()) return;
    current->shown_in.push_back(area);
    viewers()[area].push_back(current);
}

void cleared() {
    if (running_builds().empty()) return;
    std::shared_ptr<build> current = running_builds().back();
    if (current->entered.empty()) {
        if (current->of != nullptr && current->of->own_area) current->touched_own = true;
        return;
    }
    PyObject *area = current->entered.back();
    auto found = viewers().find(area);
    if (found == viewers().end()) return;
    std::vector<std::weak_ptr<build>> shown_there = std::move(found->second);
    viewers().erase(found);
    std::vector<std::weak_ptr<build>> still_running;
    for (const std::weak_ptr<build> &ref : shown_there) {
        std::shared_ptr<build> other = ref.lock();
        if (!other || other->closed) continue;
        if (other->running) {
            still_running.push_back(other);
            continue;
        }
        other->shown_in.erase(std::remove(other->shown_in.begin(), other->shown_in.end(), area), other->shown_in.end());
        close_if_off_screen(other);
    }
    if (!still_running.empty()) {
        std::vector<std::weak_ptr<build>> &now = viewers()[area];
        now.insert(now.end(), still_running.begin(), still_running.end());
    }
}

std::shared_ptr<build> begin_card() {
    auto card = std::make_shared<build>();
    push(card);
    return card;
}

void end_card(const std::shared_ptr<build> &card, py::handle root) {
    pop();
    card->running = false;
    if (root.is_none()) {
        close_build(*card);
        return;
    }
    root.attr("observe")(py::cpp_function([card](py::handle change) {
                             if (change[py::str("new")].is_none() && !card->closed) close_build(*card);
                         }, py::arg("change")),
                         "names"_a = "comm");
}

}  // namespace fairness_panel::ownership
