// Quantile edges as numpy.quantile gives them (linear rule), the one place
// that segments and quantile rebinning cut a numerical column.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace fairness_api {

// numpy.quantile(sorted, k / bins) for k = 0 .. bins, equal edges merged, of
// values sorted ascending (no NaN). Empty when there is no value or no bin.
std::vector<double> quantile_edges_of_sorted(std::span<const double> sorted, std::size_t bins);

// The same over the finite values of an unsorted column: missing and infinite
// values take no part in where the edges lie (an infinite value would make
// every edge next to it infinite or NaN).
std::vector<double> quantile_edges(std::span<const double> values, std::size_t bins);

}  // namespace fairness_api
