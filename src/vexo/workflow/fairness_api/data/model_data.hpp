// One registered model over its evaluated rows (the registered test split):
// the frame, the predictions and outcomes the passes read, and the columns
// read out of pandas once and kept.
#pragma once

#include <pybind11/pybind11.h>

#include <cmath>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/predict_frames.hpp"
#include "data/buffers.hpp"
#include "data/category_codes.hpp"
#include "data/fitted_state.hpp"

namespace fairness_api {

namespace py = pybind11;

struct segmentation;     // compute/segments.hpp
struct combined_groups;  // compute/combined_groups.hpp

struct model_data {
    std::string name;      // model name (comparison) or "" (single model)
    py::object pipeline;   // the RegisteredPipeline
    py::object estimator;  // fitted estimator or sklearn Pipeline
    // The evaluated rows in sealed memory (views of the registered data where
    // they can be): the dataset columns in order and "Prediction"; and the
    // rows the feature columns are read from, from which each predict copies
    // a frame of its own.
    py::object frame;
    py::object features;
    py::list columns;  // dataset columns, in order
    py::list feature_names;
    py::list feature_types;
    py::object scoring;      // performance-metric name -> scikit-learn scorer name
    py::dict meta_info;      // column -> {"type": ...}
    py::object target_name;  // the target column's label in the frame
    bool regressor = false;
    py::object positive_label;       // classifier: the class whose probability is "Prediction"
    py::object negative_label;       // classifier: the other class
    float_column prediction;         // "Prediction" per evaluated row (the frame's own column)
    double lowest_prediction = NAN;  // the smallest and largest finite prediction (NaN without any)
    double highest_prediction = NAN;
    // Classifier: 1.0 where the target is the positive class, else 0.0.
    // Regressor: the target value.
    float_column outcome;
    py::object target;  // the target on the evaluated rows (a pandas Series), which the outcomes are read from
    // The fitted state of `estimator` that `prediction` and `outcome` were
    // made under, shared with the registration and every service over it.
    std::shared_ptr<fitted_state> fitted;

    std::size_t rows() const { return prediction.size(); }

    // The frame's own label of a data set column (labels need not be text),
    // given as that label or as its text; None when there is no such column.
    py::object column_label(py::handle column) const;

    // Whether the data set describes the column (by its frame label) as
    // categorical.
    bool is_categorical(py::handle label) const;

    // Columns as the computations read them, made on first use and kept: the
    // evaluated rows never change, and reading a column out of pandas (above
    // all factorizing text) costs more than a pass over it. `column` is the
    // frame's label; the references stay valid as long as the model.
    const category_codes &categories(py::handle column) const;
    std::span<const double> numbers(py::handle column, const std::string &what) const;
    // A feature's codes, read from `features` (where a feature may differ
    // from the frame's column of its name: "Prediction", say).
    const category_codes &feature_categories(py::handle feature) const;

    // What a kept column is filed under: its label's repr, which tells the
    // labels 1 and "1" apart where their text does not.
    static std::string column_key(py::handle label);

    // The combined group codes of the last pairs evaluated, kept for the
    // same pairs (a service's pairs change only when the user adds or
    // removes one); see combined_groups_of.
    std::shared_ptr<const combined_groups> kept_combined(const std::string &key) const;
    void keep_combined(const std::string &key, std::shared_ptr<const combined_groups> codes) const;

    // The segmentation of the last `marginal` call, kept for the next one
    // (changing the metric cuts the same segments again).
    std::shared_ptr<const segmentation> kept_segmentation(const std::string &key) const;
    void keep_segmentation(const std::string &key, std::shared_ptr<const segmentation> cut) const;

private:
    friend std::shared_ptr<const model_data> as_fitted_now(const std::shared_ptr<const model_data> &model);

    mutable std::map<std::string, std::shared_ptr<const category_codes>> categories_;
    mutable std::map<std::string, std::shared_ptr<const category_codes>> feature_categories_;
    mutable std::map<std::string, float_column> numbers_;
    mutable std::pair<std::string, std::shared_ptr<const segmentation>> segmentation_;
    mutable std::pair<std::string, std::shared_ptr<const combined_groups>> combined_;
};

// Builds the evaluated data of one registered pipeline: predicts once per
// registration and fitted state of its model (see as_fitted_now).
model_data load_model(py::handle pipeline, std::string name);

// The model as its estimator is now: `model` itself while the estimator holds
// the fitted state its predictions were made under. After a refit in place, a
// copy with the predictions and outcomes made again (or taken from the
// registration, where another service made them under this state already; the
// registration then keeps the new ones for every later service), and none of
// the columns kept from the old ones. ValueError, saying that the model was
// refitted, when it can no longer be evaluated on the registered rows.
std::shared_ptr<const model_data> as_fitted_now(const std::shared_ptr<const model_data> &model);

// What the model predicts ("Prediction" semantics) for its features with the
// columns `replaced` (label, values) in place of theirs; the new arrays of a
// run of predicts come from one `memory`.
float_column predict(const model_data &model, const vexo::replaced_columns &replaced, vexo::array_memory &memory);

}  // namespace fairness_api
