// The rows a pass reads: the predictions under evaluation beside the
// model's outcomes.
#pragma once

#include <pybind11/pybind11.h>

#include <span>
#include <string>

#include "data/model_data.hpp"

namespace fairness_api {

// The predictions under evaluation (the model's own or those of a changed
// feature frame) with the model's outcomes.
struct scored_rows {
    std::span<const double> prediction;
    std::span<const double> outcome;
    bool regressor = false;
};

// ValueError when the predictions are not one per evaluated row.
inline scored_rows rows_of(const model_data &model, std::span<const double> prediction) {
    if (prediction.size() != model.rows())
        throw py::value_error("the predictions have " + std::to_string(prediction.size()) + " values, expected " +
                              std::to_string(model.rows()));
    return {prediction, model.outcome, model.regressor};
}

}  // namespace fairness_api
