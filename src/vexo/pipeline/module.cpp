// Module vexo.pipeline: registering a fitted scikit-learn model with its data
// for the fairness dashboards.
#include <pybind11/pybind11.h>

#include "checks.hpp"
#include "common/private_frames.hpp"
#include "registered_pipeline.hpp"

namespace py = pybind11;
using namespace pybind11::literals;

namespace {

// The full help text of register_pipeline. Function signatures are disabled below, so its first
// line is the only signature help() shows. It must be kept in step with the argument names and
// defaults bound at the end of this module.
constexpr const char *register_doc = R"doc(register_pipeline(estimator, data, target, features, feature_types=None, categorical=None, scoring=None, test_size=0.3, random_state=0, *, train_index=None, test_index=None) -> RegisteredPipeline

Registers a fitted scikit-learn model with the data it is evaluated on, for
FairnessPanel and FairnessComparePanel (give them a dict of name -> the result).

estimator      a fitted binary classifier with predict_proba, or a fitted
               regressor; a Pipeline with its own column handling is fine.
data           a pandas DataFrame holding the features, the target and any
               other columns to form groups on (protected attributes, weights).
target         the name of the target column.
features       the list of columns the model reads, in the order the model
               expects them: estimator.predict(data[features]) must work.
feature_types  optional list aligned with features: "numerical" or
               "categorical". By default a feature is categorical when its
               values are not numbers (text, category, booleans) or it is named
               in `categorical`.
categorical    optional list of columns (features or not) to treat as
               categorical although their values are numbers, e.g. codes.
scoring        optional dict of performance-metric display name -> scikit-learn
               scorer name. Default for a classifier {"Accuracy": "accuracy",
               "AUC": "roc_auc", "F1": "f1"}, for a regressor
               {"MSE": "neg_mean_squared_error", "MAE": "neg_mean_absolute_error",
               "R2": "r2"}. Only scorers that the fairness service computes
               for the model's kind are taken; the error for another names them.
test_size, random_state
               the reproducible random split of the rows into train and test
               (sklearn.model_selection.train_test_split), used unless
               train_index or test_index is given.
train_index, test_index
               row positions (0 .. len(data)-1) of the caller's own split; give
               one and the other is the remaining rows.

The data set keeps the rows of `data` with the index reset to 0 .. n-1: one
copy, made here, in memory of its own that none of the caller's later writes
to `data` reaches and that no holder of what it hands out can make writable
again (dataset.data costs no copy of the rows but of the columns that pandas 2
cannot leave read-only, see the README). The fairness services predict
once per registration and reuse the predictions; a model refitted in place
(its fitted attributes replaced) is predicted again at their next use.
Raises TypeError or ValueError, naming the argument, for: data that is not a
DataFrame or has no rows or duplicate column names; a target or feature that is
not a column; the target among the features; feature_types of another length
than features or with another value; an estimator that is not fitted, neither
classifier nor regressor, a classifier with other than two classes or without
predict_proba, or one that cannot predict from data[features]; a scorer
that the fairness service does not compute for the model's kind; split
positions out of range, repeated, overlapping or leaving no rows.)doc";

// Builds the repr from the estimator's type name, vexo::repr_text of the target, the feature count
// and the row count. For example, a LogisticRegression with 5 features over 1000 rows gives
// "<RegisteredPipeline LogisticRegression, target …, 5 features, 1000 rows>".
std::string describe(const pipeline::registered_pipeline &registered) {
    // dataset is the Python PipelineDataset, not the C++ struct, so its fields are read as
    // attributes. Reading "data" goes through the property bound below, and therefore through
    // vexo::handed_out, just to count rows.
    py::object dataset = registered.dataset;
    return "<RegisteredPipeline " + pipeline::type_name_of(registered.estimator) + ", target " +
           vexo::repr_text(dataset.attr("target")) + ", " + std::to_string(py::len(dataset.attr("feature_names"))) +
           " features, " + std::to_string(py::len(dataset.attr("data"))) + " rows>";
}

}  // namespace

