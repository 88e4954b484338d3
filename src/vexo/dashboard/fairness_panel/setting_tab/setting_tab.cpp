// The "Setting" tab: its controls, boxes and bindings. One builder serves both
// dashboards; the variant says where the service is, how a regressor is told,
// where the favourable threshold starts and which spacer parts the rows.
#include "setting_tab/setting_tab.hpp"

#include <memory>

#include "interfaces/widget_helpers.hpp"
#include "python_comparisons.hpp"
#include "setting_tab/category_options.hpp"
#include "setting_tab/setting_build.hpp"

namespace fairness_panel {

namespace {

// Dashboard differences the shared builder needs; `dashboard` is copied into each build, and every
// service lookup and regressor check goes through it.
struct setting_variant {
    const dashboard_variant *dashboard;
    // A regressor's favourable threshold starts at its target's median;
    // otherwise it starts at 0.5.
    bool median_threshold;
    // The spacer between the add row and the favourable row.
    py::object (*row_spacer)();
};

// The single-model tab separates the add row from the favourable row with a 5px horizontal margin;
// the comparison tab uses a 5px vertical margin.
py::object horizontal_spacer() { return vx::margin_right("5px"); }
py::object vertical_spacer() { return vx::margin_top("5px"); }

// Single-model tabs start a regressor's threshold at the target median; comparison tabs always
// start at "0.5".
const setting_variant single_model_setting{&single_model_dashboard, /*median_threshold=*/true, horizontal_spacer};
const setting_variant comparison_setting{&comparison_dashboard, /*median_threshold=*/false, vertical_spacer};

// "By Weights" comes first, followed by each column in the panel's order; `select_col` starts on
// it, so the weighted selectors are the first row on show.
py::list attribute_options(py::handle panel) {
    py::list options;
    options.append("By Weights");
    for (py::handle column : panel.attr("columns")) options.append(column);
    return options;
}

// The sorted distinct values of the data's first column.
py::list first_column_classes(const service_view &service) {
    // `iloc[:, 0]` takes the first column by position, whatever its name; the class drop-downs
    // hold its values only until `class_name` swaps in the chosen attribute's options.
    py::object first = service.get_df().attr("iloc")[py::make_tuple(py::slice(py::none(), py::none(), py::none()), 0)];
    return labelled_options(first);
}

// Positions 0 to n-1 of the group table for the delete drop-down: a 3-row table gives [0, 1, 2],
// an empty one gives no options.
py::object row_positions(py::handle group_table) {
    return module_name("np").attr("arange")(group_table.attr("shape")[py::int_(0)]);
}

// The target's median (rounded to 6 places) for a regressor, else 0.5, as
// the interpreter writes a float.
py::str default_threshold(const setting_build &build, const setting_variant &variant) {
    // The regressor check runs only for the single-model variant. The target is cast to float so
    // that an integer column also yields a float median; e.g. targets [1, 2, 3, 10] give median
    // 2.5 and the text "2.5".
    if (!variant.median_threshold || !build.dashboard->is_regressor(build.service())) return py::str("0.5");
    service_view service = build.service();
    py::object np = module_name("np");
    py::object target = service.get_df()[service.target_name()].attr("astype")(py::module_::import("builtins").attr("float"));
    return py::str(float_text(np.attr("round")(np.attr("median")(target), 6)));
}

py::object build_setting_tab(py::handle panel_handle, const setting_variant &variant) {
    // Shared with every callback closure below, so the panel and the control references outlive
    // this call for as long as any binding is kept.
    auto build = std::make_shared<setting_build>();
    build->panel = py::reinterpret_borrow<py::object>(panel_handle);
    build->dashboard = variant.dashboard;
    const py::object &panel = build->panel;
    const dashboard_variant &dashboard = *variant.dashboard;

    // A regressor is favourable "lower" or "higher", other models 0 or 1; `target_fav` starts on
    // the second entry, "higher" or 1.
    py::list fav_select = dashboard.is_regressor(build->service()) ? children_of("lower", "higher") : children_of(0, 1);

    // The drop-down widget has no placeholder; its hint goes to the tooltip.
    py::object select_col = make("Dropdown", "options"_a = attribute_options(panel), "value"_a = "By Weights",
                                 "disabled"_a = false, "style"_a = initial_style(), "layout"_a = layout_width("auto"));
    // Both weight selectors start on the first column; `weights_refused` judges whatever pair is
    // chosen when ADD is pressed.
    py::object select_weighted_ref = make("Dropdown", "options"_a = panel.attr("columns"),
                                          "value"_a = panel.attr("columns")[py::int_(0)], "disabled"_a = false,
                                          "style"_a = initial_style(), "layout"_a = layout_width("auto"));
    py::object select_weighted_pro = make("Dropdown", "options"_a = panel.attr("columns"),
                                          "value"_a = panel.attr("columns")[py::int_(0)], "disabled"_a = false,
                                          "style"_a = initial_style(), "layout"_a = layout_width("auto"));
    py::object category_name = make("Text", "value"_a = "", "placeholder"_a = "Category Name",
                                    "style"_a = initial_style(), "disabled"_a = false, "layout"_a = layout_width("auto"));
    // `option_equals` lets the widget match a chosen value with `same_option`, so a missing value
    // the user picks still matches its own option.
    py::object select_class_ref = make("Dropdown", "options"_a = first_column_classes(build->service()),
                                       "tooltip"_a = "Choose Reference group", "equals"_a = option_equals(),
                                       "style"_a = initial_style(), "disabled"_a = false, "layout"_a = layout_width("auto"));
    // Placeholder bounds; `numerical_row` resets min, max, step and value for each numeric
    // attribute, and the built-in readout is off because `slider_result` writes its own below the
    // slider.
    py::object value_range_ref = make("FloatRangeSlider", "min"_a = 0, "max"_a = 100, "step"_a = 0.1,
                                      "disabled"_a = false, "readout"_a = false, "layout"_a = layout_width("auto"));
    py::object select_class_pro = make("Dropdown", "options"_a = first_column_classes(build->service()),
                                       "tooltip"_a = "Choose Protected group", "equals"_a = option_equals(),
                                       "style"_a = initial_style(), "disabled"_a = false, "layout"_a = layout_width("auto"));
    py::object value_range_pro = make("FloatRangeSlider", "min"_a = 0, "max"_a = 100, "step"_a = 0.1,
                                      "disabled"_a = false, "readout"_a = false, "layout"_a = layout_width("auto"));
    // Filled from the current group table; `show_group_table` replaces these options after every
    // addition or deletion.
    py::object remove_index = make("Dropdown", "options"_a = row_positions(build->service().get_group_df()),
                                   "tooltip"_a = "Choose group index", "style"_a = initial_style(),
                                   "disabled"_a = false, "layout"_a = layout_width("100%"));
    py::object target_fav = make("Dropdown", "options"_a = fav_select, "value"_a = fav_select[1],
                                 "style"_a = initial_style(), "disabled"_a = false, "layout"_a = layout_width("auto"));
    // A Text box, so the threshold reaches `get_fav` as a string, stored without conversion.
    py::object target_threshold = make("Text", "value"_a = default_threshold(*build, variant), "disabled"_a = false,
                                       "style"_a = initial_style(), "layout"_a = layout_width("auto"));

    py::object air_output = make("Output");
    py::object update = add_class(make("Button", "description"_a = "ADD", "button_style"_a = "danger",
                                       "layout"_a = layout_width("auto")), "pbtn");
    py::object delete_ = add_class(make("Button", "description"_a = "DEL", "button_style"_a = "danger",
                                        "layout"_a = layout_width("100%")), "pbtn");
    // Read the group table inside the area, so that a failing service shows there.
    in_area(air_output, [&] {
        // The table is fetched before the area is cleared, so a service error leaves its message
        // rather than an empty area.
        py::object group = build->service().get_group_df();
        clear_output();
        display(styled_table(group));
    });
    // Button callbacks ignore the button argument and read every value from the build's controls
    // at click time.
    on_click(update, py::cpp_function([build](py::handle) { click_add(*build); }, py::arg("b")));
    on_click(delete_, py::cpp_function([build](py::handle) { click_delete(*build); }, py::arg("b")));

    py::object variable_label = label("Add Category:");
    py::object ref_label = label("Reference:");
    py::object pro_label = label("Protected:");
    py::object remove_label = label("Delete Group:");
    py::object target_fav_label = label("Favorable Class:");
    py::object target_thres_label = label("Favorable Threshold:");
    // A 5px-high filler placed under the ADD button in its column.
    py::object space = make("HBox", children_of(label("")), "layout"_a = layout_height("5px"));

    // A regressor outside ziriv mode hides the threshold and its label; the text box stays bound,
    // so `get_fav` still records its value.
    if (dashboard.is_regressor(build->service()) && !dashboard.in_ziriv_mode(panel)) {
        hide(target_threshold);
        hide(target_thres_label);
    }

    // The click handlers above read these fields only when clicked, by which time every one is
    // set.
    build->select_col = weak_control(select_col);
    build->select_weighted_ref = weak_control(select_weighted_ref);
    build->select_weighted_pro = weak_control(select_weighted_pro);
    build->category_name = weak_control(category_name);
    build->select_class_ref = weak_control(select_class_ref);
    build->value_range_ref = weak_control(value_range_ref);
    build->select_class_pro = weak_control(select_class_pro);
    build->value_range_pro = weak_control(value_range_pro);
    build->remove_index = weak_control(remove_index);
    build->target_fav = weak_control(target_fav);
    build->target_threshold = weak_control(target_threshold);
    build->air_output = weak_control(air_output);
    build->ref_label = weak_control(ref_label);
    build->pro_label = weak_control(pro_label);

    // Redraws the selector row whenever the attribute changes: weight selectors, class drop-downs
    // or range sliders.
    py::object select_class_out = bind_output(
        py::cpp_function([build](py::handle value) { class_name(*build, value); }, py::arg("select_col")),
        py::dict("select_col"_a = select_col));
    // Placed nowhere: the binding is there for its effect on the service.
    bind_output(py::cpp_function([build](py::handle fav_threshold, py::handle fav_class) {
                    // Runs on any change to either control, storing both values together.
                    get_fav(*build, fav_threshold, fav_class);
                }, py::arg("fav_threshold"), py::arg("fav_class")),
                py::dict("fav_threshold"_a = target_threshold, "fav_class"_a = target_fav));

    // The add row: label, attribute drop-down, the selector row that fits it, and the ADD button.
    py::object col_1 = column("110px", variable_label);
    py::object col_2 = column("15%", select_col);
    py::object col_3 = column("55%", select_class_out);
    py::object col_4 = column("15%", update, space);
    py::object bi_ui0 = row(col_1, col_2, vx::margin_right("10px"), col_3, vx::margin_right("10px"), col_4);
    py::object fav_ui = row(column("110px", target_fav_label), column("15%", target_fav), vx::margin_right("10px"),
                            column("130px", target_thres_label), column("15%", target_threshold));
    py::object remove_wid = make("HBox",
                                 children_of(plain_column("110px", remove_label), plain_column("35%", remove_index),
                                             vx::margin_right("10px"), plain_column("35%", delete_)),
                                 "layout"_a = layout_width("45%"));
    // Negative margins pull the heading close to the rows above and below it.
    py::object group_name = label("<h4 style=\"margin-top: -5px; margin-bottom: -5px\">Group Setting:</h4>");
    // Top to bottom: heading, add row, the variant's spacer, favourable row, divider, delete row,
    // and the area where the group table and notices appear.
    return make("VBox",
                children_of(group_name, vx::margin_top("5px"), bi_ui0, variant.row_spacer(), fav_ui, vx::divider(),
                            remove_wid, air_output),
                "layout"_a = layout_width("100%"));
}

}  // namespace

// After a deletion the table is redrawn over the old one and the delete options shrink to match;
// e.g. removing one of 3 pairs leaves options [0, 1]. Additions pass false, so the refusal notices
// printed just before stay above the new table.
void show_group_table(const setting_build &build, bool clear_first) {
    py::object group = build.service().get_group_df();
    if (clear_first) clear_output();
    display(styled_table(group));
    build.remove_index.get().attr("options") = row_positions(group);
}

// Both dashboards build the same tab; only the variant passed here differs.
py::object single_model::pair_panel(py::handle panel) { return build_setting_tab(panel, single_model_setting); }

py::object comparison::pair_panel(py::handle panel) { return build_setting_tab(panel, comparison_setting); }

}  // namespace fairness_panel
