// The fairness-metric drop-down, its options and what a chosen metric means.
#include "metric_dropdown.hpp"

#include "widget_tree.hpp"

namespace fairness_panel {

namespace {

// A one-item list, so that a forced metric still goes through the drop-down builder that
// preselects element 0.
py::list single_option(const char *name) {
    py::list options;
    options.append(name);
    return options;
}

}  // namespace

py::list metric_options(py::handle panel, const dashboard_variant &dashboard, ziriv_mode_metrics ziriv_mode) {
    // The mode's options apply only when the tab offers them and the dashboard reports this panel
    // in that mode; otherwise the ordinary options below are used.
    if (ziriv_mode != ziriv_mode_metrics::not_offered && dashboard.in_ziriv_mode(panel)) {
        if (ziriv_mode == ziriv_mode_metrics::air_alone) return single_option("AIR");
        return py::list(dashboard.service(panel).metrics_list());
    }
    // The regressor check comes first, so a regressor never gets the keys of metric_dict.
    if (dashboard.is_regressor(dashboard.service(panel))) return single_option("SMD");
    py::list options;
    // Iterating the dict yields its keys in mapping order, so {"AIR": …, "Recall Ratio": …} gives
    // ["AIR", "Recall Ratio"].
    for (py::handle name : panel.attr("metric_dict")) options.append(name);
    return options;
}

py::object metric_dropdown(py::handle options) { return metric_dropdown(options, options[py::int_(0)]); }

py::object metric_dropdown(py::handle options, py::handle value) {
    return make("Dropdown", "options"_a = options, "value"_a = value, "style"_a = initial_style(), "disabled"_a = false,
                "layout"_a = layout_width("auto"));
}

py::object metric_dropdown_or_empty(py::handle options) {
    // An empty list has no element 0, so None is passed as the value rather than raising
    // IndexError.
    return py::len(options) > 0 ? metric_dropdown(options) : metric_dropdown(options, py::none());
}

void set_default_threshold(py::handle panel, py::handle metric_name, py::handle threshold_box) {
    threshold_box.attr("value") = panel.attr("default_dict")[metric_name];
}

py::object service_metric_name(py::handle panel, py::handle metric_name) {
    py::object metric_dict = panel.attr("metric_dict");
    if (metric_dict.contains(metric_name)) return metric_dict[metric_name];
    // A name that is not a key comes back unchanged, as a new reference to the same object.
    return py::reinterpret_borrow<py::object>(metric_name);
}

}  // namespace fairness_panel