// Built as vexo.pipeline. register_pipeline uses py::cast on a pipeline_dataset, which only works
// because the class_ below binds that type when the module is imported.
PYBIND11_MODULE(pipeline, m) {
    // The docstrings carry their own signature lines.
    py::options options;
    options.disable_function_signatures();

    using pipeline::pipeline_dataset;
    using pipeline::registered_pipeline;

    m.doc() = "Registering fitted scikit-learn models with their data for the vexo fairness dashboards.";

    // Every field here is bound read-only, so Python code cannot rebind it. data is the one field
    // behind a property: each read returns vexo::handed_out(dataset.data) rather than the stored
    // frame.
    py::class_<pipeline_dataset>(m, "PipelineDataset",
                                 "The data set of a registered model and the facts derived from it (read-only).")
        .def_readonly("scoring", &pipeline_dataset::scoring,
                      "dict: performance-metric display name -> scikit-learn scorer name")
        .def_readonly("columns", &pipeline_dataset::columns, "list: every column name of data, in frame order")
        .def_readonly("meta_info", &pipeline_dataset::meta_info,
                      "dict: column name -> {\"type\": \"categorical\" or \"numerical\"}, for every column")
        .def_readonly("feature_names", &pipeline_dataset::feature_names, "list: the columns the model reads")
        .def_readonly("feature_types", &pipeline_dataset::feature_types,
                      "list: \"numerical\" or \"categorical\", aligned with feature_names")
        .def_property_readonly(
            "data", [](const pipeline_dataset &dataset) { return vexo::handed_out(dataset.data); },
            "pandas.DataFrame: the data, index 0 .. n-1, without a copy of the rows; a write to it cannot change "
            "the registered data (on pandas 3 it goes to a copy; on pandas 2 it raises ValueError, or goes to the "
            "frame's own copy of a column that pandas 2 cannot leave read-only, such as dates)")
        .def_readonly("target", &pipeline_dataset::target, "the name of the target column")
        .def_readonly("train_index", &pipeline_dataset::train_index,
                      "numpy int64 array (read-only): row positions the model was trained on")
        .def_readonly("test_index", &pipeline_dataset::test_index,
                      "numpy int64 array (read-only): row positions the model is evaluated on");

    // No constructor is bound, so from Python a RegisteredPipeline comes only from
    // register_pipeline. The fields cannot be rebound. Per its docstring, _evaluated is a dict
    // that the fairness services fill and reuse across calls.
    py::class_<registered_pipeline>(m, "RegisteredPipeline",
                                    "A fitted model with its data set; made by register_pipeline.")
        .def_readonly("dataset", &registered_pipeline::dataset, "PipelineDataset: the data and its facts")
        .def_readonly("estimator", &registered_pipeline::estimator, "the fitted scikit-learn estimator")
        .def_readonly("_evaluated", &registered_pipeline::evaluated,
                      "dict: what the fairness services derive from the evaluated rows (the model's predictions, the "
                      "outcomes, the fitted state they were made under), kept by the first service over this "
                      "registration for every later one until the model is refitted")
        .def("get_feature_names", &registered_pipeline::get_feature_names,
             "get_feature_names() -> list\n\nA new list of the feature names.")
        .def("get_feature_types", &registered_pipeline::get_feature_types,
             "get_feature_types() -> list\n\nA new list of the feature types, aligned with get_feature_names().")
        .def("__repr__", &describe);

    // Bound as a lambda, so all eleven arguments arrive as plain Python objects. Every check is
    // left to build_dataset, which raises the TypeError or ValueError listed in the docstring.
    // train_index and test_index are keyword-only because they come after py::kw_only().
    m.def(
        "register_pipeline",
        [](py::object estimator, py::object data, py::object target, py::object features, py::object feature_types,
           py::object categorical, py::object scoring, py::object test_size, py::object random_state,
           py::object train_index, py::object test_index) {
            // Aggregate initialisation. The names must follow the member order of
            // registration_request: swapping two py::object members would still compile and would
            // silently pass the wrong argument.
            pipeline::registration_request request{estimator,   data,    target,    features,     feature_types,
                                                   categorical, scoring, test_size, random_state, train_index,
                                                   test_index};
            // The dataset is built before anything is stored, so a failing check raises before a
            // RegisteredPipeline is returned, and no half-filled one ever reaches the caller.
            registered_pipeline registered;
            // py::cast turns the returned pipeline_dataset into a Python PipelineDataset object.
            // This is what the dataset member holds and what describe reads through attributes.
            registered.dataset = py::cast(pipeline::build_dataset(request));
            // Holds a reference to the caller's own estimator object. A refit done in place later
            // is therefore seen here, which the docstring's rule on re-predicting relies on.
            registered.estimator = estimator;
            // Returned by value; pybind11 converts it into a RegisteredPipeline instance.
            return registered;
        },
        "estimator"_a, "data"_a, "target"_a, "features"_a, "feature_types"_a = py::none(),
        "categorical"_a = py::none(), "scoring"_a = py::none(), "test_size"_a = 0.3, "random_state"_a = 0, py::kw_only(),
        "train_index"_a = py::none(), "test_index"_a = py::none(), register_doc);
}
