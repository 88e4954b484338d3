// Registering a fitted model with its data: every check that makes a later
// dashboard or service failure impossible to trace is done here, once, with a
// message that names the offending argument.
#include <string>
#include <vector>

#include "checks.hpp"
#include "common/performance_scorers.hpp"
#include "common/predict_frames.hpp"
#include "common/private_frames.hpp"
#include "registered_pipeline.hpp"

namespace pipeline {

namespace {

using namespace pybind11::literals;

constexpr const char *categorical = "categorical";
constexpr const char *numerical = "numerical";

py::list missing_from(py::handle names, py::handle columns) {
    py::list missing;
    for (py::handle name : names)
        if (!contains(columns, name)) missing.append(name);
    return missing;
}

void check_frame(py::handle data) {
    py::module_ pandas = py::module_::import("pandas");
    if (!py::isinstance(data, pandas.attr("DataFrame")))
        throw py::type_error("data must be a pandas DataFrame, not " + type_name_of(data));
    py::object labels = data.attr("columns");
    if (!py::bool_(labels.attr("is_unique")))
        throw py::value_error("data has duplicate column names: " +
                              vexo::repr_text(py::list(labels[labels.attr("duplicated")()].attr("unique")())));
    if (py::len(data) == 0) throw py::value_error("data has no rows");
}

py::list checked_features(py::handle features, py::handle target, py::handle columns) {
    py::list names = names_list(features, "features");
    if (names.empty()) throw py::value_error("features is empty: name the columns the model reads");
    py::list missing = missing_from(names, columns);
    if (!missing.empty()) throw py::value_error("features not in data: " + vexo::repr_text(missing));
    if (contains(names, target))
        throw py::value_error("the target " + vexo::repr_text(target) + " cannot also be a feature");
    py::list seen;
    for (py::handle name : names) {
        if (contains(seen, name)) throw py::value_error("features lists " + vexo::repr_text(name) + " more than once");
        seen.append(name);
    }
    return names;
}

// A column is categorical when the caller says so or when its values are not
// numbers; booleans count as two categories, not as 0 and 1.
py::dict column_types(py::handle data, py::handle columns, py::handle categorical_names) {
    py::object types = py::module_::import("pandas.api.types");
    py::object is_numeric = types.attr("is_numeric_dtype"), is_bool = types.attr("is_bool_dtype");
    py::list dtypes(data.attr("dtypes"));
    py::dict meta_info;
    size_t i = 0;
    for (py::handle column : columns) {
        py::object dtype = dtypes[i++];
        bool numbers = py::bool_(is_numeric(dtype)) && !py::bool_(is_bool(dtype));
        bool is_categorical = !numbers || contains(categorical_names, column);
        meta_info[column] = py::dict("type"_a = is_categorical ? categorical : numerical);
    }
    return meta_info;
}

bool is_categorical_column(py::dict meta_info, py::handle column) {
    return py::str(meta_info[column]["type"]).cast<std::string>() == categorical;
}

// The features' types, aligned with the features. Declared types win over the
// dtype where they can (a numeric code declared categorical), and meta_info
// follows them so that the panel and the service agree.
py::list feature_types_of(py::list features, py::handle declared, py::handle data, py::handle categorical_names,
                          py::dict meta_info) {
    py::list types;
    if (declared.is_none()) {
        for (py::handle feature : features)
            types.append(is_categorical_column(meta_info, feature) ? categorical : numerical);
        return types;
    }
    py::list given = names_list(declared, "feature_types");
    if (given.size() != features.size())
        throw py::value_error("feature_types has " + std::to_string(given.size()) + " entries for " +
                              std::to_string(features.size()) + " features");
    py::object is_numeric = py::module_::import("pandas.api.types").attr("is_numeric_dtype");
    for (size_t i = 0; i < features.size(); ++i) {
        py::object feature = features[i], type = given[i];
        if (!py::isinstance<py::str>(type) || (type.cast<std::string>() != categorical && type.cast<std::string>() != numerical))
            throw py::value_error("feature_types entries are \"numerical\" or \"categorical\"; " + vexo::repr_text(feature) +
                                  " has " + vexo::repr_text(type));
        if (type.cast<std::string>() == categorical) {
            meta_info[feature] = py::dict("type"_a = categorical);
        } else if (contains(categorical_names, feature)) {
            throw py::value_error("feature " + vexo::repr_text(feature) +
                                  " is numerical in feature_types but listed in categorical");
        } else if (!py::bool_(is_numeric(data[feature].attr("dtype")))) {
            throw py::value_error("feature " + vexo::repr_text(feature) +
                                  " is numerical in feature_types but its values are not numbers");
        } else if (is_categorical_column(meta_info, feature)) {
            meta_info[feature] = py::dict("type"_a = numerical);  // booleans declared numerical
        }
        types.append(type);
    }
    return types;
}

// A fitted classifier (binary, with probabilities) or regressor.
bool check_estimator(py::handle estimator) {
    // TypeError for something that is no estimator, NotFittedError (a ValueError) for an unfitted one.
    py::module_::import("sklearn.utils.validation").attr("check_is_fitted")(estimator);
    py::module_ base = py::module_::import("sklearn.base");
    bool classifier = py::bool_(base.attr("is_classifier")(estimator));
    if (!classifier && !py::bool_(base.attr("is_regressor")(estimator)))
        throw py::type_error("estimator must be a scikit-learn classifier or regressor; " + type_name_of(estimator) +
                             " is neither");
    if (classifier) {
        py::object classes = py::getattr(estimator, "classes_", py::none());
        if (!classes.is_none() && py::len(classes) != 2)
            throw py::value_error("the fairness dashboards handle binary classifiers; this one has " +
                                  std::to_string(py::len(classes)) + " classes: " + vexo::repr_text(py::list(classes)));
        if (!py::hasattr(estimator, "predict_proba"))
            throw py::value_error("the classifier must offer predict_proba: the dashboards read the probability of "
                                  "class 1");
    }
    return classifier;
}

// The service counts a row as the positive class when its target equals the
// classifier's second class, so a label outside its two classes ('yes' for a
// model fitted on 1, or a third class) would silently count as negative.
void check_target_labels(py::handle estimator, py::handle target_column, py::handle target) {
    py::object classes = py::getattr(estimator, "classes_", py::none());
    if (classes.is_none()) return;
    py::list known = py::module_::import("numpy").attr("asarray")(classes).attr("tolist")();
    py::object recognised = target_column.attr("eq")(known[0]) | target_column.attr("eq")(known[1]);
    py::object unrecognised = target_column[~recognised];
    py::list unknown = unrecognised.attr("unique")().attr("tolist")();
    if (unknown.empty()) return;
    constexpr std::size_t shown = 10;
    py::list named;
    for (std::size_t i = 0; i < unknown.size() && i < shown; ++i) named.append(unknown[i]);
    std::string labels = vexo::repr_text(named);
    if (unknown.size() > shown)
        labels.insert(labels.size() - 1, ", ... " + std::to_string(unknown.size() - shown) + " more");
    throw py::value_error("target " + vexo::repr_text(target) + " holds labels the classifier does not know: " + labels +
                          "; its classes are " + vexo::repr_text(known));
}

// Only scorers that the fairness service computes for this kind of model, so
// that every tab offering the data set's scoring can show each of them.
void check_scorer(py::handle name, py::handle scorer, bool classifier) {
    const vexo::scored_model kind = classifier ? vexo::scored_model::classifier : vexo::scored_model::regressor;
    const vexo::performance_scorer *known = vexo::find_performance_scorer(scorer.cast<std::string>());
    const std::string works = "; for a " + std::string(vexo::model_kind_name(kind)) +
                              " the fairness service computes " + vexo::scorer_names(kind);
    if (known == nullptr)
        throw py::value_error("scoring " + vexo::repr_text(name) + ": the fairness service does not compute the scorer " +
                              vexo::repr_text(scorer) + works);
    if (known->model != kind)
        throw py::value_error("scoring " + vexo::repr_text(name) + ": the scorer " + vexo::repr_text(scorer) +
                              " scores a " + vexo::model_kind_name(known->model) + ", and this model is a " +
                              vexo::model_kind_name(kind) + works);
}

py::dict scoring_of(py::handle scoring, bool classifier) {
    if (scoring.is_none()) {
        if (classifier) return py::dict("Accuracy"_a = "accuracy", "AUC"_a = "roc_auc", "F1"_a = "f1");
        return py::dict("MSE"_a = "neg_mean_squared_error", "MAE"_a = "neg_mean_absolute_error", "R2"_a = "r2");
    }
    if (!py::isinstance(scoring, py::module_::import("collections.abc").attr("Mapping")))
        throw py::type_error("scoring must map display names to scikit-learn scorer names, e.g. {\"AUC\": \"roc_auc\"}; "
                             "got " + type_name_of(scoring));
    py::object get_scorer = py::module_::import("sklearn.metrics").attr("get_scorer");
    py::dict checked;
    for (py::handle item : scoring.attr("items")()) {
        py::object name = item[py::int_(0)], scorer = item[py::int_(1)];
        if (!py::isinstance<py::str>(name) || !py::isinstance<py::str>(scorer))
            throw py::type_error("scoring maps display names (text) to scikit-learn scorer names (text); got " +
                                 vexo::repr_text(name) + ": " + vexo::repr_text(scorer));
        check_scorer(name, scorer, classifier);
        get_scorer(scorer);  // the installed scikit-learn knows one of "max_error" and "neg_max_error" only
        checked[name] = scorer;
    }
    if (checked.empty()) throw py::value_error("scoring is empty: give at least one performance metric");
    return checked;
}

// One row through the model, so that a model fitted on other columns fails
// here and not later inside a dashboard.
void check_predicts(py::handle estimator, bool classifier, py::handle data, py::list features) {
    // A copy of its own: a model may write into its input.
    py::object sample = data.attr("iloc")[py::slice(0, 1, 1)][features].attr("copy")();
    try {
        estimator.attr(classifier ? "predict_proba" : "predict")(sample);
    } catch (py::error_already_set &error) {
        vexo::pass_interrupts(error);  // Ctrl+C is the user's, not the model's fault
        vexo::explain_read_only_input(error, "the estimator " + type_name_of(estimator));
        std::string message = "the estimator cannot predict from the features " + vexo::repr_text(features) + ": " +
                              py::str(error.value()).cast<std::string>();
        py::raise_from(error, PyExc_ValueError, message.c_str());
        throw py::error_already_set();
    }
}

}  // namespace

py::list names_list(py::handle names, const std::string &argument) {
    if (py::isinstance<py::str>(names) || py::isinstance<py::bytes>(names))
        throw py::type_error(argument + " must be a list, not a single string; write [" + vexo::repr_text(names) + "]");
    if (!py::hasattr(names, "__iter__"))
        throw py::type_error(argument + " must be a list, not " + type_name_of(names));
    return new_list(names);
}

pipeline_dataset build_dataset(const registration_request &request) {
    const py::object &data = request.data;
    check_frame(data);
    py::list columns = new_list(data.attr("columns"));
    if (!contains(columns, request.target))
        throw py::value_error("target " + vexo::repr_text(request.target) + " is not a column of data; its columns are " +
                              vexo::repr_text(columns));
    py::list features = checked_features(request.features, request.target, columns);
    // A row without a target would be scored as some outcome it never had.
    const auto missing_targets = data[request.target].attr("isna")().attr("sum")().cast<long long>();
    if (missing_targets > 0)
        throw py::value_error("target " + vexo::repr_text(request.target) + " has " + std::to_string(missing_targets) +
                              " missing value(s); drop or fill those rows before registering");

    py::list categorical_names =
        request.categorical.is_none() ? py::list() : names_list(request.categorical, "categorical");
    py::list unknown = missing_from(categorical_names, columns);
    if (!unknown.empty()) throw py::value_error("categorical names columns not in data: " + vexo::repr_text(unknown));

    py::dict meta_info = column_types(data, columns, categorical_names);
    py::list feature_types = feature_types_of(features, request.feature_types, data, categorical_names, meta_info);

    bool classifier = check_estimator(request.estimator);
    if (classifier) check_target_labels(request.estimator, data[request.target], request.target);
    py::dict scoring = scoring_of(request.scoring, classifier);
    row_split split = split_rows(static_cast<py::ssize_t>(py::len(data)), request.test_size, request.random_state,
                                 request.train_index, request.test_index);
    check_predicts(request.estimator, classifier, data, features);

    pipeline_dataset dataset;
    dataset.scoring = scoring;
    dataset.columns = columns;
    dataset.meta_info = meta_info;
    dataset.feature_names = features;
    dataset.feature_types = feature_types;
    // Rows of its own, in sealed memory: the caller's later writes to their
    // frame do not reach them, nor does any holder of what it hands out.
    // Positions and labels agree from here on (index 0..n-1).
    dataset.data = vexo::private_copy(data, py::none(), vexo::row_selection{});
    dataset.target = request.target;
    dataset.train_index = split.train_index;
    dataset.test_index = split.test_index;
    return dataset;
}

}  // namespace pipeline
