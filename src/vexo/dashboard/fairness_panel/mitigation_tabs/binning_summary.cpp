// The "Binning" tab's root: the metric row above the summary area, which holds
// the summary table, the first configuration row, the notices, the second row
// and the evaluation figure.
#include "interfaces/widget_helpers.hpp"
#include "mitigation_tabs/binning_tab.hpp"
#include "mitigation_tabs/mitigation_metrics.hpp"

namespace fairness_panel::binning {

py::object build_tab_root(const binning_tab &tab, const configuration_rows &rows) {
    py::object table = tab.panel.attr("table");
    py::object gap = vx::margin_top("5px");
    py::object divider = vx::divider();
    py::object results_box = column("80%", tab.result_out.get());
    py::object summary_all = make("VBox", children_of(table, gap, rows.change_box, tab.cap_out.get(), divider,
                                                      rows.second_row, results_box));
    py::object bi_ui0 = metric_row(
        {mitigation::fairness_metric(tab.metrics.get()), mitigation::performance_metric(tab.performance_metrics.get())});
    return mitigation::tab_root(bi_ui0, summary_all);
}

}  // namespace fairness_panel::binning
