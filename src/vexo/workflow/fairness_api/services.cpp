// Construction of the three services.
#include "services.hpp"

#include <string>

#include "data/buffers.hpp"

namespace fairness_api {

namespace {

// The favourable setting a service starts with, until the panel writes its own:
// class 1 ("higher") and, as typed text, 0.5 or the median prediction.
void default_favourable(const model_data &model, py::object &fav_class, py::object &fav_threshold) {
    // Regressors start with the text "higher" and the median of the frame's "Prediction" column as
    // threshold text, so the default threshold splits the evaluated predictions about in half;
    // classifiers start with the integer 1 and the text "0.5".
    if (model.regressor) {
        fav_class = py::str("higher");
        py::object median = py::module_::import("numpy").attr("median")(model.frame["Prediction"]);
        fav_threshold = py::str(py::float_(median));
    } else {
        fav_class = py::int_(1);
        fav_threshold = py::str("0.5");
    }
}

}  // namespace

fairness_service::fairness_service(py::object pipeline, py::object original_scale_)
    : original_scale(std::move(original_scale_)),
      binning_result(py::list()),
      binning_list(py::list()),
      binning_dict(py::dict()),
      model_(std::make_shared<const model_data>(load_model(pipeline, ""))) {
    // This runs in the constructor body, after the initializer list has loaded model_, because the
    // defaults read the loaded predictions.
    default_favourable(*model_, fav_class, fav_threshold);
}

std::shared_ptr<const model_data> fairness_service::refreshed() {
    const std::shared_ptr<const model_data> held = model_;
    std::shared_ptr<const model_data> now = as_fitted_now(held);
    // Only a pointer comparison decides here: if as_fitted_now hands back the same object, both
    // the model and the mitigation state stay as they were.
    if (now != held) {
        model_ = std::move(now);
        mitigation.reset();
    }
    return model_;
}

compare_service::compare_service(py::object pipelines, py::object output_permission_)
    : output_permission(std::move(output_permission_)) {
    // Going through builtins.dict accepts a mapping or a sequence of (name, pipeline) pairs; each
    // item is a tuple whose first entry names the model and whose second is loaded, predicting
    // once, in iteration order.
    py::object items = py::module_::import("builtins").attr("dict")(pipelines).attr("items")();
    for (py::handle item : items) {
        py::tuple entry = py::reinterpret_borrow<py::tuple>(item);
        models_.push_back(std::make_shared<const model_data>(load_model(entry[1], text(entry[0]))));
    }
    if (models_.empty()) throw py::value_error("FairnessCompareAPI needs at least one registered pipeline");
    // Every model is compared with the first one, so a single odd one out is enough to reject the
    // set.
    for (const auto &model : models_)
        if (model->regressor != models_.front()->regressor)
            throw py::value_error("the compared models must all be classifiers or all be regressors");
    // The defaults come from the first model only; the check above ensures the others share its
    // kind.
    default_favourable(*models_.front(), fav_class, fav_threshold);
}

bool compare_service::is_regressor() const { return !models_.empty() && models_.front()->regressor; }

// Each model is replaced in place, and a copy of the vector is returned, so the caller keeps those
// models even if a later refresh replaces them.
std::vector<std::shared_ptr<const model_data>> compare_service::refreshed() {
    for (auto &model : models_) {
        const std::shared_ptr<const model_data> held = model;
        model = as_fitted_now(held);
    }
    return models_;
}

}  // namespace fairness_api
