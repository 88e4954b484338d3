// The single-model dashboard card: model choice, model set-up and tab dispatch.
#include "interfaces/pipelines.hpp"
#include "interfaces/service.hpp"
#include "interfaces/widget_helpers.hpp"
#include "single_model_dashboard.hpp"
#include "widget_tree.hpp"

namespace fairness_panel::single_model {

namespace {

// Tab name to builder method, in the order the name is tested.
constexpr const char *dispatch_table[][2] = {
    {"Setting", "pair_panel"},
    {"Metrics", "metric_panel"},
    {"Segmented", "segment_panel"},
    {"Thresholding", "cutoff_panel"},
    {"Binning", "feature_rebinning_panel"},
    {"Feature Removal", "feature_select_panel"},
};

void show_tab(py::handle panel, py::handle toggle) {
    print(py::str("Calculating..."));
    for (const auto &[tab_name, builder] : dispatch_table) {
        if (!equals(toggle, tab_name)) continue;
        py::object tab = panel.attr(builder)();
        py::object show_int = add_class(make("Box", children_of(tab)), "inner-padding");
        clear_output();
        display(show_int);
        return;
    }
}

void model_fairness_all(py::handle panel, py::handle model, py::handle original_scale) {
    if (equals(model, "Select Model")) return;
    pipeline_view pipeline(panel.attr("registered_pipeline")[model]);
    panel.attr("scoring") = pipeline.scoring();
    panel.attr("columns") = pipeline.columns();
    panel.attr("meta_info") = pipeline.meta_info();
    panel.attr("feature_names") = pipeline.get_feature_names();
    panel.attr("feature_types") = pipeline.get_feature_types();

    py::list fairness_list = children_of("Setting", "Metrics", "Segmented");
    if (py::bool_(panel.attr("use_ziriv"))) {
        panel.attr("fairness_api") = service_view::make_fairness_api_ziriv(pipeline.object(), original_scale);
        // A service that cannot run here says so itself; the card stays quiet.
        if (service_view::of(panel, "fairness_api").uninstalled()) return;
    } else {
        panel.attr("fairness_api") = service_view::make_fairness_api(pipeline.object(), original_scale);
        for (const char *name : {"Thresholding", "Binning", "Feature Removal"}) fairness_list.append(name);
    }

    py::object toggle_buttons = add_class(make("ToggleButtons", "options"_a = fairness_list, "description"_a = "",
                                               "disabled"_a = false, "button_style"_a = ""),
                                          "narrow-tab-fairness");
    py::object owner = py::reinterpret_borrow<py::object>(panel);
    py::object inter_out = bind_output(
        py::cpp_function([owner](py::handle toggle) { show_tab(owner, toggle); }, py::arg("toggle")),
        py::dict("toggle"_a = toggle_buttons));
    display(make("VBox", children_of(toggle_buttons, inter_out)));
}

}  // namespace

py::object dashboard_card(py::handle panel_handle) {
    py::object panel = py::reinterpret_borrow<py::object>(panel_handle);
    py::object model_select = make("Dropdown", "options"_a = model_options(panel.attr("registered_pipeline")),
                                   "value"_a = "Select Model", "disabled"_a = false, "style"_a = initial_style(),
                                   "layout"_a = layout_width("40%"));
    py::object original_scale_wid =
        make("Checkbox", "value"_a = true, "disabled"_a = true, "indent"_a = false, "description"_a = "Original Scale");
    py::object model_fairness_show = bind_output(
        py::cpp_function([panel](py::handle model, py::handle original_scale) {
            model_fairness_all(panel, model, original_scale);
        }, py::arg("model"), py::arg("original_scale")),
        py::dict("model"_a = model_select, "original_scale"_a = original_scale_wid));
    py::object model_wid = make("HBox", children_of(model_select, vx::margin_top("10px"), original_scale_wid),
                                "layout"_a = make("Layout", "width"_a = "50%", "justify_content"_a = "space-between"));
    py::object container = make("VBox", children_of(model_wid, vx::margin_top("10px"), model_fairness_show));
    add_class(container, "card-with-tab");
    return container;
}

}  // namespace fairness_panel::single_model
