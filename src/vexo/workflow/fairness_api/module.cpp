// The module `vexo.workflow.fairness_api`: FairnessAPI, FairnessAPI_ziriv and
// FairnessCompareAPI with the members the dashboards use; FairnessAPI alone
// has the mitigation members.
#include <pybind11/pybind11.h>

#include <memory>
#include <vector>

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

// Builds a types.SimpleNamespace with one attribute, `name`, holding `value`; the dict is unpacked
// as keyword arguments, so Python reads the value as an attribute (`api.fairness.reference_dict`)
// and not by key.
py::object namespace_with(const char *name, py::object value) {
    py::dict fields;
    fields[name] = std::move(value);
    return py::module_::import("types").attr("SimpleNamespace")(**fields);
}

// The models a member reads, held while it runs.
struct models_in_use {
    // The owners: each model stays alive as long as this struct does, whatever the service does
    // with its own pointers meanwhile.
    std::vector<std::shared_ptr<const model_data>> held;
    // The same models as raw pointers, in the order of `held`, for the evaluation functions. They
    // are valid only while `held` lives. Callers therefore keep the struct in a named variable, or
    // use the pointer within one full expression, as get_df does with its temporary.
    std::vector<const model_data *> models;
};

// The owners are moved in first, and the pointers are then taken from the struct's own vector. The
// two lists end up the same length and in the same order.
models_in_use in_use(std::vector<std::shared_ptr<const model_data>> held) {
    models_in_use out{std::move(held), {}};
    for (const auto &model : out.held) out.models.push_back(model.get());
    return out;
}

// The models as they are now (predicted again after a refit): for the
// members that read the predictions.
models_in_use models_now(fairness_service &s) { return in_use({s.refreshed()}); }
// A comparison refreshes and returns all its models; the single-model overload above wraps its one
// model in a one-element list, so both reach the same code.
models_in_use models_now(compare_service &s) { return in_use(s.refreshed()); }

// The (first) model as the service holds it: for the members that read the
// registered columns only, which a refit does not change.
std::shared_ptr<const model_data> held_model(const fairness_service &s) { return s.held_model(); }
// A comparison answers with its first model, the same one get_df reads its rows from.
std::shared_ptr<const model_data> held_model(const compare_service &s) { return s.models().front(); }

// The data and group-pair members, the same on every service.
template <class Service>
void bind_data_and_pairs(py::class_<Service> &cls) {
    // Written once for any service that has pairs(), fav_threshold, fav_class and the overloads
    // above. get_df alone reads the current predictions; every other member here reads only the
    // held model's registered columns or the pair list.
    cls.def(
           "get_df", [](Service &s) { return vexo::handed_out(models_now(s).models.front()->frame); },
           "The evaluated rows: every column of the data and the model's Prediction (of the first model compared).")
        .def_property_readonly(
            "meta_info", [](const Service &s) { return held_model(s)->meta_info; },
            "Column -> {\"type\": \"categorical\" or \"numerical\"}, for every column of the data.")
        .def(
            "get_group_df", [](const Service &s) { return s.pairs().group_df(); },
            "The group pairs, a row each: Attribute, Type, Reference, Protected.")
        .def(
            "remove_pair", [](Service &s, py::object remove_id) { s.pairs().remove(remove_id); },
            "remove_id"_a = py::none(), "Removes the pair at row remove_id of get_group_df(); None removes nothing.")
        .def(
            "get_categories", [](const Service &s) { return s.pairs().categories(); },
            "The columns that have category or range pairs, in the order of their first pair.")
        .def(
            "get_reference", [](const Service &s) { return s.pairs().references(); },
            "The reference group's label of every pair, in the order of get_group_df().")
        .def_property_readonly(
            "fairness", [](const Service &s) { return namespace_with("reference_dict", s.pairs().reference_dict()); },
            "Holds reference_dict: column -> the reference label of its first category or range pair.")
        .def(
            "add_reference",
            [](Service &s, py::object column, py::object reference) {
                // The held model is passed so the pair list can check the column and the reference
                // against the registered data.
                s.pairs().add_reference(*held_model(s), column, reference);
            },
            "column"_a, "reference"_a,
            "Sets the reference group of column (a category, or a (low, high) range) for its next add_protected.")
        .def(
            "add_protected",
            [](Service &s, py::object column, py::object protected_group) {
                // Pairs with the reference set by add_reference for the same column, checked
                // against the held model like the reference was.
                s.pairs().add_protected(*held_model(s), column, protected_group);
            },
            "column"_a, "protected"_a,
            "Adds the pair of column's reference group (add_reference) and this protected group.")
        .def(
            "add_weighted_pair",
            [](Service &s, py::object reference_weights, py::object protected_weights, py::object pair_name) {
                // Unlike the two members above, this one takes the weight columns directly and
                // needs no earlier add_reference.
                s.pairs().add_weighted(*held_model(s), reference_weights, protected_weights, pair_name);
            },
            "reference_weights"_a, "protected_weights"_a, "pair_name"_a,
            "Adds a pair that weighs each row by two numeric columns, the reference's and the protected's.")
        .def_readwrite("fav_threshold", &Service::fav_threshold,
                       "The favourable threshold the dashboard last set (kept only; the members take their own).")
        .def_readwrite("fav_class", &Service::fav_class,
                       "The favourable class the dashboard last set (kept only; the members take their own).");
}

