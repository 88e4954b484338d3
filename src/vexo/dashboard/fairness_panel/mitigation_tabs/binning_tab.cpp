// The "Binning" tab builder: the metric drop-downs, the output areas with the
// first draw of the summary table, the feature and method selectors, the
// bin-count box, the value-range slider and the "Clear All" and "New Config"
// buttons; then the configuration rows and the tab root.
#include "mitigation_tabs/binning_tab.hpp"

#include "interfaces/widget_helpers.hpp"
#include "metric_dropdown.hpp"
#include "mitigation_tabs/mitigation_metrics.hpp"
#include "mitigation_tabs/mitigation_tabs.hpp"
#include "python_comparisons.hpp"

namespace fairness_panel::binning {

namespace {

// "Select Attribute", then the features typed exactly "numerical", in the
// order of `feature_names`. A feature without a type entry is not offered.
py::list rebin_feature_options(py::handle panel) {
    py::list options;
    options.append("Select Attribute");
    py::sequence names = panel.attr("feature_names");
    py::sequence types = panel.attr("feature_types");
    const size_t typed = types.size();
    for (size_t position = 0; position < names.size() && position < typed; ++position) {
        if (equals(types[position], "numerical")) options.append(names[position]);
    }
    return options;
}

py::object action_button(const char *description) {
    return add_class(make("Button", "description"_a = description, "layout"_a = layout_width("auto"),
                          "button_style"_a = "danger"),
                     "pbtn");
}

py::object labelled_row(const char *text, py::handle control, py::object layout) {
    return make("HBox", children_of(label(text), control), "layout"_a = std::move(layout));
}

// The metric row above the summary area, which holds the summary table, the
// first configuration row, the notices, the second row and the evaluation figure.
py::object tab_root_of(const binning_build &build, const configuration_rows &rows) {
    py::object table = build.panel.attr("table");
    py::object gap = vx::margin_top("5px");
    py::object divider = vx::divider();
    py::object results_box = column("80%", build.result_out.get());
    py::object summary_all = make("VBox", children_of(table, gap, rows.change_box, build.cap_out.get(), divider,
                                                      rows.second_row, results_box));
    py::object bi_ui0 = metric_row({mitigation::fairness_metric(build.metrics.get()),
                                    mitigation::performance_metric(build.performance_metrics.get())});
    return mitigation::tab_root(bi_ui0, summary_all);
}

}  // namespace

}  // namespace fairness_panel::binning

namespace fairness_panel::single_model {

using namespace binning;

py::object feature_rebinning_panel(py::handle panel_handle) {
    auto build = std::make_shared<binning_build>();
    build->panel = py::reinterpret_borrow<py::object>(panel_handle);
    const py::object &panel = build->panel;

    py::object metrics = metric_dropdown(mitigation::fairness_metric_options(panel));
    py::object performance_metrics = metric_dropdown(mitigation::performance_metric_options(panel));

    // No icon-font style sheet is linked: JupyterLab 4 and Notebook 7 carry
    // Font Awesome (5, with the 4.x class names) in their own style, and this
    // tab draws no icon from it; a link to an outside host would only add a
    // request at every build that an offline machine cannot answer.
    panel.attr("table") = make("Output");
    py::object cap_out = make("Output");
    py::object result_out = make("Output");
    // A summary that cannot be drawn shows its traceback in place of the table.
    redraw_summary(*build);

    py::object rebin_feature = make("Dropdown", "options"_a = rebin_feature_options(panel),
                                    "value"_a = "Select Attribute", "disabled"_a = false, "style"_a = initial_style(),
                                    "layout"_a = layout_width("auto"));
    py::object rebin_type = make("Dropdown", "options"_a = children_of("Quantile", "Customize"), "value"_a = "Quantile",
                                 "disabled"_a = false, "style"_a = initial_style(), "layout"_a = layout_width("100%"));
    py::object bin_type_wid = labelled_row("Method: ", rebin_type, layout_width("100%"));
    py::object bin_size = make("BoundedIntText", "value"_a = 5, "min"_a = 1, "max"_a = 30, "step"_a = 1,
                               "disabled"_a = false, "layout"_a = layout_width("100%"));
    py::object bin_size_wid =
        labelled_row("n_bins: ", bin_size, make("Layout", "width"_a = "100%", "margin"_a = "-2px 0px 0px 0px"));
    py::object bin_range = make("FloatRangeSlider", "min"_a = 0, "max"_a = 100, "step"_a = 0.1, "disabled"_a = false,
                                "readout"_a = true, "readout_format"_a = ".2f", "layout"_a = layout_width("auto"));
    py::object clear_but_1 = action_button("Clear All");
    py::object add_but_1 = action_button("New Config");

    build->metrics = weak_control(metrics);
    build->performance_metrics = weak_control(performance_metrics);
    build->cap_out = weak_control(cap_out);
    build->result_out = weak_control(result_out);
    build->rebin_feature = weak_control(rebin_feature);
    build->rebin_type = weak_control(rebin_type);
    build->bin_size = weak_control(bin_size);
    build->bin_size_wid = weak_control(bin_size_wid);
    build->bin_range = weak_control(bin_range);

    configuration_rows rows = build_configuration_rows(build, bin_type_wid, add_but_1, clear_but_1);
    return tab_root_of(*build, rows);
}

}  // namespace fairness_panel::single_model
