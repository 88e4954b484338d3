// Numbers as the charts write them: metric values, thresholds, scores and
// axis ticks, negative ones with the axis's minus sign.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "compute/metrics.hpp"

namespace fairness_api::drawing {

namespace py = pybind11;

// The axis ticks write a negative number with the minus sign; so do the
// labels beside them.
std::string with_minus_sign(std::string text);

// A number rounded for reading: "0.812" ("12.3" for SMD/RSMD).
std::string rounded(metric_kind metric, double value);
// A value to three decimals ("0.812", "57939.750"; a score, the mean that
// replaced a feature, a merged range's bounds); from 1e15 on, where three
// decimals would write every digit of its integer part, its shortest text
// ("1.7e+308").
std::string rounded(double value);

// A decision threshold as every text writes it: three decimals, or as many
// more as it takes to tell apart two thresholds `step` apart ("0.312",
// "0.3124" on a grid of step 0.0005).
std::string threshold_number(double value, double step);

// A performance score for a chart, short whatever its size: "0.812",
// "345.6", "2,346", "47.6k", "4.76M".
std::string score_text(double value);

// Numbers of the axis written as `score_text` writes them, where they are
// large enough for matplotlib to fall back to an offset ("1e7").
void readable_ticks(py::handle axis, double largest);

}  // namespace fairness_api::drawing
