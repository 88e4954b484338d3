// Reading the favourable setting a caller passes.
#include "data/favourable.hpp"

#include <cmath>
#include <optional>
#include <string>

#include "data/buffers.hpp"

namespace fairness_api {

// Accepts only the strings "lower" or "higher", or a value that reads as exactly 0.0 or 1.0 (so
// 1.0 passes but 0.5 does not); any other class raises ValueError before the threshold is read.
favourable_setting make_favourable(py::handle favorable_class, py::handle favorable_threshold) {
    favourable_setting fav;
    bool known = false;
    if (py::isinstance<py::str>(favorable_class)) {
        const std::string name = text(favorable_class);
        if (name == "lower" || name == "higher") {
            fav.favorable_class = name == "higher" ? 1 : 0;
            known = true;
        }
    } else {
        const std::optional<double> value = as_float(favorable_class);
        if (value && (*value == 0.0 || *value == 1.0)) {
            // The cast is exact because the value was just checked to be 0.0 or 1.0.
            fav.favorable_class = static_cast<int>(*value);
            known = true;
        }
    }
    if (!known)
        throw py::value_error("favorable_class must be 0 (lower prediction is favourable) or 1 (higher is favourable), got " +
                              repr_text(favorable_class));
    const std::optional<double> threshold = as_float(favorable_threshold);
    if (!threshold)
        throw py::value_error("favorable_threshold must be a number, got " + repr_text(favorable_threshold));
    fav.threshold = *threshold;
    // A value such as infinity or NaN gets past the number check but fails here, so the returned
    // threshold is always finite.
    if (!std::isfinite(fav.threshold))
        throw py::value_error("favorable_threshold must be a finite number, got " + repr_text(favorable_threshold));
    return fav;
}

}  // namespace fairness_api
