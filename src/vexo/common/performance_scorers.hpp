// The scikit-learn scorers that the service computes, which kind of model each
// scores, and whether it follows the decision threshold. Registration accepts
// these and no others, so that every performance metric a data set names can
// be shown on every tab that offers it.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <string_view>

namespace vexo {

namespace py = pybind11;

enum class scored_model { classifier, regressor };

struct performance_scorer {
    const char *name;  // scikit-learn's scorer name
    scored_model model;
    // Taken from the class predictions at a threshold (the favourable one, or
    // each threshold of the grid) rather than from the predictions themselves.
    bool by_threshold;
};

// In the order the messages and the README list them. "max_error" is the name
// older scikit-learn gives "neg_max_error"; registration takes whichever the
// installed scikit-learn knows.
inline constexpr performance_scorer performance_scorers[] = {
    {"accuracy", scored_model::classifier, true},
    {"balanced_accuracy", scored_model::classifier, true},
    {"f1", scored_model::classifier, true},
    {"f1_micro", scored_model::classifier, true},
    {"f1_macro", scored_model::classifier, true},
    {"f1_weighted", scored_model::classifier, true},
    {"precision", scored_model::classifier, true},
    {"precision_micro", scored_model::classifier, true},
    {"precision_macro", scored_model::classifier, true},
    {"precision_weighted", scored_model::classifier, true},
    {"recall", scored_model::classifier, true},
    {"recall_micro", scored_model::classifier, true},
    {"recall_macro", scored_model::classifier, true},
    {"recall_weighted", scored_model::classifier, true},
    {"jaccard", scored_model::classifier, true},
    {"jaccard_micro", scored_model::classifier, true},
    {"jaccard_macro", scored_model::classifier, true},
    {"jaccard_weighted", scored_model::classifier, true},
    {"matthews_corrcoef", scored_model::classifier, true},
    {"roc_auc", scored_model::classifier, false},
    {"average_precision", scored_model::classifier, false},
    {"neg_log_loss", scored_model::classifier, false},
    {"neg_brier_score", scored_model::classifier, false},
    {"r2", scored_model::regressor, false},
    {"explained_variance", scored_model::regressor, false},
    {"neg_mean_squared_error", scored_model::regressor, false},
    {"neg_root_mean_squared_error", scored_model::regressor, false},
    {"neg_mean_absolute_error", scored_model::regressor, false},
    {"neg_median_absolute_error", scored_model::regressor, false},
    {"neg_mean_absolute_percentage_error", scored_model::regressor, false},
    {"neg_max_error", scored_model::regressor, false},
    {"max_error", scored_model::regressor, false},
};

// The scorer of that scikit-learn name; nullptr when the service computes none.
inline const performance_scorer *find_performance_scorer(std::string_view name) {
    for (const performance_scorer &scorer : performance_scorers)
        if (name == scorer.name) return &scorer;
    return nullptr;
}

inline const char *model_kind_name(scored_model model) {
    return model == scored_model::classifier ? "classifier" : "regressor";
}

// "accuracy, balanced_accuracy, ...": the scorers for that kind of model that
// the installed scikit-learn knows, for messages that say what works.
inline std::string scorer_names(scored_model model) {
    py::object known = py::module_::import("sklearn.metrics").attr("get_scorer_names")();
    std::string names;
    for (const performance_scorer &scorer : performance_scorers) {
        if (scorer.model != model || !known.contains(scorer.name)) continue;
        if (!names.empty()) names += ", ";
        names += scorer.name;
    }
    return names;
}

}  // namespace vexo
