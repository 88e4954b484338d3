// The fairness-metric drop-down of the evaluation and mitigation tabs: which
// metrics it offers, the default threshold a chosen metric sets, and the name
// the service knows a chosen metric by. Each call reads the panel afresh.
#pragma once

#include <pybind11/pybind11.h>

#include "dashboard_variant.hpp"

namespace fairness_panel {

namespace py = pybind11;

// What a tab's drop-down offers in the ziriv mode (dashboard_variant.hpp): the
// service's `metrics_list` ("Metrics"), "AIR" alone ("Segmented"), or the
// ordinary options (a tab the mode does not offer).
enum class ziriv_mode_metrics { metrics_list, air_alone, not_offered };

// The fairness-metric options: "SMD" alone for a regressor, else the keys of
// `metric_dict` in order. The drop-down takes element 0 as its value.
py::list metric_options(py::handle panel, const dashboard_variant &dashboard, ziriv_mode_metrics ziriv_mode);

// A metric drop-down over `options` with the first preselected, settings in
// this order: `options`, `value`, `style` {"description_width": "initial"},
// `disabled` false, `layout` width "auto". No options: IndexError, which ends
// the build.
py::object metric_dropdown(py::handle options);
// The same drop-down with `value` given (None: nothing chosen).
py::object metric_dropdown(py::handle options, py::handle value);
// As `metric_dropdown`, but without options the drop-down stays empty (value
// None), for a tab that tells the user why rather than failing to build.
py::object metric_dropdown_or_empty(py::handle options);

// The default metric threshold: sets `threshold_box.value` to
// `default_dict[metric_name]`. A name without an entry raises KeyError (the
// callers run it where that error is never seen, and the box keeps its value).
void set_default_threshold(py::handle panel, py::handle metric_name, py::handle threshold_box);

// The metric name for the service: `metric_dict[name]` when `name` is a key,
// else `name` unchanged.
py::object service_metric_name(py::handle panel, py::handle metric_name);

}  // namespace fairness_panel
