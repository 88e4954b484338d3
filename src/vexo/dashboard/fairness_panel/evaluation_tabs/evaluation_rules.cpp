// The evaluation rules shared by the evaluation and mitigation tabs.
#include "evaluation_tabs/evaluation_rules.hpp"

#include <cmath>

#include "interfaces/widget_helpers.hpp"
#include "common/python_values.hpp"
#include "module_names.hpp"
#include "python_values.hpp"
#include "widget_tree.hpp"

namespace fairness_panel::evaluation {

namespace {

// Builds a one-element list, the form a dropdown takes as its options.
py::list single_option(const char *name) {
    py::list options;
    options.append(name);
    return options;
}

}  // namespace

// The cases are tested in this order: the ziriv mode, unless the caller passes ignored; then a
// regressor, which gets only "SMD"; otherwise the keys of metric_dict in dict order. In the ziriv
// mode, air_alone gives ["AIR"] and any other option gives the service's metrics_list.
py::list metric_options(py::handle panel, const dashboard_variant &dashboard, ziriv_options in_ziriv_mode) {
    if (in_ziriv_mode != ziriv_options::ignored && dashboard.uses_ziriv(panel)) {
        if (in_ziriv_mode == ziriv_options::air_alone) return single_option("AIR");
        return py::list(dashboard.service(panel).metrics_list());
    }
    if (dashboard.is_regressor(dashboard.service(panel))) return single_option("SMD");
    py::list options;
    for (py::handle name : panel.attr("metric_dict")) options.append(name);
    return options;
}

// The first option becomes the value, so options must not be empty; indexing an empty list raises
// IndexError.
py::object metric_dropdown(py::handle options) { return metric_dropdown(options, options[py::int_(0)]); }

py::object metric_dropdown(py::handle options, py::handle value) {
    return make("Dropdown", "options"_a = options, "value"_a = value, "style"_a = initial_style(), "disabled"_a = false,
                "layout"_a = layout_width("auto"));
}

void set_default_threshold(py::handle panel, py::handle metric_name, py::handle threshold_box) {
    // metric_name must be a key of default_dict; a missing name raises KeyError.
    threshold_box.attr("value") = panel.attr("default_dict")[metric_name];
}

void show(const refusal &refused) { vx::show_notice(refused.text, refused.signal_type); }

std::optional<refusal> group_pair_refusal(const service_view &service) {
    // An empty reference means no group pair is chosen; the notice is informational rather than an
    // error.
    if (py::len(service.get_reference()) == 0) return refusal{"No group selected", "info"};
    return std::nullopt;
}

// "lower" becomes 0 and "higher" becomes 1; any other class value passes through unchanged. A
// threshold refusal is returned in place of the whole setting.
std::variant<favourable_setting, refusal> favourable_setting_of(const service_view &service) {
    py::object fav_class = service.fav_class();
    py::object fav_threshold = service.fav_threshold();

    py::object favorable_class = fav_class;
    if (equals(fav_class, "lower")) {
        favorable_class = py::int_(0);
    } else if (equals(fav_class, "higher")) {
        favorable_class = py::int_(1);
    }

    std::variant<py::object, refusal> favorable_threshold = favourable_threshold_of(fav_threshold);
    if (const refusal *refused = std::get_if<refusal>(&favorable_threshold)) return *refused;
    return favourable_setting{favorable_class, std::get<py::object>(std::move(favorable_threshold))};
}

std::variant<py::object, refusal> favourable_threshold_of(py::handle fav_threshold) {
    // "nan" and "inf" read as floats too, but no prediction can be compared
    // with them, so they are refused like any other word.
    const std::optional<double> number = vexo::as_float(fav_threshold);
    // For example, "0.5" gives 0.5, while "abc", "nan" and "inf" each give the error refusal.
    if (!number || !std::isfinite(*number)) return refusal{"Threshold input should be numeric", "error"};
    return py::float_(*number);
}

// The group check comes first, so with no group chosen the threshold is not read. At most one
// notice is shown, and nullopt tells the caller to stop.
std::optional<favourable_setting> check_favourable_setting(const service_view &service) {
    if (std::optional<refusal> refused = group_pair_refusal(service)) {
        show(*refused);
        return std::nullopt;
    }
    std::variant<favourable_setting, refusal> setting = favourable_setting_of(service);
    if (const refusal *refused = std::get_if<refusal>(&setting)) {
        show(*refused);
        return std::nullopt;
    }
    return std::get<favourable_setting>(std::move(setting));
}

py::object service_metric_name(py::handle panel, py::handle metric_name) {
    py::object metric_dict = panel.attr("metric_dict");
    // A key of metric_dict gives the service's name for that metric; any other name is returned as
    // is.
    if (metric_dict.contains(metric_name)) return metric_dict[metric_name];
    return py::reinterpret_borrow<py::object>(metric_name);
}

}  // namespace fairness_panel::evaluation
