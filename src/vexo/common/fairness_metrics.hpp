// The fairness metrics as both the dashboards and the service name them, with
// the threshold a metric is judged against when nobody chose one.
#pragma once

#include <span>
#include <string_view>

namespace vexo {

struct fairness_metric {
    const char *display_name;  // what a drop-down offers
    const char *service_name;  // what the service computes under
    double default_threshold;
};

// In the order the dashboards list them. The first three are the ratios a
// classifier is offered; SMD and RSMD are in percent of a standard deviation,
// hence whole-number thresholds.
inline constexpr fairness_metric fairness_metrics[] = {
    {"AIR", "AIR", 0.8},
    {"Precision Ratio", "Precision", 0.8},
    {"Recall Ratio", "Recall", 0.8},
    {"SMD", "SMD", 30},
    {"Odds Ratio", "Odds Ratio", 0.68},
    {"RSMD", "RSMD", 30},
};

// The metric of that display name or service name; nullptr when none.
constexpr const fairness_metric *find_fairness_metric(std::string_view name) {
    for (const fairness_metric &metric : fairness_metrics)
        if (name == metric.display_name || name == metric.service_name) return &metric;
    return nullptr;
}

// The metric of that name, found while compiling: a name that is not in the
// table does not compile.
consteval const fairness_metric &fairness_metric_named(std::string_view name) {
    const fairness_metric *found = find_fairness_metric(name);
    if (found == nullptr) throw "no fairness metric has this name";
    return *found;
}

}  // namespace vexo
