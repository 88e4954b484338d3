// What a chart's heading and threshold line say about the setting: what
// counts as favourable and which values fail the metric's threshold.
#pragma once

#include <string>
#include <vector>

#include "charts/chart_figure.hpp"
#include "compute/metrics.hpp"
#include "data/favourable.hpp"

namespace fairness_api::drawing {

// Where a metric's threshold line lies, and what it means, with the threshold
// as the user gave it: "AIR below 0.8 fails", "SMD below −30 fails
// (threshold 30)" when higher predictions are favourable, "SMD above 30
// fails" when lower ones are.
double threshold_line(metric_kind metric, double metric_threshold, const favourable_setting &fav);
std::string threshold_text(metric_kind metric, double metric_threshold, const favourable_setting &fav);

// What counts as favourable, for a chart's heading: "favourable: Prediction
// ≥ 0.5"; SMD and RSMD do not depend on the threshold, so for them
// "favourable: higher predictions". `threshold` replaces the number (the
// threshold grid varies it).
std::string favourable_text(metric_kind metric, const favourable_setting &fav, const std::string &threshold = {});

// The heading's second line: what counts as favourable and what the
// threshold line means; two lines where one would not fit.
std::vector<std::string> setting_lines(const chart_figure &chart, metric_kind metric, double metric_threshold,
                                       const favourable_setting &fav, const std::string &threshold = {});

// The chart's heading: `title`, then the setting lines.
void setting_heading(chart_figure &chart, const std::string &title, metric_kind metric,
                     double metric_threshold, const favourable_setting &fav, const std::string &threshold = {});

}  // namespace fairness_api::drawing
