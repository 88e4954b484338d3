// What both panel constructors set alike: the two metric tables.
#pragma once

#include <pybind11/pybind11.h>

namespace fairness_panel {

namespace py = pybind11;

// Metric display name to the service's metric name; its keys, in order, are
// the fairness-metric options offered for a classifier.
inline py::dict new_metric_dict() {
    py::dict d;
    d["AIR"] = "AIR";
    d["Precision Ratio"] = "Precision";
    d["Recall Ratio"] = "Recall";
    return d;
}

// Default metric threshold by display name (SMD and RSMD are whole numbers).
inline py::dict new_default_dict() {
    py::dict d;
    d["AIR"] = 0.8;
    d["Precision Ratio"] = 0.8;
    d["Recall Ratio"] = 0.8;
    d["SMD"] = 30;
    d["Odds Ratio"] = 0.68;
    d["RSMD"] = 30;
    return d;
}

}  // namespace fairness_panel
