// Quantile edges by NumPy's default (linear) rule, to the last bit, from the
// few order statistics they need rather than a sort of the whole column.
#include "compute/quantiles.hpp"

#include <algorithm>
#include <cmath>

namespace fairness_api {

namespace {

// numpy.quantile's interpolation between two neighbours: from below for a
// weight under one half, from above otherwise.
double interpolate(double below, double above, double weight) {
    const double difference = above - below;
    if (weight >= 0.5) return above - difference * (1.0 - weight);
    return below + difference * weight;
}

// Puts the value of each rank in `ranks[first, last)` (ascending) where a
// sort would put it, within values[begin, end) that holds exactly those
// ranks' places: the middle rank by selection, then the ranks on each side
// within the part on that side, so a few ranks cost a few passes.
void select_ranks(std::vector<double> &values, std::size_t begin, std::size_t end, const std::vector<std::size_t> &ranks,
                  std::size_t first, std::size_t last) {
    if (first >= last) return;
    const std::size_t middle = first + (last - first) / 2;
    const std::size_t rank = ranks[middle];
    std::nth_element(values.begin() + static_cast<std::ptrdiff_t>(begin), values.begin() + static_cast<std::ptrdiff_t>(rank),
                     values.begin() + static_cast<std::ptrdiff_t>(end));
    select_ranks(values, begin, rank, ranks, first, middle);
    select_ranks(values, rank + 1, end, ranks, middle + 1, last);
}

}  // namespace

std::vector<double> quantile_edges(std::span<const double> values, std::size_t bins) {
    std::vector<double> finite;
    finite.reserve(values.size());
    for (double v : values)
        if (std::isfinite(v)) finite.push_back(v);
    std::vector<double> edges;
    if (finite.empty() || bins == 0) return edges;

    // Edge k lies at position last * k / bins of the sorted values, between
    // the ranks either side of it.
    const std::size_t last = finite.size() - 1;
    std::vector<double> positions;
    std::vector<std::size_t> ranks;
    for (std::size_t k = 0; k <= bins; ++k) {
        const double position = static_cast<double>(last) * (static_cast<double>(k) / static_cast<double>(bins));
        positions.push_back(position);
        if (position < static_cast<double>(last)) {
            const auto below = static_cast<std::size_t>(std::floor(position));
            ranks.push_back(below);
            ranks.push_back(below + 1);
        } else {
            ranks.push_back(last);
        }
    }
    std::sort(ranks.begin(), ranks.end());
    ranks.erase(std::unique(ranks.begin(), ranks.end()), ranks.end());
    select_ranks(finite, 0, finite.size(), ranks, 0, ranks.size());

    for (double position : positions) {
        double edge = finite[last];
        if (position < static_cast<double>(last)) {
            const double below = std::floor(position);
            const auto index = static_cast<std::size_t>(below);
            edge = interpolate(finite[index], finite[index + 1], position - below);
        }
        if (edges.empty() || edge > edges.back()) edges.push_back(edge);
    }
    return edges;
}

}  // namespace fairness_api
