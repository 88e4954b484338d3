// The single-model dashboard card: the model choice and the model set-up,
// which shows the tab bar.
#include "interfaces/pipelines.hpp"
#include "interfaces/service.hpp"
#include "interfaces/widget_helpers.hpp"
#include "python_comparisons.hpp"
#include "single_model_dashboard.hpp"
#include "tab_bar.hpp"
#include "widget_tree.hpp"

namespace fairness_panel::single_model {

namespace {

// The "Select Model" placeholder leaves the card empty. Otherwise the pipeline's scoring, columns,
// meta info and feature names and types are copied onto the panel before the service is made,
// since the tabs read them from the panel; in ziriv mode an uninstalled service stops before the
// tab bar is shown.
void model_fairness_all(py::handle panel, py::handle model, py::handle original_scale) {
    if (equals(model, "Select Model")) return;
    pipeline_view pipeline(panel.attr("registered_pipeline")[model]);
    panel.attr("scoring") = pipeline.scoring();
    panel.attr("columns") = pipeline.columns();
    panel.attr("meta_info") = pipeline.meta_info();
    panel.attr("feature_names") = pipeline.get_feature_names();
    panel.attr("feature_types") = pipeline.get_feature_types();

    if (single_model_dashboard.in_ziriv_mode(panel)) {
        panel.attr("fairness_api") = service_view::make_fairness_api_ziriv(pipeline.object(), original_scale);
        // A service that cannot run here says so itself; the card stays quiet.
        if (service_view::of(panel, "fairness_api").uninstalled()) return;
    } else {
        panel.attr("fairness_api") = service_view::make_fairness_api(pipeline.object(), original_scale);
    }
    display(tab_box(panel, single_model_dashboard));
}

// The model drop-down starts on the "Select Model" placeholder; the Original Scale box is fixed on
// and disabled, so each selection passes a true scale.
py::object card(py::handle panel_handle) {
    py::object panel = py::reinterpret_borrow<py::object>(panel_handle);
    py::object model_select = make("Dropdown", "options"_a = model_options(panel.attr("registered_pipeline")),
                                   "value"_a = "Select Model", "disabled"_a = false, "style"_a = initial_style(),
                                   "layout"_a = layout_width("40%"));
    py::object original_scale_wid =
        make("Checkbox", "value"_a = true, "disabled"_a = true, "indent"_a = false, "description"_a = "Original Scale");
    // Reruns `model_fairness_all` whenever the model or the scale changes, redrawing the tab bar
    // in this output.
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

}  // namespace

// Closing the card closes all of it, the tab bar and the tab on show included.
py::object dashboard_card(py::handle panel) {
    // The card is built inside `ownership::card`, which receives the builder rather than a
    // finished widget.
    return ownership::card([&] { return card(panel); });
}

}  // namespace fairness_panel::single_model
