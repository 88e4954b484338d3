// Feature removal: the model's fairness and performance when one feature's
// information is taken away, feature by feature, beside the baseline.
#pragma once

#include <pybind11/pybind11.h>

#include <span>

#include "services.hpp"

namespace fairness_api {

// The mean of the finite values (NaN when there are none): what a numerical
// feature is replaced by.
double neutral_mean(std::span<const double> values);

void bind_feature_removal(py::class_<fairness_service> &cls);

}  // namespace fairness_api
