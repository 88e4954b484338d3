// Rebinning of numerical features: binning configurations kept in the
// service's `binning_list` / `binning_dict`, evaluated into `binning_result`.
#pragma once

#include <pybind11/pybind11.h>

#include <span>
#include <vector>

#include "services.hpp"

namespace fairness_api {

// Every value replaced, in `out` (as long as `values`), by the mean of the
// values in its bin: bin k holds edges[k] <= v < edges[k+1], the last bin
// also its upper edge; values outside the edges join the nearest end bin.
// NaN stays NaN.
void rebin_by_edges(std::span<const double> values, const std::vector<double> &edges, std::span<double> out);

// The values within [low, high] merged into one bin (replaced in `out` by
// their mean); the others unchanged.
void merge_range(std::span<const double> values, double low, double high, std::span<double> out);

void bind_rebinning(py::class_<fairness_service> &cls);

}  // namespace fairness_api
