// Quantile edges by NumPy's default (linear) rule, to the last bit.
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

}  // namespace

std::vector<double> quantile_edges_of_sorted(std::span<const double> sorted, std::size_t bins) {
    std::vector<double> edges;
    if (sorted.empty() || bins == 0) return edges;
    const std::size_t last = sorted.size() - 1;
    for (std::size_t k = 0; k <= bins; ++k) {
        const double quantile = static_cast<double>(k) / static_cast<double>(bins);
        const double position = static_cast<double>(last) * quantile;
        double edge = sorted[last];
        if (position < static_cast<double>(last)) {
            const double below = std::floor(position);
            const auto index = static_cast<std::size_t>(below);
            edge = interpolate(sorted[index], sorted[index + 1], position - below);
        }
        if (edges.empty() || edge > edges.back()) edges.push_back(edge);
    }
    return edges;
}

std::vector<double> quantile_edges(std::span<const double> values, std::size_t bins) {
    std::vector<double> sorted;
    sorted.reserve(values.size());
    for (double v : values)
        if (std::isfinite(v)) sorted.push_back(v);
    std::sort(sorted.begin(), sorted.end());
    return quantile_edges_of_sorted(sorted, bins);
}

}  // namespace fairness_api
