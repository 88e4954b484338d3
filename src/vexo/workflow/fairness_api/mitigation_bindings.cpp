// Binds the mitigation members onto FairnessAPI.
#include "mitigation.hpp"

namespace fairness_api {

void bind_mitigation(py::class_<fairness_service> & /*cls*/) {}

}  // namespace fairness_api
