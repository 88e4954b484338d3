// What every chart and table of the service is built on: matplotlib figures
// rendered to PNG and tables rendered to escaped HTML, both shown with
// IPython's `display` in the output area current at the call; the texts,
// colours and threshold lines the charts share.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>
#include <string>
#include <vector>

#include "service.hpp"

namespace fairness_api::drawing {

// A figure that belongs to no pyplot registry, so nothing accumulates between
// calls; `show_figure` renders it as a PNG image and then clears it.
py::object new_figure(double width, double height);
void show_figure(py::object figure);

// A data frame as an HTML table without its index: every cell and label
// HTML-escaped, floats rounded to three decimals, missing values as
// "not defined". The caption is escaped too.
void show_table(py::handle frame, const std::string &caption);

// Plain text shown in the current output area.
void show_text(const std::string &text);

// Text for matplotlib: a "$" in a data value must not start math mode.
std::string chart_text(const std::string &text);

// A number rounded for reading: "0.812" ("12.3" for SMD/RSMD).
std::string rounded(metric_kind metric, double value);
std::string rounded(double value);

// The default pass threshold of a fairness metric, as the dashboards propose
// it: 0.8 for the ratios, 0.68 for the odds ratio, 30 for SMD and RSMD.
double default_metric_threshold(metric_kind metric);

// Where a metric's threshold line lies and which side fails, e.g.
// "AIR threshold 0.8 (fails below)".
double threshold_line(metric_kind metric, double metric_threshold, const favourable_setting &fav);
std::string threshold_text(metric_kind metric, double metric_threshold, const favourable_setting &fav);

// Labels of the group pairs for charts and tables ("attribute: protected vs
// reference"), numbered when two pairs would read alike.
std::vector<std::string> pair_labels(const std::vector<group_pair> &pairs);

inline constexpr const char *fail_colour = "#c0392b";
const char *pair_colour(std::size_t index);

}  // namespace fairness_api::drawing