// `performance` and `marginal`, the same on every service; each keeps its
// result on the object.
template <class Service>
void bind_evaluation(py::class_<Service> &cls) {
    // The member takes self as a Python object so it can set performance_result as a Python
    // attribute. That works only because each class bound below is declared with py::dynamic_attr.
    // The cast reaches the C++ service inside it.
    cls.def(
           "performance",
           [](py::object self, py::object metric, py::object favorable_class, py::object favorable_threshold,
              py::object metric_threshold, py::object figsize) {
               Service &s = self.cast<Service &>();
               // `now` holds the refreshed models until run_performance has returned.
               const models_in_use now = models_now(s);
               self.attr("performance_result") = run_performance(now.models, s.pairs(), metric, favorable_class,
                                                                 favorable_threshold, metric_threshold, figsize);
           },
           "metric"_a = metric_display_name(default_metric), "favorable_class"_a = 1, "favorable_threshold"_a = 0.5,
           "metric_threshold"_a = default_metric_threshold(default_metric), "figsize"_a = py::make_tuple(6, 4.5),
           "Draws the metric of every pair with its table; keeps the results in performance_result.")
        .def(
            "marginal",
            [](py::object self, py::object segmented_feature, py::object favorable_class,
               py::object favorable_threshold, py::object metric_threshold, py::object bins, py::object metric) {
                // As in `performance`: the Python self for the result attribute, the C++ service
                // for the pairs.
                Service &s = self.cast<Service &>();
                // The refreshed models are held in `now` for the whole run_marginal call.
                const models_in_use now = models_now(s);
                self.attr("marginal_result") = run_marginal(now.models, s.pairs(), segmented_feature, favorable_class,
                                                            favorable_threshold, metric_threshold, bins, metric);
            },
            "segmented_feature"_a, "favorable_class"_a = 1, "favorable_threshold"_a = 0.5,
            "metric_threshold"_a = default_metric_threshold(default_metric), "bins"_a = 5,
            "metric"_a = metric_display_name(default_metric),
            "Draws the metric of every pair in each segment of a column; keeps the results in marginal_result.");
}

// FairnessAPI is the only class with the mitigation members and `_pair_metrics`; the compare class
// gets only the shared binders.
void bind_fairness_api(py::module_ &m) {
    py::class_<fairness_service> api(m, "FairnessAPI", py::dynamic_attr(),
                                     "Fairness of one registered model: group pairs, metrics, segments, mitigations.");
    // Both constructor arguments arrive as Python objects and go to the service untouched; only
    // the defaults are set here.
    api.def(py::init<py::object, py::object>(), "pipeline"_a, "original_scale"_a = true,
            "Evaluates a RegisteredPipeline on its test rows (original_scale is kept as given).")
        .def_property_readonly(
            "estimator", [](const fairness_service &s) { return s.model().estimator; }, "The registered estimator.")
        .def_property_readonly(
            "target_name", [](const fairness_service &s) { return s.model().target_name; },
            "The name of the target column.")
        .def_readwrite("original_scale", &fairness_service::original_scale,
                       "The constructor's original_scale, kept as given.")
        .def_readwrite("binning_result", &fairness_service::binning_result,
                       "The results of feature_rebinning, oldest first.")
        .def_readwrite("binning_list", &fairness_service::binning_list,
                       "The binning configurations closed by add_new_config.")
        .def_readwrite("binning_dict", &fairness_service::binning_dict,
                       "The open binning configuration: feature -> its binning.");
    // The shared binders come first, then the members of FairnessAPI alone.
    bind_data_and_pairs(api);
    bind_evaluation(api);
    // Each mitigation binder adds its members straight onto this class.
    bind_thresholds(api);
    bind_feature_removal(api);
    bind_rebinning(api);
    // The figures of `performance` without its chart and table: what the
    // benchmarks time against other libraries.
    api.def(
        "_pair_metrics",
        [](fairness_service &self, py::object metric, py::object favorable_class, py::object favorable_threshold) {
            // refreshed() gives the predictions as they are after any refit; the named pointer
            // keeps that model alive through the metric call.
            const std::shared_ptr<const model_data> model = self.refreshed();
            // Returns the bare values per pair, with no chart or table drawn.
            return pair_metrics(*model, self.pairs(), metric, favorable_class, favorable_threshold);
        },
        "metric"_a, "favorable_class"_a, "favorable_threshold"_a);
}

