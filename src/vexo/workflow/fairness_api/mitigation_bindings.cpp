// Binds the mitigation members onto FairnessAPI: thresholds, feature removal
// and rebinning.
#include "mitigation.hpp"
#include "thresholds.hpp"

namespace fairness_api {

void bind_mitigation(py::class_<fairness_service> &cls) {
    bind_thresholds(cls);
}

}  // namespace fairness_api
