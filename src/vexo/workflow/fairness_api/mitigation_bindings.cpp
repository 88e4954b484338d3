// Binds the mitigation members onto FairnessAPI: thresholds, feature removal
// and rebinning.
#include "mitigation.hpp"

#include "feature_removal.hpp"
#include "rebinning.hpp"
#include "thresholds.hpp"

namespace fairness_api {

void bind_mitigation(py::class_<fairness_service> &cls) {
    bind_thresholds(cls);
    bind_feature_removal(cls);
    bind_rebinning(cls);
}

}  // namespace fairness_api
