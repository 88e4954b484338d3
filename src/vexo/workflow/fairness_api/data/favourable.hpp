// The favourable setting: which predictions count as favourable. A
// prediction is favourable at or above the threshold for class 1 and below
// it for class 0; an outcome is favourable when it is the favourable class
// (classifier) or compares with the threshold as a prediction would
// (regressor).
#pragma once

#include <pybind11/pybind11.h>

namespace fairness_api {

namespace py = pybind11;

struct favourable_setting {
    int favorable_class = 1;   // 1: higher prediction is favourable, 0: lower
    double threshold = 0.5;    // finite
};

// Checks and converts what a caller passes (0/1, "lower"/"higher", a float).
favourable_setting make_favourable(py::handle favorable_class, py::handle favorable_threshold);

}  // namespace fairness_api
