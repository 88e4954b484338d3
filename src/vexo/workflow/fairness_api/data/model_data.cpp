// One registered model's evaluated data: loading a registered pipeline (the
// evaluated rows, the model's predictions and outcomes on them) and the
// columns it keeps once read.
#include "data/model_data.hpp"

#include <pybind11/numpy.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace fairness_api {

using namespace pybind11::literals;

namespace {

// The rows a service evaluates: the registered test split, or every row when
// the pipeline registers none. Positions are checked before pandas sees them.
py::object evaluated_rows(py::handle data, py::handle test_index) {
    const auto total = py::len(data);
    if (test_index.is_none()) return data.attr("reset_index")("drop"_a = true);
    // The cast below would turn a boolean mask or fractional values into
    // positions without a word.
    py::object given = py::module_::import("numpy").attr("asarray")(test_index);
    const std::string kind = text(given.attr("dtype").attr("kind"));
    if (given.attr("size").cast<std::size_t>() > 0 && kind != "i" && kind != "u")
        throw py::type_error("the test split must hold integer row positions, not values of dtype " +
                             text(given.attr("dtype")));
    auto index = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>::ensure(given);
    if (!index || index.ndim() != 1) throw py::value_error("the test split must be a 1-d array of row positions");
    if (index.shape(0) == 0) return data.attr("reset_index")("drop"_a = true);
    const std::int64_t *positions = index.data();
    bool one_run = true;  // consecutive rows in order
    for (py::ssize_t i = 0; i < index.shape(0); ++i) {
        if (positions[i] < 0 || static_cast<std::size_t>(positions[i]) >= total)
            throw py::index_error("test split position " + std::to_string(positions[i]) +
                                  " is outside the data (" + std::to_string(total) + " rows)");
        one_run = one_run && positions[i] == positions[0] + i;
    }
    // A run of rows is a slice, which pandas shares rather than copies (a
    // copy of text columns touches every string object).
    if (one_run)
        return data.attr("iloc")[py::slice(positions[0], positions[0] + index.shape(0), 1)]
            .attr("reset_index")("drop"_a = true);
    return data.attr("iloc")[index].attr("reset_index")("drop"_a = true);
}

py::dict full_meta_info(py::handle declared, py::handle frame, py::handle columns) {
    py::dict meta;
    if (!declared.is_none())
        for (auto item : py::reinterpret_borrow<py::dict>(py::module_::import("builtins").attr("dict")(declared)))
            meta[item.first] = item.second;
    // Columns the data set does not describe get a type from their dtype.
    py::object is_numeric = py::module_::import("pandas").attr("api").attr("types").attr("is_numeric_dtype");
    for (py::handle column : columns) {
        if (meta.contains(column)) continue;
        py::dict entry;
        entry["type"] = is_numeric(frame[column]).cast<bool>() ? "numerical" : "categorical";
        meta[column] = entry;
    }
    return meta;
}

// What the model predicts for a frame of feature columns, as NumPy hands it
// over: a 1-d array, or the probability column of a two-column one.
py::object predicted_values(const model_data &model, py::handle feature_frame) {
    py::object numpy = py::module_::import("numpy");
    if (model.regressor) return numpy.attr("ravel")(model.estimator.attr("predict")(feature_frame));
    // Wrapped models may hand back a list or a data frame: read it as an array.
    py::object proba = numpy.attr("asarray")(model.estimator.attr("predict_proba")(feature_frame));
    py::tuple shape = proba.attr("shape");
    if (shape.size() != 2 || shape[1].cast<long>() != 2)
        throw py::value_error("the fairness service needs a binary classifier (predict_proba with two columns)");
    return proba[py::make_tuple(py::slice(py::none(), py::none(), py::none()), 1)];
}

const char *predictions_text(const model_data &model) {
    return model.regressor ? "the model's predictions" : "the model's probabilities";
}

// "Prediction" added to the frame and read back from it: pandas copies the
// predictions into the frame, and the computations read the frame's own
// column, so there is no second copy.
void add_predictions(model_data &model, std::size_t n) {
    py::object predicted = predicted_values(model, model.features);
    if (py::len(predicted) != n)
        throw py::value_error(std::string(predictions_text(model)) + " have " + std::to_string(py::len(predicted)) +
                              " values, expected " + std::to_string(n));
    model.frame.attr("__setitem__")("Prediction", predicted);
    model.prediction = frame_float_column(model.frame, py::str("Prediction"), n, predictions_text(model));
    if (const auto span = finite_range(model.prediction)) {
        model.lowest_prediction = span->first;
        model.highest_prediction = span->second;
    }
}

void add_outcomes(model_data &model, py::handle rows) {
    const std::size_t n = model.rows();
    py::object target = rows[model.target_name];
    const std::string target_text = "target column " + text(model.target_name);
    // A row without a target has no outcome; counted as either class it would
    // bend every ratio and score.
    const auto missing = py::int_(target.attr("isna")().attr("sum")()).cast<std::size_t>();
    if (missing > 0)
        throw py::value_error(target_text + " has " + std::to_string(missing) +
                              (missing == 1 ? " missing value" : " missing values") + " among the evaluated rows");
    if (model.regressor) {
        model.outcome = frame_float_column(rows, model.target_name, n, target_text);
    } else {
        py::list classes(model.estimator.attr("classes_"));
        model.negative_label = classes[0];
        model.positive_label = classes[1];
        model.outcome = to_float_column(
            target.attr("eq")(model.positive_label).attr("to_numpy")("dtype"_a = "float64"), n, target_text);
    }
}

}  // namespace

