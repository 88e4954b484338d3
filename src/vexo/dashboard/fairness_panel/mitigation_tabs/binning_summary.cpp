// The "Binning" tab's root: the metric row above the summary area, which holds
// the summary table, the first configuration row, the notices, the second row
// and the evaluation figure.
#include "interfaces/widget_helpers.hpp"
#include "mitigation_tabs/binning_tab.hpp"
#include "mitigation_tabs/metric_row.hpp"

namespace fairness_panel::binning {

py::object build_tab_root(const binning_tab &tab, const configuration_rows &rows) {
    py::object summary_all = make("VBox", children_of(tab.panel.attr("table"), vx::margin_top("5px"), rows.change_box,
                                                      tab.cap_out.get(), vx::divider(), rows.second_row,
                                                      column("80%", tab.result_out.get())));
    py::object bi_ui0 = mitigation::metric_row(tab.metrics.get(), tab.performance_metrics.get());
    return mitigation::tab_root(bi_ui0, summary_all);
}

}  // namespace fairness_panel::binning
