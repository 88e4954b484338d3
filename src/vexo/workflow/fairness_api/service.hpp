// The fairness analysis service: the evaluated data of a registered model,
// the group pairs, the favourable setting, and the metric computations that
// every analysis member (evaluation and mitigation) builds on.
#pragma once

#include <pybind11/pybind11.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "buffers.hpp"

namespace fairness_api {

namespace py = pybind11;

// ---------------------------------------------------------------------------
// One registered model over its evaluated rows (the registered test split).

// A column as category codes: pandas.factorize's codes (-1 for a missing
// value) and the distinct values they index.
struct category_codes {
    py::object array;  // the codes' NumPy array (int32), which holds them
    std::span<const std::int32_t> codes;
    py::object uniques;
};

// Rows split into the segments of one feature.
struct segmentation {
    std::vector<std::int32_t> segment;  // per row; -1 for none
    std::vector<std::string> labels;
    std::vector<double> rows;           // rows per segment
};

struct model_data {
    std::string name;              // model name (comparison) or "" (single model)
    py::object pipeline;           // the RegisteredPipeline
    py::object estimator;          // fitted estimator or sklearn Pipeline
    py::object frame;              // evaluated rows, dataset columns in order + "Prediction"
    py::object features;           // evaluated rows, feature columns only (the estimator's input)
    py::list columns;              // dataset columns, in order
    py::list feature_names;
    py::list feature_types;
    py::object scoring;            // performance-metric name -> scikit-learn scorer name
    py::dict meta_info;            // column -> {"type": ...}
    py::object target_name;        // the target column's label in the frame
    bool regressor = false;
    py::object positive_label;     // classifier: the class whose probability is "Prediction"
    py::object negative_label;     // classifier: the other class
    float_column prediction;         // "Prediction" per evaluated row (the frame's own column)
    double lowest_prediction = NAN;  // the smallest and largest finite prediction (NaN without any)
    double highest_prediction = NAN;
    // Classifier: 1.0 where the target is the positive class, else 0.0.
    // Regressor: the target value.
    float_column outcome;

    std::size_t rows() const { return prediction.size(); }

    // The frame's own label of a data set column (labels need not be text),
    // given as that label or as its text; None when there is no such column.
    py::object column_label(py::handle column) const;

    // Columns as the computations read them, made on first use and kept: the
    // evaluated rows never change, and reading a column out of pandas (above
    // all factorizing text) costs more than a pass over it. `column` is the
    // frame's label; the references stay valid as long as the model.
    const category_codes &categories(py::handle column) const;
    std::span<const double> numbers(py::handle column, const std::string &what) const;

    // What a kept column is filed under: its label's repr, which tells the
    // labels 1 and "1" apart where their text does not.
    static std::string column_key(py::handle label);

