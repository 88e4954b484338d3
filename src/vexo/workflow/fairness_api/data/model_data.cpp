// One registered model's evaluated data: loading a registered pipeline (the
// evaluated rows, the model's predictions and outcomes on them) and the
// columns it keeps once read.
#include "data/model_data.hpp"

#include <pybind11/numpy.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "common/private_frames.hpp"
#include "common/sealed_memory.hpp"

namespace fairness_api {

using namespace pybind11::literals;

namespace {

// The rows a service evaluates: the registered test split, or every row when
// the pipeline registers none; a run of consecutive rows in order or any
// positions. Positions are checked before pandas sees them.
struct row_choice {
    bool run = true;  // rows [begin, end)
    py::ssize_t begin = 0, end = 0;
    py::object positions;  // otherwise: int64 row positions
    std::size_t count() const { return run ? static_cast<std::size_t>(end - begin) : py::len(positions); }
};

row_choice evaluated_rows(std::size_t total, py::handle test_index) {
    const row_choice all_rows{true, 0, static_cast<py::ssize_t>(total), py::none()};
    if (test_index.is_none()) return all_rows;
    // The cast below would turn a boolean mask or fractional values into
    // positions without a word.
    py::object given = py::module_::import("numpy").attr("asarray")(test_index);
    const std::string kind = text(given.attr("dtype").attr("kind"));
    if (given.attr("size").cast<std::size_t>() > 0 && kind != "i" && kind != "u")
        throw py::type_error("the test split must hold integer row positions, not values of dtype " +
                             text(given.attr("dtype")));
    auto index = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>::ensure(given);
    if (!index || index.ndim() != 1) throw py::value_error("the test split must be a 1-d array of row positions");
    if (index.shape(0) == 0) return all_rows;
    const std::int64_t *positions = index.data();
    bool one_run = true;
    for (py::ssize_t i = 0; i < index.shape(0); ++i) {
        if (positions[i] < 0 || static_cast<std::size_t>(positions[i]) >= total)
            throw py::index_error("test split position " + std::to_string(positions[i]) + " is outside the data (" +
                                  std::to_string(total) + " rows)");
        one_run = one_run && positions[i] == positions[0] + i;
    }
    const auto first = static_cast<py::ssize_t>(positions[0]);
    if (one_run) return {true, first, first + index.shape(0), py::none()};
    return {false, 0, 0, index};
}

// The evaluated rows, without "Prediction". A registration holds rows of its
// own in sealed memory: a run of them is a view, other rows one sealed take,
// made by the first service and kept with the registration for every later
// one. A pipeline of the caller's own making holds the caller's frame, which
// they may still change: each service copies the rows it evaluates.
py::object evaluated_frame(py::handle data, py::handle labels, const row_choice &rows, py::dict kept, bool registered) {
    const vexo::row_selection selection{rows.begin, rows.end, rows.run ? py::none() : rows.positions};
    if (!registered) return vexo::private_copy(data, labels, selection);
    if (rows.run) return vexo::private_rows(data, rows.begin, rows.end);
    if (!kept.contains("rows")) kept["rows"] = vexo::private_copy(data, py::none(), selection);
    return kept["rows"];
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

// The model's prediction on a writable frame of its own; a model that still
// writes into read-only memory (pandas 3 hands NumPy read-only views of any
// frame) is named, with the way out.
py::object predicted_on_writable(const model_data &model, const char *method, const vexo::replaced_columns &replaced) {
    try {
        return model.estimator.attr(method)(
            vexo::writable_predict_frame(model.features, model.feature_names, replaced));
    } catch (py::error_already_set &error) {
        vexo::explain_read_only_input(error,
                                      "the model " + (model.name.empty() ? std::string() : "\"" + model.name + "\" ") +
                                          py::str(py::type::of(model.estimator).attr("__name__")).cast<std::string>());
        throw;
    }
}

// What the model predicts for its features with the columns `replaced` in
// place of theirs, as NumPy hands it over: a 1-d array, or the probability
// column of a two-column one. The model predicts on a frame over the rows'
// own memory; one that writes into its input is refused there and predicts
// once more, on a writable frame of its own, where what it writes stays.
py::object predicted_values(const model_data &model, const vexo::replaced_columns &replaced,
                            vexo::array_memory &memory) {
    py::object numpy = py::module_::import("numpy");
    const char *method = model.regressor ? "predict" : "predict_proba";
    py::object predicted;
    try {
        const vexo::predict_input input =
            vexo::shared_predict_frame(model.features, model.feature_names, replaced, memory);
        predicted = model.estimator.attr(method)(input.frame);
    } catch (py::error_already_set &error) {
        if (!vexo::refused_write(error)) throw;
        predicted = predicted_on_writable(model, method, replaced);
    }
    if (model.regressor) return numpy.attr("ravel")(predicted);
    // Wrapped models may hand back a list or a data frame: read it as an array.
    py::object proba = numpy.attr("asarray")(predicted);
    py::tuple shape = proba.attr("shape");
    if (shape.size() != 2 || shape[1].cast<long>() != 2)
        throw py::value_error("the fairness service needs a binary classifier (predict_proba with two columns)");
    return proba[py::make_tuple(py::slice(py::none(), py::none(), py::none()), 1)];
}

const char *predictions_text(const model_data &model) {
    return model.regressor ? "the model's predictions" : "the model's probabilities";
}

// What the services derive from the evaluated rows of a registered pipeline
// and keep with it for every later service over it; a pipeline of the
// caller's own making, which has no place for it, gets a new one each time.
py::dict kept_with(py::handle pipeline) {
    if (py::hasattr(pipeline, "_evaluated")) {
        py::object kept = pipeline.attr("_evaluated");
        if (py::isinstance<py::dict>(kept)) return py::reinterpret_borrow<py::dict>(kept);
    }
    return py::dict();
}

// Whether the pipeline is a registration, whose data are rows of its own.
bool holds_private_rows(py::handle pipeline) {
    return py::isinstance<py::dict>(py::getattr(pipeline, "_evaluated", py::none()));
}

// The model's predictions on the evaluated rows, as the frame's "Prediction"
// column holds them.
py::object predict_evaluated(const model_data &model, std::size_t n) {
    vexo::array_memory memory;
    py::object predicted = predicted_values(model, {}, memory);
    if (py::len(predicted) != n)
        throw py::value_error(std::string(predictions_text(model)) + " have " + std::to_string(py::len(predicted)) +
                              " values, expected " + std::to_string(n));
    // Kept in sealed memory of its own, contiguous: a classifier's
    // probabilities are one column of two, and a model may hand back memory
    // that its user can still write to.
    return vexo::sealed(py::module_::import("numpy").attr("array")(predicted, "order"_a = "C"));
}

// Classifier: its two classes as it is fitted now, the second the positive one.
void read_labels(model_data &model) {
    if (model.regressor) return;
    py::list classes(model.estimator.attr("classes_"));
    if (classes.size() != 2)
        throw py::value_error("the fairness service needs a binary classifier; this one has " +
                              std::to_string(classes.size()) + " classes");
    model.negative_label = classes[0];
    model.positive_label = classes[1];
}

// A classifier refitted on other labels than the registered target's would
// count those rows as the negative class without a word.
void require_known_labels(const model_data &model) {
    if (model.regressor) return;
    py::object target = model.target;
    py::object known = target.attr("eq")(model.negative_label) | target.attr("eq")(model.positive_label);
    py::list unknown = target[~known].attr("unique")().attr("tolist")();
    if (unknown.empty()) return;
    py::object classes =
        py::module_::import("numpy").attr("asarray")(model.estimator.attr("classes_")).attr("tolist")();
    throw py::value_error("the model was refitted on other classes: the registered target " +
                          repr_text(model.target_name) + " holds " + repr_text(unknown) + ", and its classes are " +
                          repr_text(classes));
}

// Classifier: 1.0 where the target is the positive class, else 0.0;
// regressor: the target value.
py::object outcomes_of(const model_data &model, std::size_t n) {
    const std::string target_text = "target column " + text(model.target_name);
    // A row without a target has no outcome; counted as either class it
    // would bend every ratio and score.
    const auto missing = py::int_(model.target.attr("isna")().attr("sum")()).cast<std::size_t>();
    if (missing > 0)
        throw py::value_error(target_text + " has " + std::to_string(missing) +
                              (missing == 1 ? " missing value" : " missing values") + " among the evaluated rows");
    return vexo::sealed(py::module_::import("numpy").attr("array")(
        model.regressor ? series_float_column(model.target, n, target_text).array
                        : model.target.attr("eq")(model.positive_label).attr("to_numpy")("dtype"_a = "float64")));
}

// The registration keeps its model's predictions and outcomes for every
// service over it, with the fitted state of the model they were made under.
constexpr const char *state_capsule = "vexo.fairness_api.fitted_state";

std::shared_ptr<fitted_state> kept_state(py::dict kept) {
    if (!kept.contains("fitted_state")) return nullptr;
    py::object held = kept["fitted_state"];
    if (!PyCapsule_IsValid(held.ptr(), state_capsule)) return nullptr;
    return *static_cast<const std::shared_ptr<fitted_state> *>(PyCapsule_GetPointer(held.ptr(), state_capsule));
}

py::capsule holding(std::shared_ptr<fitted_state> state) {
    return py::capsule(new std::shared_ptr<fitted_state>(std::move(state)), state_capsule,
                       [](void *held) { delete static_cast<std::shared_ptr<fitted_state> *>(held); });
}

struct evaluation_now {
    py::object prediction;
    py::object outcome;
    std::shared_ptr<fitted_state> state;
};

// The predictions and outcomes of the `n` evaluated rows under the model's
// fitted state now: those the registration keeps when they were made under
// it, else made now and kept in their place. `after_refit`: the estimator is
// known to have been refitted since the model's last predictions.
evaluation_now evaluated_now(model_data &model, py::dict kept, std::size_t n, bool after_refit) {
    std::shared_ptr<fitted_state> state = kept_state(kept);
    if (state && kept.contains("prediction") && kept.contains("outcome") && state->matches(model.estimator)) {
        read_labels(model);
        return {kept["prediction"], kept["outcome"], state};
    }
    // Predictions kept under another state: the model was refitted since.
    const bool refitted = after_refit || kept.contains("prediction");
    const std::string refit_failure =
        "the model was refitted and cannot predict from the registered features " + repr_text(model.feature_names);
    evaluation_now now{py::none(), py::none(), nullptr};
    try {
        now.prediction = predict_evaluated(model, n);
        read_labels(model);
        // Recorded after the predict and the classes are read: state that
        // either sets (a cache made at the first use) is no refit.
        now.state = std::make_shared<fitted_state>(model.estimator);
    } catch (py::error_already_set &error) {
        if (!refitted) throw;
        pass_interrupts(error);
        py::raise_from(error, PyExc_ValueError, (refit_failure + ": " + text(error.value())).c_str());
        throw py::error_already_set();
    } catch (py::builtin_exception &error) {
        if (!refitted) throw;
        throw py::value_error(refit_failure + ": " + error.what());
    }
    if (refitted) require_known_labels(model);
    now.outcome = outcomes_of(model, n);
    kept["prediction"] = now.prediction;
    kept["outcome"] = now.outcome;
    kept["fitted_state"] = holding(now.state);
    return now;
}

// The model's predictions and outcomes set from `now`.
void take_evaluation(model_data &model, const evaluation_now &now, std::size_t n) {
    model.prediction = to_float_column(now.prediction, n, predictions_text(model));
    model.lowest_prediction = model.highest_prediction = NAN;
    if (const auto span = finite_range(model.prediction)) {
        model.lowest_prediction = span->first;
        model.highest_prediction = span->second;
    }
    model.outcome = to_float_column(now.outcome, n, "target column " + text(model.target_name));
    model.fitted = now.state;
}

}  // namespace

float_column predict(const model_data &model, const vexo::replaced_columns &replaced, vexo::array_memory &memory) {
    // What this predict sets on the model (a cache, its last input) is no
    // refit: a model as recorded before it is recorded again after it.
    const bool current = model.fitted && model.fitted->matches(model.estimator);
    py::object values = predicted_values(model, replaced, memory);
    if (current && !model.fitted->matches(model.estimator)) model.fitted->record_again(model.estimator);
    // A classifier's probabilities are one column of two: made contiguous in
    // the memory of the run of predicts.
    if (py::isinstance<py::array>(values)) {
        const auto strided = py::reinterpret_borrow<py::array>(values);
        const py::dtype float64 = py::dtype::of<double>();
        if (strided.ndim() == 1 && strided.dtype().equal(float64) && (strided.flags() & py::array::c_style) == 0) {
            py::array contiguous = memory.get(float64, {strided.shape(0)});
            py::module_::import("numpy").attr("copyto")(contiguous, strided);
            values = contiguous;
        }
    }
    return to_float_column(values, model.rows(), predictions_text(model));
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

    py::object data = dataset.attr("data");
    const row_choice rows = evaluated_rows(py::len(data), dataset.attr("test_index"));
    const std::size_t n = rows.count();
    py::dict kept = kept_with(pipeline);
    py::object evaluated = evaluated_frame(data, model.columns, rows, kept, holds_private_rows(pipeline));
    // A feature or a target that is no column of the data set (a pipeline of
    // the caller's own making may name one) is read from the data.
    auto is_column = [&](py::handle label) {
        for (py::handle column : model.columns)
            if (column.equal(label)) return true;
        return false;
    };
    const vexo::row_selection selection{rows.begin, rows.end, rows.run ? py::none() : rows.positions};
    bool all_columns = true;
    for (py::handle feature : model.feature_names) all_columns = all_columns && is_column(feature);
    model.features = all_columns ? evaluated : vexo::private_copy(data, model.feature_names, selection);
    py::object target = is_column(model.target_name)
                            ? evaluated[model.target_name]
                            : vexo::private_copy(data, py::make_tuple(model.target_name), selection)[model.target_name];
    model.regressor = py::module_::import("sklearn.base").attr("is_regressor")(model.estimator).cast<bool>();

    model.target = target;
    const evaluation_now now = evaluated_now(model, kept, n, false);
    model.frame = vexo::with_column(evaluated, py::str("Prediction"), py::array(now.prediction));
    take_evaluation(model, now, n);
    model.meta_info = full_meta_info(dataset.attr("meta_info"), model.frame, model.columns);
    return model;
}

std::shared_ptr<const model_data> as_fitted_now(const std::shared_ptr<const model_data> &model) {
    if (model->fitted && model->fitted->matches(model->estimator)) return model;
    const bool regressor = py::module_::import("sklearn.base").attr("is_regressor")(model->estimator).cast<bool>();
    if (regressor != model->regressor)
        throw py::value_error(std::string("the model was refitted into a ") + (regressor ? "regressor" : "classifier") +
                              ": register it again for a service over a model of that kind");
    auto fresh = std::make_shared<model_data>(*model);
    // Columns kept from the old frame: one of them may be its "Prediction".
    // The features' codes stay: the features are the same rows.
    fresh->categories_.clear();
    fresh->numbers_.clear();
    fresh->segmentation_ = {};
    fresh->combined_ = {};
    const std::size_t n = model->rows();
    const evaluation_now now = evaluated_now(*fresh, kept_with(model->pipeline), n, true);
    fresh->frame = vexo::with_column(model->frame, py::str("Prediction"), py::array(now.prediction));
    take_evaluation(*fresh, now, n);
    return fresh;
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

namespace {

const category_codes &kept_codes(std::map<std::string, std::shared_ptr<const category_codes>> &kept,
                                 const std::string &key, py::handle frame, py::handle column, std::size_t rows) {
    auto found = kept.find(key);
    if (found == kept.end())
        found = kept.emplace(key, std::make_shared<const category_codes>(factorize_column(frame, column, rows))).first;
    return *found->second;
}

}  // namespace

const category_codes &model_data::categories(py::handle column) const {
    return kept_codes(categories_, column_key(column), frame, column, rows());
}

const category_codes &model_data::feature_categories(py::handle feature) const {
    return kept_codes(feature_categories_, column_key(feature), features, feature, rows());
}

std::span<const double> model_data::numbers(py::handle column, const std::string &what) const {
    const std::string key = column_key(column);
    auto found = numbers_.find(key);
    if (found == numbers_.end()) found = numbers_.emplace(key, frame_float_column(frame, column, rows(), what)).first;
    return found->second.values;
}

std::shared_ptr<const combined_groups> model_data::kept_combined(const std::string &key) const {
    return combined_.first == key ? combined_.second : nullptr;
}

void model_data::keep_combined(const std::string &key, std::shared_ptr<const combined_groups> codes) const {
    combined_ = {key, std::move(codes)};
}

std::shared_ptr<const segmentation> model_data::kept_segmentation(const std::string &key) const {
    return segmentation_.first == key ? segmentation_.second : nullptr;
}

void model_data::keep_segmentation(const std::string &key, std::shared_ptr<const segmentation> cut) const {
    segmentation_ = {key, std::move(cut)};
}

}  // namespace fairness_api