// The metrics FairnessAPI_ziriv offers: SMD and RSMD for every model, AIR
// and the odds ratio before them for a classifier.
py::list ziriv_metrics(const ziriv_service &s) {
    // The loop fixes the order of the list. For a classifier every metric is kept: AIR, Odds
    // Ratio, SMD, RSMD. For a regressor only those standardized() accepts are kept, which the
    // docstring gives as SMD and RSMD.
    py::list names;
    for (metric_kind metric : {metric_kind::air, metric_kind::odds_ratio, metric_kind::smd, metric_kind::rsmd})
        if (!s.model().regressor || standardized(metric)) names.append(metric_display_name(metric));
    // Recomputed on each read of metrics_list, from the model the service holds at that moment.
    return names;
}

void bind_ziriv(py::module_ &m) {
    // Naming fairness_service as the base gives FairnessAPI_ziriv every FairnessAPI member in
    // Python. Constructors are not inherited, so init is bound again. pybind11 needs the base
    // registered first, which is why bind_fairness_api runs before this.
    py::class_<ziriv_service, fairness_service>(m, "FairnessAPI_ziriv", py::dynamic_attr(),
                                                "FairnessAPI with the list of metrics it offers.")
        .def(py::init<py::object, py::object>(), "pipeline"_a, "original_scale"_a = true,
             "Evaluates a RegisteredPipeline on its test rows (original_scale is kept as given).")
        .def_property_readonly(
            "uninstalled", [](const ziriv_service &) { return false; }, "False: the service is there.")
        .def_property_readonly("metrics_list", &ziriv_metrics,
                               "The metrics offered: AIR, Odds Ratio, SMD, RSMD (a regressor: SMD, RSMD).");
}

// The compare class gets its own constructor and the shared binders only, with no mitigation
// members.
void bind_compare(py::module_ &m) {
    // dynamic_attr is needed here too, because `performance` and `marginal` store their results as
    // Python attributes.
    py::class_<compare_service> compare(m, "FairnessCompareAPI", py::dynamic_attr(),
                                        "The same group pairs evaluated on several registered models of one kind.");
    compare
        .def(py::init<py::object, py::object>(), "pipelines"_a, "output_permission"_a = false,
             "Evaluates each RegisteredPipeline of a mapping name -> pipeline (output_permission is kept as given).")
        .def_property_readonly("is_regressor", &compare_service::is_regressor,
                               "True when the compared models are regressors.")
        .def_readwrite("output_permission", &compare_service::output_permission,
                       "The constructor's output_permission, kept as given.")
        .def_property_readonly(
            "model_names",
            [](const compare_service &s) {
                // Names in the order models() holds them, the same order the evaluation members
                // receive the models in.
                py::list names;
                for (const auto &model : s.models()) names.append(model->name);
                return names;
            },
            "The names of the compared models, in order.");
    // Through the compare overloads of models_now and held_model, the shared members see several
    // models: get_df reads the first, and the evaluation members take all of them.
    bind_data_and_pairs(compare);
    bind_evaluation(compare);
}

}  // namespace

}  // namespace fairness_api

// The name given here must match the extension's import name, or Python cannot find the module's
// init function.
PYBIND11_MODULE(fairness_api, m) {
    m.doc() = "Fairness analysis service: group pairs, fairness metrics and their charts.";
    // This must run before bind_ziriv, whose class derives from the one registered here.
    fairness_api::bind_fairness_api(m);
    fairness_api::bind_ziriv(m);
    fairness_api::bind_compare(m);
}
