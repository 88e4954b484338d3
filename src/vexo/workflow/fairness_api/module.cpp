// The module `vexo.workflow.fairness_api`: FairnessAPI, FairnessAPI_ziriv and
// FairnessCompareAPI with the members the dashboards use; FairnessAPI alone
// has the mitigation members.
#include <pybind11/pybind11.h>

#include "common/private_frames.hpp"
#include "compute/metrics.hpp"
#include "evaluation/marginal.hpp"
#include "evaluation/performance.hpp"
#include "mitigation/feature_removal.hpp"
#include "mitigation/rebinning.hpp"
#include "mitigation/thresholds.hpp"
#include "services.hpp"

namespace fairness_api {

using namespace pybind11::literals;

namespace {

// What `performance` and `marginal` evaluate when the caller names nothing.
constexpr metric_kind default_metric = metric_kind::air;

py::object namespace_with(const char *name, py::object value) {
    py::dict fields;
    fields[name] = std::move(value);
    return py::module_::import("types").attr("SimpleNamespace")(**fields);
}

// The data and group-pair members, the same on every service.
template <class Service, class Models>
void bind_data_and_pairs(py::class_<Service> &cls, Models models_of) {
    cls.def("get_df", [models_of](const Service &s) { return vexo::handed_out(models_of(s).front()->frame); })
        .def_property_readonly("meta_info", [models_of](const Service &s) { return models_of(s).front()->meta_info; })
        .def("get_group_df", [](const Service &s) { return s.pairs().group_df(); })
        .def("remove_pair", [](Service &s, py::object remove_id) { s.pairs().remove(remove_id); },
             "remove_id"_a = py::none())
        .def("get_categories", [](const Service &s) { return s.pairs().categories(); })
        .def("get_reference", [](const Service &s) { return s.pairs().references(); })
        .def_property_readonly("fairness",
                               [](const Service &s) { return namespace_with("reference_dict", s.pairs().reference_dict()); })
        .def(
            "add_reference",
            [models_of](Service &s, py::object column, py::object reference) {
                s.pairs().add_reference(*models_of(s).front(), column, reference);
            },
            "column"_a, "reference"_a)
        .def(
            "add_protected",
            [models_of](Service &s, py::object column, py::object protected_group) {
                s.pairs().add_protected(*models_of(s).front(), column, protected_group);
            },
            "column"_a, "protected"_a)
        .def("add_weighted_pair",
             [models_of](Service &s, py::object reference, py::object protected_group, py::object name) {
                 s.pairs().add_weighted(*models_of(s).front(), reference, protected_group, name);
             })
        .def_readwrite("fav_threshold", &Service::fav_threshold)
        .def_readwrite("fav_class", &Service::fav_class);
}

// `performance` and `marginal`, the same on every service; each keeps its
// result on the object.
template <class Service, class Models>
void bind_evaluation(py::class_<Service> &cls, Models models_of) {
    cls.def(
           "performance",
           [models_of](py::object self, py::object metric, py::object favorable_class, py::object favorable_threshold,
                       py::object metric_threshold, py::object figsize) {
               const Service &s = self.cast<const Service &>();
               self.attr("performance_result") = run_performance(models_of(s), s.pairs(), metric, favorable_class,
                                                                 favorable_threshold, metric_threshold, figsize);
           },
           "metric"_a = metric_display_name(default_metric), "favorable_class"_a = 1, "favorable_threshold"_a = 0.5,
           "metric_threshold"_a = default_metric_threshold(default_metric), "figsize"_a = py::make_tuple(6, 4.5))
        .def(
            "marginal",
            [models_of](py::object self, py::object segmented_feature, py::object favorable_class,
                        py::object favorable_threshold, py::object metric_threshold, py::object bins,
                        py::object metric) {
                const Service &s = self.cast<const Service &>();
                self.attr("marginal_result") =
                    run_marginal(models_of(s), s.pairs(), segmented_feature, favorable_class, favorable_threshold,
                                 metric_threshold, bins, metric);
            },
            "segmented_feature"_a, "favorable_class"_a = 1, "favorable_threshold"_a = 0.5,
            "metric_threshold"_a = default_metric_threshold(default_metric), "bins"_a = 5,
            "metric"_a = metric_display_name(default_metric));
}

std::vector<const model_data *> single(const fairness_service &s) { return {&s.model()}; }

std::vector<const model_data *> all(const compare_service &s) {
    std::vector<const model_data *> models;
    for (const model_data &model : s.models()) models.push_back(&model);
    return models;
}

void bind_fairness_api(py::module_ &m) {
    py::class_<fairness_service> api(m, "FairnessAPI", py::dynamic_attr());
    api.def(py::init<py::object, py::object>(), "pipeline"_a, "original_scale"_a = true)
        .def_property_readonly("estimator", [](const fairness_service &s) { return s.model().estimator; })
        .def_property_readonly("target_name", [](const fairness_service &s) { return s.model().target_name; })
        .def_readwrite("original_scale", &fairness_service::original_scale)
        .def_readwrite("binning_result", &fairness_service::binning_result)
        .def_readwrite("binning_list", &fairness_service::binning_list)
        .def_readwrite("binning_dict", &fairness_service::binning_dict);
    bind_data_and_pairs(api, single);
    bind_evaluation(api, single);
    bind_thresholds(api);
    bind_feature_removal(api);
    bind_rebinning(api);
    // The figures of `performance` without its chart and table: what the
    // benchmarks time against other libraries.
    api.def(
        "_pair_metrics",
        [](const fairness_service &self, py::object metric, py::object favorable_class, py::object favorable_threshold) {
            return pair_metrics(self.model(), self.pairs(), metric, favorable_class, favorable_threshold);
        },
        "metric"_a, "favorable_class"_a, "favorable_threshold"_a);
}

// The metrics FairnessAPI_ziriv offers: SMD and RSMD for every model, AIR
// and the odds ratio before them for a classifier.
py::list ziriv_metrics(const ziriv_service &s) {
    py::list names;
    for (metric_kind metric : {metric_kind::air, metric_kind::odds_ratio, metric_kind::smd, metric_kind::rsmd})
        if (!s.model().regressor || standardized(metric)) names.append(metric_display_name(metric));
    return names;
}

void bind_ziriv(py::module_ &m) {
    py::class_<ziriv_service, fairness_service>(m, "FairnessAPI_ziriv", py::dynamic_attr())
        .def(py::init<py::object, py::object>(), "pipeline"_a, "original_scale"_a = true)
        .def_property_readonly("uninstalled", [](const ziriv_service &) { return false; })
        .def_property_readonly("metrics_list", &ziriv_metrics);
}

void bind_compare(py::module_ &m) {
    py::class_<compare_service> compare(m, "FairnessCompareAPI", py::dynamic_attr());
    compare.def(py::init<py::object, py::object>(), "pipelines"_a, "output_permission"_a = false)
        .def_property_readonly("is_regressor", &compare_service::is_regressor)
        .def_readwrite("output_permission", &compare_service::output_permission)
        .def_property_readonly("model_names", [](const compare_service &s) {
            py::list names;
            for (const model_data &model : s.models()) names.append(model.name);
            return names;
        });
    bind_data_and_pairs(compare, all);
    bind_evaluation(compare, all);
}

}  // namespace

}  // namespace fairness_api

PYBIND11_MODULE(fairness_api, m) {
    m.doc() = "Fairness analysis service: group pairs, fairness metrics and their charts.";
    fairness_api::bind_fairness_api(m);
    fairness_api::bind_ziriv(m);
    fairness_api::bind_compare(m);
}
