// The metric options, drop-downs and metric row of the mitigation tabs.
#include "mitigation_tabs/metric_row.hpp"

#include "dashboard_variant.hpp"
#include "evaluation_tabs/evaluation_rules.hpp"
#include "interfaces/widget_helpers.hpp"

namespace fairness_panel::mitigation {

namespace {

// The five items both forms of the row begin with.
py::list metric_columns(py::handle metrics, py::handle performance_metrics) {
    return children_of(column("120px", label("Fairness Metric:")), column("15%", metrics), vx::margin_right("10px"),
                       column("140px", label("Performance Metric:")), column("15%", performance_metrics));
}

py::object row_of(py::list items) { return make("HBox", items, "layout"_a = layout_height("auto")); }

}  // namespace

py::list fairness_metric_options(py::handle panel) {
    // The mitigation tabs are offered only outside the ziriv mode.
    return evaluation::metric_options(panel, single_model_dashboard, evaluation::ziriv_options::ignored);
}

py::list performance_metric_options(py::handle panel) {
    py::list options;
    for (py::handle name : panel.attr("scoring").attr("keys")()) options.append(name);
    return options;
}

py::object metric_dropdown_or_empty(py::handle options) {
    return py::len(options) > 0 ? metric_dropdown(options) : metric_dropdown(options, py::none());
}

py::object metric_row(py::handle metrics, py::handle performance_metrics) {
    return row_of(metric_columns(metrics, performance_metrics));
}

py::object metric_row(py::handle metrics, py::handle performance_metrics, const char *label_text,
                      const char *label_width, py::handle control) {
    py::list items = metric_columns(metrics, performance_metrics);
    items.append(vx::margin_right("10px"));
    items.append(column(label_width, label(label_text)));
    items.append(column("15%", control));
    return row_of(items);
}

}  // namespace fairness_panel::mitigation
