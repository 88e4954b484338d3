// Bar charts of a fairness metric with its threshold marked, shown into the
// notebook output area that is current during the call.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

#include "compute/metrics.hpp"
#include "data/favourable.hpp"

namespace fairness_api {

namespace py = pybind11;

// One group of bars per category (x position); one bar per series in each.
struct bar_panel {
    std::string title;
    std::vector<std::string> categories;
    std::vector<std::string> series_names;  // none: one series, named by the axis
    std::vector<std::vector<metric_value>> values;  // [series][category]
};

struct chart_setting {
    std::string heading;  // what is drawn, e.g. "AIR by group pair"; the favourable setting and threshold follow
    metric_kind metric = metric_kind::air;
    double metric_threshold = 0;
    favourable_setting fav;
    std::string threshold_text;  // the favourable threshold as the heading writes it; empty: as given
};

// Draws the panels one above the other (a model each, when models are
// compared), `width` x `height` inches for one panel and three quarters of
// that height more for each further one, and displays the chart as a PNG.
void show_bar_chart(const std::vector<bar_panel> &panels, const chart_setting &setting, double width, double height);

}  // namespace fairness_api
