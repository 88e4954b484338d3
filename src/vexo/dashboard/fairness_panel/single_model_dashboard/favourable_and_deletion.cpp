// The "Setting" tab's favourable setting and group deletion.
#include "setting_tab.hpp"
#include "widget_tree.hpp"

namespace fairness_panel {

// Stored exactly as the controls hold them; the analysis tabs check them.
void get_fav(const setting_tab &tab, py::handle fav_threshold, py::handle fav_class) {
    tab.service().set_fav_threshold(fav_threshold);
    tab.service().set_fav_class(fav_class);
}

void delete_pair(const setting_tab &tab, py::handle index) {
    tab.service().remove_pair(index);
    show_group_table(tab, /*clear_first=*/true);
}

void click_delete(const setting_tab &tab) {
    in_area(tab.air_output.get(), [&] { delete_pair(tab, tab.remove_index.get().attr("value")); });
}

}  // namespace fairness_panel
