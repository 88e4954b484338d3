// The checks every tab makes before it asks the service for a fairness result:
// a group pair to compare, and a favourable setting the service can use. A
// check that fails is a refusal, one notice shown instead of the result. They
// keep no state; each call reads the current service afresh.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>
#include <variant>

#include "interfaces/service.hpp"

namespace fairness_panel {

namespace py = pybind11;

// A check that refuses to ask the service: the one notice shown instead.
struct refusal {
    const char *text;
    const char *signal_type;  // "info" or "error"
};

// Shows the refusal's notice in the current output area.
void show(const refusal &refused);

// What the service receives of the favourable setting.
struct favourable_setting {
    py::object favorable_class;      // 0 for "lower", 1 for "higher", else as stored
    py::object favorable_threshold;  // a float
};

// The favourable-setting check comes in pieces, so that a tab can put a check
// of its own between them and show each refusal where it wants (after
// clearing its notice area, say):
//
//   if (std::optional<refusal> refused = group_pair_refusal(service)) return show(*refused);
//   ... a check of the tab's own ...
//   std::variant<favourable_setting, refusal> setting = favourable_setting_of(service);
//   if (const refusal *refused = std::get_if<refusal>(&setting)) return show(*refused);
//
// `check_favourable_setting` is the two in a row, refusals shown in the
// current output area. Errors raised by the service itself propagate.

// "No group selected" (info) when the service holds no group pair; nothing
// otherwise. Reads only `get_reference()`.
std::optional<refusal> group_pair_refusal(const service_view &service);

// Reads `fav_class`, then `fav_threshold`: the setting to send ("lower" as 0,
// "higher" as 1, the threshold as a float), or "Threshold input should be
// numeric" (error) when the threshold does not read as a number.
std::variant<favourable_setting, refusal> favourable_setting_of(const service_view &service);

// The favourable threshold as the service receives it: a float read by
// Python's own `float()`, finite; else the refusal "Threshold input should be
// numeric" (error).
std::variant<py::object, refusal> favourable_threshold_of(py::handle fav_threshold);

// Both checks in order; the first refusal is shown in the current output
// area and nothing comes back.
std::optional<favourable_setting> check_favourable_setting(const service_view &service);

}  // namespace fairness_panel
