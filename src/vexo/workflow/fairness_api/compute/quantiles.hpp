// Quantile edges as numpy.quantile gives them (linear rule), the one place
// that segments and quantile rebinning cut a numerical column.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace fairness_api {

// numpy.quantile(finite, k / bins) for k = 0 .. bins of the finite values of
// a column, equal edges merged; empty when there is no finite value or no
// bin. Missing and infinite values take no part in where the edges lie (an
// infinite value would make every edge next to it infinite or NaN).
std::vector<double> quantile_edges(std::span<const double> values, std::size_t bins);

}  // namespace fairness_api
