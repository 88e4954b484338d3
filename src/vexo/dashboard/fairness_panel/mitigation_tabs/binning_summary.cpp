// The "Binning" tab's summary table: the service's binning table, drawn in the
// panel's `table` area at each build and again after every change of the
// configurations.
#include "interfaces/widget_helpers.hpp"
#include "mitigation_tabs/binning_tab.hpp"

namespace fairness_panel::binning {

namespace {

// Empties the panel's `table` area, read afresh, and shows `feature_table` in it.
void plot_summary(const binning_build &build, py::handle feature_table) {
    in_area(build.panel.attr("table"), [&] {
        clear_output();
        display(vx::table(feature_table));
    });
}

}  // namespace

void redraw_summary(const binning_build &build) {
    in_area(build.panel.attr("table"), [&] { plot_summary(build, build.service().get_binning_table()); });
}

}  // namespace fairness_panel::binning
