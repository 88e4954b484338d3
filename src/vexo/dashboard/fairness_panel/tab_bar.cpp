// The tab bar and the tab dispatch of both dashboards.
#include "tab_bar.hpp"

#include "python_comparisons.hpp"
#include "widget_tree.hpp"

namespace fairness_panel {

namespace {

// The first tab whose name equals the toggle wins; a name matching no tab shows nothing. The built
// tab is wrapped in a padded Box. The area is cleared only after the builder returns, so
// "Calculating..." stays visible while the tab is built.
void show_tab(py::handle panel, const dashboard_variant &dashboard, py::handle toggle) {
    if (dashboard.dispatch_shows_progress) print("Calculating...");
    for (const tab_entry &tab : dashboard.tabs) {
        if (!equals(toggle, tab.name)) continue;
        py::object built = panel.attr(tab.builder)();
        py::object show_int = add_class(make("Box", children_of(built)), "inner-padding");
        if (dashboard.dispatch_shows_progress) clear_output();
        display(show_int);
        return;
    }
}

// In ziriv mode only the tabs marked `offered_in_ziriv_mode` are listed, in the variant's order.
py::list offered_tabs(py::handle panel, const dashboard_variant &dashboard) {
    bool ziriv_mode = dashboard.in_ziriv_mode(panel);
    py::list names;
    for (const tab_entry &tab : dashboard.tabs) {
        if (!ziriv_mode || tab.offered_in_ziriv_mode) names.append(tab.name);
    }
    return names;
}

}  // namespace

py::object tab_box(py::handle panel_handle, const dashboard_variant &dashboard) {
    py::object panel = py::reinterpret_borrow<py::object>(panel_handle);
    const dashboard_variant *variant = &dashboard;
    py::object toggle_buttons = add_class(make("ToggleButtons", "options"_a = offered_tabs(panel, dashboard),
                                               "description"_a = "", "disabled"_a = false, "button_style"_a = ""),
                                          "narrow-tab-fairness");
    // The lambda holds the panel and a pointer to the variant. The dashboard variant must
    // therefore outlive the toggle bar, since every later choice dereferences that pointer.
    py::object inter_out = bind_output(
        py::cpp_function([panel, variant](py::handle toggle) { show_tab(panel, *variant, toggle); }, py::arg("toggle")),
        py::dict("toggle"_a = toggle_buttons));
    return make("VBox", children_of(toggle_buttons, inter_out));
}

}  // namespace fairness_panel
