// The "Setting" tab's selector row: the selectors that fit the chosen
// attribute, and the live readout under each range slider.
#include <cmath>
#include <optional>
#include <utility>

#include "common/errors.hpp"
#include "common/python_values.hpp"
#include "finite_values.hpp"
#include "interfaces/widget_helpers.hpp"
#include "python_comparisons.hpp"
#include "setting_tab/category_options.hpp"
#include "setting_tab/setting_build.hpp"
#include "widget_tree.hpp"

namespace fairness_panel {

namespace {

constexpr const char *no_range_notice = "No finite values to choose a range from";

// Both bounds in one format, chosen by the attribute's maximum.
void slider_result(py::handle panel, py::handle slider) {
    bool exponent_form = greater_than(panel.attr("max_"), py::int_(100));
    py::sequence range = py::reinterpret_borrow<py::sequence>(slider);
    std::string fragment = "<p style=\"margin-top: -5px\">" + range_bound_text(range[0], exponent_form) + " - " +
                           range_bound_text(range[1], exponent_form) + "</p>";
    display(make("HTML", "value"_a = fragment));
}

void set_slider_range(py::handle slider, py::handle low, py::handle high, py::handle step, py::handle value) {
    in_one_update(slider, [&] {
        set_range_bounds(slider, low, high);
        slider.attr("step") = step;
        slider.attr("value") = value;
    });
}

py::object weighted_row(const setting_build &build) {
    return row(column("120px", build.category_name.get()), vx::margin_right("10px"),
               column("70px", build.ref_label.get()), column("20%", build.select_weighted_ref.get()),
               vx::margin_right("10px"),
               column("70px", build.pro_label.get()), column("20%", build.select_weighted_pro.get()));
}

// traitlets compares a selector's old options with the new ones, one by one,
// to tell whether they changed; NumPy 1.x warns when that compares one of its
// numbers with a (label, value) pair, and the warning would be printed in the
// selector area.
void set_options(py::handle selector, const py::list &options) {
    py::module_ warnings = py::module_::import("warnings");
    vexo::with_context(warnings.attr("catch_warnings")(), [&] {
        warnings.attr("filterwarnings")("ignore", "message"_a = "elementwise comparison failed");
        selector.attr("options") = options;
    });
}

py::object categorical_row(const setting_build &build, py::handle column_values) {
    py::list unique_value = labelled_options(column_values);
    set_options(build.select_class_ref.get(), unique_value);
    set_options(build.select_class_pro.get(), unique_value);
    return row(column("80px", build.ref_label.get()), column("30%", build.select_class_ref.get()),
               vx::margin_right("10px"),
               column("80px", build.pro_label.get()), column("30%", build.select_class_pro.get()));
}

py::object numerical_row(const setting_build &build, py::handle column_values) {
    const std::optional<std::pair<double, double>> bounds = finite_bounds(column_values);
    if (!bounds) return vx::notification(no_range_notice, "info");
    const auto [low, high] = *bounds;
    py::float_ min_(low), max_(high), step_(hundredth_step(low, high));
    py::list value_ = children_of(min_, max_);
    build.panel.attr("max_") = max_;
    // The sliders of the last attribute would stay on show until this row
    // replaces them; on show, they would fit their old values into the new
    // bounds and send those back over the new values. Off the page, they take
    // the new settings as they are.
    clear_output();
    set_slider_range(build.value_range_ref.get(), min_, max_, step_, value_);
    set_slider_range(build.value_range_pro.get(), min_, max_, step_, value_);

    py::object panel = build.panel;
    auto readout = [&](py::handle slider) {
        return bind_output(py::cpp_function([panel](py::handle value) { slider_result(panel, value); }, py::arg("slider")),
                           py::dict("slider"_a = slider));
    };
    py::object ref_value = readout(build.value_range_ref.get());
    py::object pro_value = readout(build.value_range_pro.get());
    return row(column("80px", build.ref_label.get()), column("30%", build.value_range_ref.get(), ref_value),
               vx::margin_right("10px"),
               column("80px", build.pro_label.get()), column("30%", build.value_range_pro.get(), pro_value));
}

}  // namespace

std::string range_bound_text(py::handle bound, bool exponent_form) {
    if (exponent_form) return py::str("{:.2e}").attr("format")(bound).cast<std::string>();
    // NumPy rounds by way of bound * 100, which passes the largest double for
    // a bound below about -1.8e306; a bound that large is a whole number,
    // which rounding leaves as it is. The service labels its ranges alike.
    if (const std::optional<double> value = vexo::as_float(bound); value && std::isfinite(*value) &&
                                                                    !std::isfinite(*value * 100))
        return float_text(bound);
    return float_text(module_name("np").attr("round")(bound, 2));
}

void class_name(const setting_build &build, py::handle select_col) {
    if (equals(select_col, "By Weights")) {
        display(weighted_row(build));
        return;
    }
    bool categorical = equals(build.panel.attr("meta_info")[select_col][py::str("type")], "categorical");
    py::object df_val = column_values(build.service().get_df(), build.panel.attr("columns"), select_col);
    display(categorical ? categorical_row(build, df_val) : numerical_row(build, df_val));
}

}  // namespace fairness_panel
