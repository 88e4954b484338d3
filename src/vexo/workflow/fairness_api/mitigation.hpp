// The mitigation members of FairnessAPI (thresholds, feature removal,
// rebinning), bound onto the service class by the module's start-up.
#pragma once

#include <pybind11/pybind11.h>

#include "service.hpp"

namespace fairness_api {

void bind_mitigation(py::class_<fairness_service> &cls);

}  // namespace fairness_api
