// Binds the mitigation members onto FairnessAPI: thresholds, feature removal
// and rebinning, and the compute-only entry that the benchmarks time.
#include "mitigation.hpp"

#include "feature_removal.hpp"
#include "rebinning.hpp"
#include "thresholds.hpp"

namespace fairness_api {

using namespace pybind11::literals;

namespace {

// The figures `performance` computes (the metric of every pair), without the
// chart and table: what the benchmarks compare with other libraries.
py::list pair_metrics(const fairness_service &service, const std::string &metric_name, py::handle favorable_class,
                      py::handle favorable_threshold) {
    const metric_kind metric = metric_from_name(metric_name);
    const favourable_setting fav = make_favourable(favorable_class, favorable_threshold);
    const model_data &model = service.model();
    py::list values;
    for (const group_pair &pair : service.pairs().pairs()) {
        const metric_value v = fairness_metric(metric, model, model.prediction, weights_for(model, pair), fav);
        values.append(v.defined() ? py::object(py::float_(*v.value)) : py::object(py::none()));
    }
    return values;
}

}  // namespace

void bind_mitigation(py::class_<fairness_service> &cls) {
    bind_thresholds(cls);
    bind_feature_removal(cls);
    bind_rebinning(cls);
    cls.def(
        "_pair_metrics",
        [](const fairness_service &self, const std::string &metric, py::object favorable_class,
           py::object favorable_threshold) { return pair_metrics(self, metric, favorable_class, favorable_threshold); },
        "metric"_a, "favorable_class"_a, "favorable_threshold"_a);
}

}  // namespace fairness_api
