// The "Binning" tab's two configuration rows: feature, method, bin settings and
// "APPLY" above "EVALUATE", "New Config" and "Clear All", with the four buttons
// bound to their handlers, and the notice area between the rows.
#include "interfaces/widget_helpers.hpp"
#include "mitigation_tabs/binning_tab.hpp"

namespace fairness_panel::binning {

namespace {

// A button's click handler. A click has no output area of its own: whatever
// error leaves the handler is shown in `cap_out`, emptied first, rather than
// only in the front end's log.
py::cpp_function click_handler(const shared_build &build, void (*handler)(const binning_build &)) {
    return py::cpp_function(
        [build, handler](py::handle) {
            try {
                handler(*build);
            } catch (...) {
                py::error_already_set error = vexo::current_exception_as_python();
                if (!error.matches(PyExc_Exception)) throw error;
                in_area(build->cap_out.get(), [&] {
                    clear_output();
                    throw error;
                });
            }
        },
        py::arg("b"));
}

// The invisible, option-less drop-down that keeps an empty column's width;
// one per column, as a widget has one parent.
py::object place_holder() {
    py::object place_holder = make("Dropdown", "layout"_a = layout_width("auto"));
    hide(place_holder);
    return place_holder;
}

py::object spread_row(py::object col_1, py::object col_2, py::object col_3, py::object col_4, py::object col_5) {
    return make("HBox", children_of(col_1, col_2, col_3, col_4, col_5),
                "layout"_a = make("Layout", "justify_content"_a = "space-between"));
}

}  // namespace

void show_in_cap_out(const binning_build &build, const std::string &text, const char *signal_type) {
    in_area(build.cap_out.get(), [&] {
        clear_output();
        vx::show_notice(text.c_str(), signal_type);
    });
}

configuration_rows build_configuration_rows(const shared_build &build, py::handle bin_type_wid, py::handle add_but_1,
                                            py::handle clear_but_1) {
    py::object change_butt =
        add_class(make("Button", "description"_a = "APPLY", "button_style"_a = "danger"), "pbtn");
    on_click(change_butt, click_handler(build, rebin_fea));
    on_click(add_but_1, click_handler(build, add_fea));
    on_click(clear_but_1, click_handler(build, clear_fea));

    py::object cr_butt = make("HBox", children_of(change_butt, vx::margin_right("5px")), "layout"_a = layout_width("auto"));
    py::object bin_set_wid = bind_output(
        py::cpp_function([build](py::handle feature, py::handle type) { show_bin_set(*build, feature, type); },
                         py::arg("feature"), py::arg("type")),
        py::dict("feature"_a = build->rebin_feature.get(), "type"_a = build->rebin_type.get()));

    py::object refit_butt = add_class(
        make("Button", "description"_a = "EVALUATE", "button_style"_a = "danger", "layout"_a = layout_width("auto")),
        "pbtn");
    on_click(refit_butt, click_handler(build, approximate));

    py::object col_1 = column("20%", build->rebin_feature.get());
    py::object col_2 = column("20%", bin_type_wid);
    py::object col_3 = make("VBox", children_of(bin_set_wid),
                            "layout"_a = make("Layout", "width"_a = "20%", "align_content"_a = "center"));
    py::object col_4 = column("20%", cr_butt);
    py::object col_5 = column("10%", place_holder());
    py::object change_box = spread_row(col_1, col_2, col_3, col_4, col_5);

    py::object col_1_2 = column("20%", refit_butt);
    py::object col_2_2 = column("20%", add_but_1);
    py::object col_3_2 = column("20%", clear_but_1);
    py::object col_4_2 = column("20%", place_holder());
    py::object col_5_2 = column("10%", place_holder());
    py::object second_row = spread_row(col_1_2, col_2_2, col_3_2, col_4_2, col_5_2);
    return {change_box, second_row};
}

}  // namespace fairness_panel::binning
