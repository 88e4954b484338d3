// The fairness metrics: their names, their values from the sums of a pass
// (or "not defined" with the reason), and whether a value passes its
// threshold.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>
#include <string>

#include "compute/metric_sums.hpp"
#include "data/favourable.hpp"

namespace fairness_api {

namespace py = pybind11;

// In the order of the common table `vexo::fairness_metrics`, which gives
// their names and default thresholds.
enum class metric_kind { air, precision, recall, smd, odds_ratio, rsmd };

// Service metric name ("AIR", "Precision", "Recall", "SMD", "Odds Ratio",
// "RSMD"; the display names "Precision Ratio"/"Recall Ratio" too).
// Unknown names raise ValueError.
metric_kind metric_from_name(const std::string &name);
std::string metric_display_name(metric_kind metric);

// The default pass threshold of a fairness metric, as the dashboards propose
// it: 0.8 for the ratios, 0.68 for the odds ratio, 30 for SMD and RSMD.
double default_metric_threshold(metric_kind metric);

// SMD and RSMD: differences in percent of a standard deviation rather than
// ratios, signed, and independent of the favourable threshold.
bool standardized(metric_kind metric);

// The sums the metric is made of.
sums_needed sums_for(metric_kind metric);

// A metric value, or "not defined" with the reason (empty group, zero denominator).
struct metric_value {
    std::optional<double> value;
    std::string reason;  // set when !value
    bool defined() const { return value.has_value(); }
};

// The value as a Python float, None when not defined.
py::object number_or_none(const metric_value &value);

metric_value metric_from_sums(metric_kind metric, const group_sums &reference, const group_sums &protected_group,
                              const spread &predictions, const spread &residuals);

// Whether a defined value passes its metric threshold: the ratios pass at or
// above it; SMD/RSMD pass unless the protected group's adverse difference
// exceeds it (direction from the favourable class).
bool passes(metric_kind metric, double value, double metric_threshold, const favourable_setting &fav);

// The verdict text of one result: "pass", "fail" or "not defined: <reason>".
std::string verdict(metric_kind metric, const metric_value &value, double metric_threshold,
                    const favourable_setting &fav);

}  // namespace fairness_api
