// Charts and tables of the service, shown into the notebook output area that
// is current during the call: matplotlib figures (Agg, no pyplot state)
// rendered to PNG, pandas tables through IPython's display.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

#include "service.hpp"

namespace fairness_api {

// One group of bars per category (x position); one bar per series in each.
struct bar_panel {
    std::string title;
    std::vector<std::string> categories;
    std::vector<std::string> series_names;
    std::vector<std::vector<metric_value>> values;  // [series][category]
};

struct chart_setting {
    std::string heading;  // figure title: metric, what is compared, threshold
    metric_kind metric = metric_kind::air;
    double metric_threshold = 0;
    favourable_setting fav;
};

// Draws the panels side by side in one figure and displays it as a PNG image.
void show_bar_chart(const std::vector<bar_panel> &panels, const chart_setting &setting, py::handle figsize);

// Displays a pandas frame without its row index, every cell and column label
// HTML-escaped, into the current output area.
void show_table(py::handle frame);

// A value as the charts and tables write it (rounded for reading).
std::string value_text(metric_kind metric, double value);

// The verdict text of one result: "pass", "fail" or "not defined: <reason>".
std::string verdict(metric_kind metric, const metric_value &value, double metric_threshold,
                    const favourable_setting &fav);

}  // namespace fairness_api
