// The "Binning" tab's root: the metric row above the summary area, which holds
// the summary table, the first configuration row, the notices, the second row
// and the evaluation figure.
#include "interfaces/widget_helpers.hpp"
#include "mitigation_tabs/binning_tab.hpp"

namespace fairness_panel::binning {

py::object build_tab_root(const binning_tab &tab, const configuration_rows &rows) {
    py::object summary_all = make("VBox", children_of(tab.panel.attr("table"), vx::margin_top("5px"), rows.change_box,
                                                      tab.cap_out.get(), vx::divider(), rows.second_row,
                                                      column("80%", tab.result_out.get())));
    py::object bi_ui0 = row(column("120px", label("Fairness Metric:")),
                            column("15%", tab.metrics.get()),
                            vx::margin_right("10px"),
                            column("140px", label("Performance Metric:")),
                            column("15%", tab.performance_metrics.get()));
    py::object fr_all_panel = make("VBox", children_of(bi_ui0, summary_all), "layout"_a = layout_width("100%"));
    return add_class(fr_all_panel, "fix-img");
}

}  // namespace fairness_panel::binning
