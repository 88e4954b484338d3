// What both panel constructors set alike: the two metric tables.
#pragma once

#include <pybind11/pybind11.h>

#include <span>

#include "common/fairness_metrics.hpp"

namespace fairness_panel {

namespace py = pybind11;

// Metric display name to the service's metric name; its keys, in order, are
// the fairness-metric options offered for a classifier.
inline py::dict new_metric_dict() {
    py::dict d;
    for (const vexo::fairness_metric &metric : std::span(vexo::fairness_metrics).first(3))
        d[metric.display_name] = metric.service_name;
    return d;
}

// A default threshold as the user reads it: SMD's 30 as 30, not 30.0.
inline py::object threshold_value(double threshold) {
    if (threshold == static_cast<long>(threshold)) return py::int_(static_cast<long>(threshold));
    return py::float_(threshold);
}

// Default metric threshold by display name.
inline py::dict new_default_dict() {
    py::dict d;
    for (const vexo::fairness_metric &metric : vexo::fairness_metrics)
        d[metric.display_name] = threshold_value(metric.default_threshold);
    return d;
}

}  // namespace fairness_panel
