// Notices shown through the widget helpers.
#include "widget_helpers.hpp"

#include "widget_tree.hpp"

namespace fairness_panel::vx {

void show_notice(const char *text, const char *signal_type) { display(notification(text, signal_type)); }

}  // namespace fairness_panel::vx
