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

// Every number a chart writes reads from 1e15 on as the tables write it, in
// four significant digits ("5.288e+19"), where decimals would write every
// digit of its integer part.

// A metric's value rounded for reading: "0.812" ("12.3" for SMD/RSMD).
std::string rounded(metric_kind metric, double value);
// A value to three decimals ("0.812", "57939.750"), such as a score in a
// chart's heading or legend.
std::string rounded(double value);

// A number in what a scenario's table (not its chart) says replaced a
// feature or how it was binned (the mean, a merged range's bounds), kept in
// the results: three decimals ("57939.750"); from 1e15 on its shortest text
// ("1.7e+308"), which reads back as the number.
std::string setting_number(double value);

// A threshold as the caller gave it, in Python's general form ("0.8", "30").
std::string given_number(double value);

// A decision threshold as every text writes it: three decimals, or as many
// more as it takes to tell apart two thresholds `step` apart ("0.312",
// "0.3124" on a grid of step 0.0005); from 1e15 on four significant digits,
// or as many more as that takes.
std::string threshold_number(double value, double step);

// A performance score for a chart, short whatever its size: "0.812",
// "345.6", "2,346", "47.6k", "4.76M".
std::string score_text(double value);

// Numbers of the axis written as `score_text` writes them, where they are
// large enough for matplotlib to fall back to an offset ("1e7"); from 1e15 on
// as `large_ticks` writes them.
void readable_ticks(py::handle axis, double largest);

// Numbers of an axis that reaches `largest` (in size), from 1e15 on, each in
// four significant digits ("2.5e+19"): matplotlib would write the axis's
// scale apart ("1e19"), over the heading or the next panel, where nothing
// keeps room for it. Nothing changes below 1e15.
void large_ticks(py::handle axis, double largest);

}  // namespace fairness_api::drawing