float_column predict(const model_data &model, py::handle feature_frame) {
    return to_float_column(predicted_values(model, feature_frame), py::len(feature_frame), predictions_text(model));
}

model_data load_model(py::handle pipeline, std::string name) {
    model_data model;
    model.name = std::move(name);
    model.pipeline = py::reinterpret_borrow<py::object>(pipeline);
    py::object dataset = pipeline.attr("dataset");
    model.estimator = pipeline.attr("estimator");
    model.columns = py::list(dataset.attr("columns"));
    model.feature_names = py::list(pipeline.attr("get_feature_names")());
    model.feature_types = py::list(pipeline.attr("get_feature_types")());
    model.scoring = dataset.attr("scoring");
    model.target_name = dataset.attr("target");

    py::object rows = evaluated_rows(dataset.attr("data"), dataset.attr("test_index"));
    // The selected columns are the service's own already; the shallow copy
    // only makes the frame a standalone one, so adding "Prediction" to it
    // touches nothing else (pandas without copy-on-write would warn).
    model.frame = rows[model.columns].attr("copy")("deep"_a = false);
    model.features = rows[model.feature_names];
    model.meta_info = full_meta_info(dataset.attr("meta_info"), rows, model.columns);
    model.regressor = py::module_::import("sklearn.base").attr("is_regressor")(model.estimator).cast<bool>();
    add_predictions(model, py::len(rows));
    add_outcomes(model, rows);
    return model;
}

py::object model_data::column_label(py::handle column) const {
    for (py::handle label : columns)
        if (py::reinterpret_borrow<py::object>(label).equal(py::reinterpret_borrow<py::object>(column)))
            return py::reinterpret_borrow<py::object>(label);
    const std::string wanted = text(column);
    for (py::handle label : columns)
        if (text(label) == wanted) return py::reinterpret_borrow<py::object>(label);
    return py::none();
}

bool model_data::is_categorical(py::handle label) const {
    py::object entry = meta_info.attr("get")(label);
    if (entry.is_none()) return false;
    py::object type = entry.attr("get")("type");
    return !type.is_none() && text(type) == "categorical";
}

std::string model_data::column_key(py::handle label) { return repr_text(label); }

const category_codes &model_data::categories(py::handle column) const {
    const std::string key = column_key(column);
    auto found = categories_.find(key);
    if (found == categories_.end())
        found = categories_.emplace(key, std::make_shared<const category_codes>(factorize_column(frame, column, rows())))
                    .first;
    return *found->second;
}

std::span<const double> model_data::numbers(py::handle column, const std::string &what) const {
    const std::string key = column_key(column);
    auto found = numbers_.find(key);
    if (found == numbers_.end()) found = numbers_.emplace(key, frame_float_column(frame, column, rows(), what)).first;
    return found->second.values;
}

std::shared_ptr<const segmentation> model_data::kept_segmentation(const std::string &key) const {
    return segmentation_.first == key ? segmentation_.second : nullptr;
}

void model_data::keep_segmentation(const std::string &key, std::shared_ptr<const segmentation> cut) const {
    segmentation_ = {key, std::move(cut)};
}

}  // namespace fairness_api
