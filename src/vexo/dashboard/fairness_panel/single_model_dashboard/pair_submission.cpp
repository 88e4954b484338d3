// The "Setting" tab's pair submission: decides the kind of pair, checks it,
// registers it with the service and redraws the group table.
#include "interfaces/widget_helpers.hpp"
#include "python_values.hpp"
#include "setting_tab.hpp"
#include "widget_tree.hpp"

namespace fairness_panel {

namespace {

// The weight notice covers two failures: a non-numeric column and a negative value. Every notice
// is shown at the "info" level, and nothing is registered after one is shown.
constexpr const char *weight_notice = "Weight column should be numeric and cannot be smaller than 0";
constexpr const char *same_group_notice = "Protected group cannot be same as reference group";
constexpr const char *overlap_notice = "There should not be overlap between the value range of two groups";
constexpr const char *unique_reference_notice = "Only support unique reference group for single variable";

// Used on a column's minimum: a text minimum means the column holds strings.
bool is_text(py::handle value) { return py::isinstance<py::str>(value); }

bool below_zero(py::handle value) { return less_than(value, py::int_(0)); }

// A range bound as the service records it: exponent form above 100, each
// bound judged by its own value.
std::string label_bound(py::handle bound) { return range_bound_text(bound, greater_than(bound, py::int_(100))); }

// For example, attribute "sex" and category "F" give "sex:F".
std::string categorical_label(py::handle attribute, py::handle category) {
    return py::str(attribute).cast<std::string>() + ":" + py::str(category).cast<std::string>();
}

// Gives "low<=attribute<high", with each bound written by `label_bound`. This text must match the
// service's `reference_label` for `warn_if_other_reference` to stay quiet.
std::string numerical_label(py::handle attribute, py::handle range) {
    py::sequence bounds = py::reinterpret_borrow<py::sequence>(range);
    return label_bound(bounds[0]) + "<=" + py::str(attribute).cast<std::string>() + "<" + label_bound(bounds[1]);
}

// Notice U: the attribute already has pairs with another reference group.
void warn_if_other_reference(const service_view &service, py::handle attribute, const std::string &label) {
    // An attribute with no registered categories has no reference yet, so its first pair raises no
    // notice. A mismatch only informs; `get_pair` still registers the pair.
    if (!service.get_categories().contains(attribute)) return;
    if (!equals(service.reference_label(attribute), py::str(label))) vx::show_notice(unique_reference_notice, "info");
}

// Two ranges overlap when the larger low is below the smaller high. For example, (0,10) and
// (10,20) give 10<10, which is false, so touching ranges are allowed. (0,15) and (10,20) give
// 10<15, an overlap. Python's `max` and `min` compare the bounds as Python does.
bool ranges_overlap(py::handle reference, py::handle protected_) {
    py::sequence ref = py::reinterpret_borrow<py::sequence>(reference);
    py::sequence pro = py::reinterpret_borrow<py::sequence>(protected_);
    py::object builtins = py::module_::import("builtins");
    py::object low = builtins.attr("max")(ref[0], pro[0]);
    py::object high = builtins.attr("min")(ref[1], pro[1]);
    return less_than(low, high);
}

// `reference` and `protected_` name columns of the service's data frame. All four extremes are
// checked before anything is registered. An empty pair name falls back to "By Weights".
void submit_weighted(const setting_tab &tab, py::handle tmp_out, py::handle reference, py::handle protected_,
                     py::handle name) {
    py::object ref_min = tab.service().get_df()[reference].attr("min")();
    py::object ref_max = tab.service().get_df()[reference].attr("max")();
    py::object pro_min = tab.service().get_df()[protected_].attr("min")();
    py::object pro_max = tab.service().get_df()[protected_].attr("max")();
    if (is_text(ref_min) || is_text(pro_min)) {
        vx::show_notice(weight_notice, "info");
        return;
    }
    if (below_zero(ref_min) || below_zero(ref_max) || below_zero(pro_min) || below_zero(pro_max)) {
        vx::show_notice(weight_notice, "info");
        return;
    }
    in_area(tmp_out, [&] {
        py::object pair_name = equals(name, "") ? py::str("By Weights") : py::reinterpret_borrow<py::object>(name);
        tab.service().add_weighted_pair(reference, protected_, pair_name);
    });
}

void register_pair(const setting_tab &tab, py::handle tmp_out, py::handle attribute, py::handle reference,
                   py::handle protected_) {
    in_area(tmp_out, [&] {
        tab.service().add_reference(attribute, reference);
        tab.service().add_protected(attribute, protected_);
    });
}

}  // namespace

// The current area is cleared first, so the previous notices and table go before this submission's
// outcome is shown. "By Weights" is the column choice that selects weighted pairs. Otherwise the
// column's `meta_info` type picks the categorical check or the numerical range checks.
void get_pair(const setting_tab &tab, py::handle select_col, py::handle ref_select_class_, py::handle ref_value_range,
              py::handle pro_select_class_, py::handle pro_value_range, py::handle weighted_reference,
              py::handle weighted_protected, py::handle category_name) {
    clear_output();
    // Registration errors land here, out of sight; the table shows the outcome.
    py::object tmp_out = make("Output");

    if (equals(select_col, "By Weights")) {
        submit_weighted(tab, tmp_out, weighted_reference, weighted_protected, category_name);
    } else if (equals(tab.panel.attr("meta_info")[select_col][py::str("type")], "categorical")) {
        if (equals(ref_select_class_, pro_select_class_)) {
            vx::show_notice(same_group_notice, "info");
        } else {
            warn_if_other_reference(tab.service(), select_col, categorical_label(select_col, ref_select_class_));
            register_pair(tab, tmp_out, select_col, ref_select_class_, pro_select_class_);
        }
    } else {
        if (equals(ref_value_range, pro_value_range)) {
            vx::show_notice(same_group_notice, "info");
        } else if (ranges_overlap(ref_value_range, pro_value_range)) {
            vx::show_notice(overlap_notice, "info");
        } else {
            warn_if_other_reference(tab.service(), select_col, numerical_label(select_col, ref_value_range));
            register_pair(tab, tmp_out, select_col, ref_value_range, pro_value_range);
        }
    }
    // Redrawn in every branch, even after a notice, so the table always shows the service's
    // current pairs. It is not cleared again because `clear_output` already ran above.
    show_group_table(tab, /*clear_first=*/false);
}

// Reads the eight control values in `get_pair`'s parameter order. A control that no longer exists
// raises ReferenceError through `weak_control::get`. The notices and table appear in `air_output`.
void click_add(const setting_tab &tab) {
    in_area(tab.air_output.get(), [&] {
        py::object values[] = {tab.select_col.get().attr("value"),          tab.select_class_ref.get().attr("value"),
                               tab.value_range_ref.get().attr("value"),     tab.select_class_pro.get().attr("value"),
                               tab.value_range_pro.get().attr("value"),     tab.select_weighted_ref.get().attr("value"),
                               tab.select_weighted_pro.get().attr("value"), tab.category_name.get().attr("value")};
        get_pair(tab, values[0], values[1], values[2], values[3], values[4], values[5], values[6], values[7]);
    });
}

}  // namespace fairness_panel
