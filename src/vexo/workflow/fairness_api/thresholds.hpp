// The decision-threshold grid: weighted group tallies and the confusion counts
// of every threshold of an even grid, from one counting pass over the rows and
// one cumulative sweep over the grid.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "service.hpp"

namespace fairness_api {

// The thresholds of numpy.linspace(low, high, size): low + k * step, the
// last exactly high (low + k * step can land an ulp above the largest
// prediction and leave it below its own grid's last threshold). Every
// threshold is computed by `at`, so the counting pass compares against
// exactly the values that are reported.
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

// For each row, how many grid thresholds lie at or below its prediction
// (0 .. grid.size): the row's prediction is at or above thresholds 0 .. b-1.
// A NaN prediction gets `no_prediction`: neither at or above nor below any
// threshold, so never favourable; a negative class prediction for the
// confusion counts.
inline constexpr std::uint32_t no_prediction = 0xffffffffu;
std::vector<std::uint32_t> count_thresholds_below(std::span<const double> prediction, const even_grid &grid);

// Unweighted confusion counts with the positive class (outcome 1.0) as
// positive and "Prediction >= threshold" as a positive prediction.
struct threshold_confusion {
    double true_positive = 0.0;
    double false_positive = 0.0;
    double true_negative = 0.0;
    double false_negative = 0.0;
};

// Weighted counts of one group at one threshold, favourable prediction and
// favourable outcome taken from the favourable setting.
struct group_tally {
    double weight = 0.0;                // sum of w
    double favorable_outcome = 0.0;     // sum of w where the outcome is favourable
    double favorable_prediction = 0.0;  // sum of w where the prediction is favourable
    double both = 0.0;                  // sum of w where both are
};

// One entry per grid threshold, from the counts of `count_thresholds_below`;
// the two groups of a pair are tallied in one pass over the rows. Sizes are
// checked (std::invalid_argument).
std::vector<threshold_confusion> sweep_confusion(std::span<const std::uint32_t> below,
                                                 std::span<const double> outcome, const even_grid &grid);

struct pair_tallies {
    std::vector<group_tally> reference;
    std::vector<group_tally> protected_group;
};
pair_tallies sweep_pair(std::span<const std::uint32_t> below, std::span<const double> outcome,
                        std::span<const double> reference_weights, std::span<const double> protected_weights,
                        const favourable_setting &fav, const even_grid &grid);

// AIR, precision ratio, recall ratio or odds ratio of a protected against a
// reference group from their tallies, by the service's own metric rules
// ("not defined" on an empty group or a zero denominator). Metrics that need
// more than counts (SMD, RSMD) raise ValueError.
metric_value metric_from_tallies(metric_kind metric, const group_tally &reference, const group_tally &protected_group);

// Scores that depend on the threshold, from confusion counts: accuracy, f1,
// precision, recall, balanced_accuracy. False for any other scorer.
bool depends_on_threshold(const std::string &scorer);
metric_value score_from_confusion(const std::string &scorer, const threshold_confusion &counts);

// What the service keeps of its last grid, for `grid_step` and `choose_cut_off`.
struct threshold_state {
    even_grid grid;
    std::string performance_metric;
    std::string fairness_metric;
    favourable_setting fav;
};

// The mitigation members' own state on a service object.
struct mitigation_state {
    std::optional<threshold_state> grid;
};

void bind_thresholds(py::class_<fairness_service> &cls);

}  // namespace fairness_api