    // The segmentation of the last `marginal` call, kept for the next one
    // (changing the metric cuts the same segments again).
    std::shared_ptr<const segmentation> kept_segmentation(const std::string &key) const;
    void keep_segmentation(const std::string &key, std::shared_ptr<const segmentation> cut) const;

private:
    mutable std::map<std::string, std::shared_ptr<const category_codes>> categories_;
    mutable std::map<std::string, float_column> numbers_;
    mutable std::pair<std::string, std::shared_ptr<const segmentation>> segmentation_;
};

// Builds the evaluated data of one registered pipeline (predicts once).
model_data load_model(py::handle pipeline, std::string name);

// What the model predicts ("Prediction" semantics) for a frame of feature
// columns, e.g. a copy of `model.features` with one column changed.
float_column predict(const model_data &model, py::handle feature_frame);

// ---------------------------------------------------------------------------
// Favourable setting.

struct favourable_setting {
    int favorable_class = 1;   // 1: higher prediction is favourable, 0: lower
    double threshold = 0.5;    // finite
};

// Checks and converts what a caller passes (0/1, "lower"/"higher", a float).
favourable_setting make_favourable(py::handle favorable_class, py::handle favorable_threshold);

// A favourable prediction: Prediction >= threshold for class 1, < threshold for class 0.
inline bool favourable_prediction(double prediction, const favourable_setting &fav) {
    return fav.favorable_class == 1 ? prediction >= fav.threshold : prediction < fav.threshold;
}

// A favourable outcome: classifier, the target is the favourable class;
// regressor, the target compared with the threshold like the prediction.
inline bool favourable_outcome(double outcome, bool regressor, const favourable_setting &fav) {
    if (regressor) return favourable_prediction(outcome, fav);
    return fav.favorable_class == 1 ? outcome == 1.0 : outcome == 0.0;
}

// ---------------------------------------------------------------------------
// Group pairs.

enum class pair_kind { categorical, numerical, weighted };

struct group_pair {
    pair_kind kind = pair_kind::categorical;
    std::string attribute;        // column (categorical, numerical) or pair name (weighted), as text
    py::object column;            // categorical, numerical: the frame's label of the attribute
    py::object reference;         // category, (low, high) tuple, or reference weight column
    py::object protected_group;   // category, (low, high) tuple, or protected weight column
    std::string reference_label;  // as recorded in fairness.reference_dict
    std::string protected_label;
};

// ---------------------------------------------------------------------------
// Metrics.

enum class metric_kind { air, precision, recall, smd, odds_ratio, rsmd };

// Service metric name ("AIR", "Precision", "Recall", "SMD", "Odds Ratio",
// "RSMD"; the display names "Precision Ratio"/"Recall Ratio" too).
// Unknown names raise ValueError.
metric_kind metric_from_name(const std::string &name);
std::string metric_display_name(metric_kind metric);

// A metric value, or "not defined" with the reason (empty group, zero denominator).
struct metric_value {
    std::optional<double> value;
    std::string reason;  // set when !value
    bool defined() const { return value.has_value(); }
};

// Whether a defined value passes its metric threshold: the ratios pass at or
// above it; SMD/RSMD pass unless the protected group's adverse difference
// exceeds it (direction from the favourable class).
bool passes(metric_kind metric, double value, double metric_threshold, const favourable_setting &fav);

// The scikit-learn scorer behind a performance-metric name. "ACC" and "F1",
// the fixed names of the threshold views, are accuracy and F1 whatever the
// data set's `scoring` says; any other key of `scoring` gives its scorer;
// anything else is taken as a scorer name itself.
std::string scorer_name(const model_data &model, const std::string &performance_metric);

// A performance score of the given predictions against the model's target.
// `metric` names its scorer as `scorer_name` reads it; the scorers known are
// "accuracy", "f1", "precision", "recall", "roc_auc", "balanced_accuracy",
// "neg_log_loss", "r2", "neg_mean_squared_error",
// "neg_root_mean_squared_error" and "neg_mean_absolute_error"; a "neg_"
// scorer's loss is given in its natural sign (an MSE, not its negation).
// Class predictions are Prediction >= threshold -> positive class.
// NaN when the score is not defined (e.g. precision without positive
// predictions, AUC with one class only). Raises ValueError for a metric it
// does not know.
double performance_score(const model_data &model, std::span<const double> prediction, const std::string &metric,
                         double threshold);

// ---------------------------------------------------------------------------
// The group-pair table shared by the three services.

class pair_table {
public:
    void add_reference(const model_data &model, py::handle column, py::handle reference);
    void add_protected(const model_data &model, py::handle column, py::handle protected_group);
    void add_weighted(const model_data &model, py::handle reference_column, py::handle protected_column,
                      py::handle name);
    void remove(py::handle remove_id);  // None: nothing; outside the table: IndexError

    const std::vector<group_pair> &pairs() const { return pairs_; }
    py::object group_df() const;        // pandas frame, one row per pair
    py::list categories() const;        // attributes that have categorical/numerical pairs
    py::list references() const;        // reference label per pair
    py::dict reference_dict() const;    // attribute -> reference label of its first pair

private:
    std::vector<group_pair> pairs_;
    std::vector<std::pair<std::string, py::object>> pending_;  // column -> reference awaiting its protected group
};

// ---------------------------------------------------------------------------
// Services.

struct mitigation_state;  // defined with the mitigation members

// FairnessAPI (and, as a subclass, FairnessAPI_ziriv).
class fairness_service {
public:
    fairness_service(py::object pipeline, py::object original_scale);
    virtual ~fairness_service() = default;

    const model_data &model() const { return model_; }
    const pair_table &pairs() const { return pairs_; }
    pair_table &pairs() { return pairs_; }

    // Plain attributes, written by the panel with any value.
    py::object fav_threshold;
    py::object fav_class;
    py::object original_scale;
    py::object binning_result;  // list
    py::object binning_list;    // list
    py::object binning_dict;    // dict

    // State of the mitigation members, owned by them (created on first use).
    std::shared_ptr<mitigation_state> mitigation;

private:
    model_data model_;
    pair_table pairs_;
};

class ziriv_service : public fairness_service {
public:
    using fairness_service::fairness_service;
};

// FairnessCompareAPI: the same pairs evaluated on two or three models.
class compare_service {
public:
    compare_service(py::object pipelines, py::object output_permission);

    const std::vector<model_data> &models() const { return models_; }
    const pair_table &pairs() const { return pairs_; }
    pair_table &pairs() { return pairs_; }
    bool is_regressor() const;

    py::object fav_threshold;
    py::object fav_class;
    py::object output_permission;

private:
    std::vector<model_data> models_;
    pair_table pairs_;
};

}  // namespace fairness_api
