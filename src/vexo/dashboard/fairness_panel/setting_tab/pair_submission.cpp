// The "Setting" tab's pair submission: decides the kind of pair, checks it,
// registers it with the service and redraws the group table.
#include <optional>
#include <string>

#include "common/category_names.hpp"
#include "interfaces/widget_helpers.hpp"
#include "python_comparisons.hpp"
#include "setting_tab/category_options.hpp"
#include "setting_tab/setting_build.hpp"
#include "widget_tree.hpp"

namespace fairness_panel {

namespace {

constexpr const char *weight_notice = "Weight column should be numeric and cannot be smaller than 0";
constexpr const char *same_group_notice = "Protected group cannot be same as reference group";
constexpr const char *overlap_notice = "There should not be overlap between the value range of two groups";
constexpr const char *unique_reference_notice = "Only support unique reference group for single variable";

// "Group pair not added: " and the service's own reason.
std::string refusal_text(const py::error_already_set &error) {
    py::object value = error.value();
    py::tuple args = value.attr("args");
    // A KeyError's text is the repr of its argument; its argument reads better.
    py::object reason = args.size() == 1 && py::isinstance<py::str>(args[0]) ? py::object(args[0]) : py::str(value);
    std::string text = reason.cast<std::string>();
    if (text.empty()) text = py::str(py::type::handle_of(value).attr("__name__")).cast<std::string>();
    return "Group pair not added: " + text;
}

bool is_text(py::handle value) { return py::isinstance<py::str>(value); }

// Values that have no order, or do not compare with a number.
bool unorderable(const py::error_already_set &error) {
    return error.matches(PyExc_TypeError) || error.matches(PyExc_ValueError);
}

// A weight column's minimum or maximum; none for a column whose values have
// no order (unordered categories, mixed types).
std::optional<py::object> statistic(const setting_build &build, py::handle column, const char *which) {
    py::object values = build.service().get_df()[column];
    try {
        return values.attr(which)();
    } catch (py::error_already_set &error) {
        if (!unorderable(error)) throw;
        return std::nullopt;
    }
}

// True also for a value that does not compare with 0, such as a date.
bool below_zero(py::handle value) {
    try {
        return less_than(value, py::int_(0));
    } catch (py::error_already_set &error) {
        if (!unorderable(error)) throw;
        return true;
    }
}

// Whether the weight columns earn `weight_notice`, judged on the four
// statistics read first: a minimum of text, a statistic below 0, or a column
// that has no usable minimum or maximum.
bool weights_refused(const setting_build &build, py::handle reference, py::handle protected_) {
    std::optional<py::object> ref_min = statistic(build, reference, "min");
    std::optional<py::object> ref_max = statistic(build, reference, "max");
    std::optional<py::object> pro_min = statistic(build, protected_, "min");
    std::optional<py::object> pro_max = statistic(build, protected_, "max");
    if (!ref_min || !ref_max || !pro_min || !pro_max) return true;
    if (is_text(*ref_min) || is_text(*pro_min)) return true;
    return below_zero(*ref_min) || below_zero(*ref_max) || below_zero(*pro_min) || below_zero(*pro_max);
}

// The service refuses some pairs only it can judge (one already registered,
// weights that are not finite). The calls run inside the hidden area, so that
// whatever they print stays out of sight; the refusal itself is shown as an
// error notice, above the table.
template <class Calls>
void register_with_service(py::handle tmp_out, Calls &&calls) {
    std::optional<std::string> refusal;
    in_area(tmp_out, [&] {
        try {
            calls();
        } catch (py::error_already_set &error) {
            if (!error.matches(PyExc_Exception)) throw;
            refusal = refusal_text(error);
        }
    });
    if (refusal) vx::show_notice(refusal->c_str(), "error");
}

// A range bound as the service records it: exponent form above 100, each
// bound judged by its own value.
std::string label_bound(py::handle bound) { return range_bound_text(bound, greater_than(bound, py::int_(100))); }

// The category named as the service names it: by the rule of
// vexo::category_names over the attribute's column ("missing" whichever
// missing value the drop-down held; '1' and 1 where the text and the number
// are both there).
std::string categorical_label(const setting_build &build, py::handle attribute, py::handle category) {
    py::object column = column_values(build.service().get_df(), build.panel.attr("columns"), attribute);
    const vexo::category_names names = category_names_of(column);
    return py::str(attribute).cast<std::string>() + ":" + names(category);
}

std::string numerical_label(py::handle attribute, py::handle range) {
    py::sequence bounds = py::reinterpret_borrow<py::sequence>(range);
    return label_bound(bounds[0]) + "<=" + py::str(attribute).cast<std::string>() + "<" + label_bound(bounds[1]);
}

// `unique_reference_notice`, shown before the pair is registered, when the
// attribute already has pairs with another reference group. The label, made
// by `label()`, is only made then.
template <class Label>
void warn_if_other_reference(const service_view &service, py::handle attribute, Label &&label) {
    if (!service.get_categories().contains(attribute)) return;
    if (!equals(service.reference_label(attribute), py::str(label()))) vx::show_notice(unique_reference_notice, "info");
}

bool ranges_overlap(py::handle reference, py::handle protected_) {
    py::sequence ref = py::reinterpret_borrow<py::sequence>(reference);
    py::sequence pro = py::reinterpret_borrow<py::sequence>(protected_);
    py::object builtins = py::module_::import("builtins");
    py::object low = builtins.attr("max")(ref[0], pro[0]);
    py::object high = builtins.attr("min")(ref[1], pro[1]);
    return less_than(low, high);
}

void submit_weighted(const setting_build &build, py::handle tmp_out, py::handle reference, py::handle protected_,
                     py::handle name) {
    if (weights_refused(build, reference, protected_)) {
        vx::show_notice(weight_notice, "info");
        return;
    }
    register_with_service(tmp_out, [&] {
        py::object pair_name = equals(name, "") ? py::str("By Weights") : py::reinterpret_borrow<py::object>(name);
        build.service().add_weighted_pair(reference, protected_, pair_name);
    });
}

void register_pair(const setting_build &build, py::handle tmp_out, py::handle attribute, py::handle reference,
                   py::handle protected_) {
    register_with_service(tmp_out, [&] {
        build.service().add_reference(attribute, reference);
        build.service().add_protected(attribute, protected_);
    });
}

}  // namespace

void get_pair(const setting_build &build, py::handle select_col, py::handle ref_select_class_,
              py::handle ref_value_range, py::handle pro_select_class_, py::handle pro_value_range,
              py::handle weighted_reference, py::handle weighted_protected, py::handle category_name) {
    clear_output();
    py::object tmp_out = make("Output");

    if (equals(select_col, "By Weights")) {
        submit_weighted(build, tmp_out, weighted_reference, weighted_protected, category_name);
    } else if (equals(build.panel.attr("meta_info")[select_col][py::str("type")], "categorical")) {
        if (same_option(ref_select_class_, pro_select_class_)) {
            vx::show_notice(same_group_notice, "info");
        } else {
            warn_if_other_reference(build.service(), select_col,
                                    [&] { return categorical_label(build, select_col, ref_select_class_); });
            register_pair(build, tmp_out, select_col, ref_select_class_, pro_select_class_);
        }
    } else {
        if (equals(ref_value_range, pro_value_range)) {
            vx::show_notice(same_group_notice, "info");
        } else if (ranges_overlap(ref_value_range, pro_value_range)) {
            vx::show_notice(overlap_notice, "info");
        } else {
            warn_if_other_reference(build.service(), select_col,
                                    [&] { return numerical_label(select_col, ref_value_range); });
            register_pair(build, tmp_out, select_col, ref_value_range, pro_value_range);
        }
    }
    show_group_table(build, /*clear_first=*/false);
}

void click_add(const setting_build &build) {
    in_area(build.air_output.get(), [&] {
        py::object values[] = {build.select_col.get().attr("value"),
                               build.select_class_ref.get().attr("value"),
                               build.value_range_ref.get().attr("value"),
                               build.select_class_pro.get().attr("value"),
                               build.value_range_pro.get().attr("value"),
                               build.select_weighted_ref.get().attr("value"),
                               build.select_weighted_pro.get().attr("value"),
                               build.category_name.get().attr("value")};
        get_pair(build, values[0], values[1], values[2], values[3], values[4], values[5], values[6], values[7]);
    });
}

}  // namespace fairness_panel
