// The decision-threshold grid: weighted group tallies and the confusion counts
// of every threshold of an even grid, from one counting pass over the rows
// (every row placed between two thresholds, all pairs at once) and one
// cumulative sweep over the grid.
#pragma once

#include <cstddef>
#include <vector>

#include "compute/metric_sums.hpp"
#include "compute/metrics.hpp"
#include "compute/scored_rows.hpp"
#include "data/favourable.hpp"
#include "data/pair_members.hpp"

namespace fairness_api {

// The thresholds of numpy.linspace(low, high, size): low + k * step, the
// last exactly high (low + k * step can land an ulp above the largest
// prediction and leave it below its own grid's last threshold). Every
// threshold is computed by `at`, so the counting pass compares against
// exactly the values that are reported. A step of a few subnormal units
// rounds far from span / intervals: rounded up, it takes the thresholds
// past `high` before the last one comes back to it.
struct even_grid {
    double low = 0.0;
    double high = 0.0;
    double step = 0.0;
    std::size_t size = 0;

    double at(std::size_t k) const {
        if (k + 1 == size) return high;
        const double position = static_cast<double>(k);
        // A span too narrow for its step (subnormal) is cut as NumPy cuts it.
        if (step == 0.0 && size > 1) return position / static_cast<double>(size - 1) * (high - low) + low;
        return position * step + low;
    }
};

// A grid of `intervals` equal steps over [low, high]: intervals + 1
// thresholds. A zero-width span gives the single threshold `low`.
even_grid make_even_grid(double low, double high, std::size_t intervals);

// Weighted counts of one group at one threshold, favourable prediction and
// favourable outcome taken from the favourable setting.
struct group_tally {
    double weight = 0.0;                // sum of w
    double favorable_outcome = 0.0;     // sum of w where the outcome is favourable
    double favorable_prediction = 0.0;  // sum of w where the prediction is favourable
    double both = 0.0;                  // sum of w where both are
};

struct pair_tallies {
    std::vector<group_tally> reference;        // per threshold
    std::vector<group_tally> protected_group;  // per threshold
};

struct grid_tallies {
    std::vector<threshold_confusion> confusion;  // per threshold, with `confusion`
    std::vector<pair_tallies> pairs;
};

// One pass over the rows: each row's prediction placed among the thresholds
// (a missing one below none and above none), tallied for every pair, then
// summed over the grid. Call without the interpreter lock.
grid_tallies tally_grid(const scored_rows &rows, const std::vector<pair_members> &pairs,
                        const favourable_setting &fav, const even_grid &grid, bool confusion);

// The grid's fairness metrics are counts: AIR, the precision and recall
// ratios and the odds ratio; any other raises ValueError.
void require_grid_metric(metric_kind metric);

// AIR, precision ratio, recall ratio or odds ratio of a protected against a
// reference group from their tallies, by the service's own metric rules
// ("not defined" on an empty group or a zero denominator).
metric_value metric_from_tallies(metric_kind metric, const group_tally &reference, const group_tally &protected_group);

}  // namespace fairness_api
