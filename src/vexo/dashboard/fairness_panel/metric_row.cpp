// The labelled row atop a tab.
#include "metric_row.hpp"

#include "interfaces/widget_helpers.hpp"
#include "widget_tree.hpp"

namespace fairness_panel {

py::object metric_row(std::initializer_list<labelled_control> controls) {
    py::list items;
    for (const labelled_control &entry : controls) {
        // The spacer goes only between entries: there is none before the first label and none
        // after the last control.
        if (!items.empty()) items.append(vx::margin_right("10px"));
        items.append(column(entry.label_width, label(entry.label)));
        // Each control's column is "15%" whatever its label's width.
        items.append(column("15%", entry.control));
    }
    return make("HBox", items, "layout"_a = layout_height("auto"));
}

}  // namespace fairness_panel
