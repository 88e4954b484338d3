// The "Setting" tab's favourable setting and group deletion.
#include "setting_tab/setting_build.hpp"
#include "widget_tree.hpp"

namespace fairness_panel {

// Stored exactly as the controls hold them; the tabs that read them back
// check them (favourable_setting.hpp).
void get_fav(const setting_build &build, py::handle fav_threshold, py::handle fav_class) {
    build.service().set_fav_threshold(fav_threshold);
    build.service().set_fav_class(fav_class);
}

void delete_pair(const setting_build &build, py::handle index) {
    build.service().remove_pair(index);
    show_group_table(build, /*clear_first=*/true);
}

void click_delete(const setting_build &build) {
    in_area(build.air_output.get(), [&] { delete_pair(build, build.remove_index.get().attr("value")); });
}

}  // namespace fairness_panel
