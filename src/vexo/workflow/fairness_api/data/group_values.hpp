// How the values that name a group are read, the same for the pair table and
// for the passes over the rows: the frame's label of a column, a (low, high)
// range, a weight column.
#pragma once

#include <pybind11/pybind11.h>

#include <span>
#include <string>

#include "data/model_data.hpp"

namespace fairness_api {

namespace py = pybind11;

// The frame's label of a column, or KeyError.
py::object require_column(const model_data &model, py::handle column);

// A numerical group: the rows with low <= value < high.
struct range {
    double low;
    double high;
};

// A (low, high) pair of finite numbers with low <= high; ValueError naming
// `column` otherwise.
range to_range(py::handle value, const std::string &column);

// A weight column as the computations read it, checked once: finite weights
// >= 0, else ValueError.
struct weight_values {
    std::span<const double> weights;
    double largest = 0;
};
weight_values weight_column(const model_data &model, py::handle column);

}  // namespace fairness_api
