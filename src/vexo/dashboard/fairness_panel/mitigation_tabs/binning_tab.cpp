// The "Binning" tab builder: the metric drop-downs, the output areas with the
// first draw of the summary table, the feature and method selectors, the
// bin-count box, the value-range slider and the "Clear All" and "New Config"
// buttons; then the configuration rows and the tab root.
#include "mitigation_tabs/binning_tab.hpp"

#include "interfaces/widget_helpers.hpp"
#include "metric_dropdown.hpp"
#include "mitigation_tabs/mitigation_metrics.hpp"
#include "mitigation_tabs/mitigation_tabs.hpp"
#include "python_values.hpp"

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

}  // namespace

void plot_summary(const binning_tab &tab, py::handle feature_table) {
    in_area(tab.panel.attr("table"), [&] {
        clear_output();
        display(vx::table(feature_table));
    });
}

void redraw_summary(const binning_tab &tab) {
    in_area(tab.panel.attr("table"), [&] { plot_summary(tab, tab.service().get_binning_table()); });
}

void show_in_cap_out(const binning_tab &tab, const std::string &text, const char *signal_type) {
    in_area(tab.cap_out.get(), [&] {
        clear_output();
        vx::show_notice(text.c_str(), signal_type);
    });
}

}  // namespace fairness_panel::binning

namespace fairness_panel::single_model {

using namespace binning;

py::object feature_rebinning_panel(py::handle panel_handle) {
    auto tab = std::make_shared<binning_tab>();
    tab->panel = py::reinterpret_borrow<py::object>(panel_handle);
    const py::object &panel = tab->panel;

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
    redraw_summary(*tab);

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

    tab->metrics = weak_control(metrics);
    tab->performance_metrics = weak_control(performance_metrics);
    tab->cap_out = weak_control(cap_out);
    tab->result_out = weak_control(result_out);
    tab->rebin_feature = weak_control(rebin_feature);
    tab->rebin_type = weak_control(rebin_type);
    tab->bin_size = weak_control(bin_size);
    tab->bin_size_wid = weak_control(bin_size_wid);
    tab->bin_range = weak_control(bin_range);

    configuration_rows rows = build_configuration_rows(tab, bin_type_wid, add_but_1, clear_but_1);
    return build_tab_root(*tab, rows);
}

}  // namespace fairness_panel::single_model
