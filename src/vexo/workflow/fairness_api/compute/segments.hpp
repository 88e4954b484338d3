// The evaluated rows cut into the segments of one feature, as `marginal`
// compares a metric across them.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/model_data.hpp"

namespace fairness_api {

namespace py = pybind11;

// Rows split into the segments of one feature.
struct segmentation {
    std::vector<std::int32_t> segment;  // per row; -1 for none
    std::vector<std::string> labels;
    std::vector<double> rows;  // rows per segment
};

// Numerical feature: `bins` quantile segments (edges as numpy.quantile,
// duplicates merged; 0 or 1: one segment); categorical: one per category.
// Missing values form a last segment "missing". The last segmentation is
// kept on the model for the next call.
std::shared_ptr<const segmentation> segment_rows(const model_data &model, py::handle feature, py::handle bins);

}  // namespace fairness_api
