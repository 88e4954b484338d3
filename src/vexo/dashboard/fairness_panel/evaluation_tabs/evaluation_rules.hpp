// The rules that every tab applies before it asks the service for a fairness
// result: which metrics to offer, the default metric threshold, the check of
// the favourable setting and the metric name the service understands. They
// keep no state; each call reads the panel and its current service afresh.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>

#include "dashboard_variant.hpp"
#include "interfaces/service.hpp"

namespace fairness_panel::evaluation {

namespace py = pybind11;

// What a tab offers in the ziriv mode: the service's `metrics_list` ("Metrics"),
// "AIR" alone ("Segmented"), or the ordinary options (tabs the mode does not offer).
enum class ziriv_options { metrics_list, air_alone, ignored };

// The fairness-metric options: "SMD" alone for a regressor, else the keys of
// `metric_dict` in order. The drop-down takes element 0 as its value.
py::list metric_options(py::handle panel, const dashboard_variant &dashboard, ziriv_options in_ziriv_mode);

// The default metric threshold: sets `threshold_box.value` to
// `default_dict[metric_name]`. A name without an entry raises KeyError (the
// callers run it where that error is never seen, and the box keeps its value).
void set_default_threshold(py::handle panel, py::handle metric_name, py::handle threshold_box);

// What the service receives of the favourable setting.
struct favourable_setting {
    py::object favorable_class;      // 0 for "lower", 1 for "higher", else as stored
    py::object favorable_threshold;  // a float
};

// The favourable-setting check. Without a group pair it shows "No group
// selected"; with a threshold that does not read as a number, "Threshold input
// should be numeric". Either way exactly one notice is displayed into the
// current output area and nothing comes back. Errors raised by the service
// itself propagate.
std::optional<favourable_setting> check_favourable_setting(const service_view &service);

// The metric name for the service: `metric_dict[name]` when `name` is a key,
// else `name` unchanged.
py::object service_metric_name(py::handle panel, py::handle metric_name);

}  // namespace fairness_panel::evaluation
