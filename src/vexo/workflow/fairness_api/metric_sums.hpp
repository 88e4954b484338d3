// The weighted sums every fairness metric is made of, gathered in one pass
// over the rows (optionally split by segment), and the metrics built on them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "service.hpp"

namespace fairness_api {

// Weighted sums over one group's rows (w = the row's weight in the group).
struct group_sums {
    double weight = 0;     // sum w
    double fav_pred = 0;   // sum w * [favourable prediction]
    double fav_out = 0;    // sum w * [favourable outcome]
    double fav_both = 0;   // sum w * [favourable prediction and outcome]
    double pred = 0;       // sum w * prediction
    double residual = 0;   // sum w * (prediction - outcome)
};

// Unweighted mean and sample standard deviation of a value over all rows.
struct spread {
    double count = 0;
    double mean = 0;
    double sd = 0;  // ddof = 1; 0 with fewer than two rows
};

// `segment` (one entry per row, -1 for rows outside every segment) may be
// empty: then every row is in segment 0 and `segments` must be 1.
std::vector<group_sums> accumulate(std::span<const double> prediction, std::span<const double> outcome,
                                   std::span<const double> weight, std::span<const std::int32_t> segment,
                                   std::size_t segments, bool regressor, const favourable_setting &fav);

// Spread of the predictions (residuals = false) or of prediction - outcome.
std::vector<spread> spreads(std::span<const double> prediction, std::span<const double> outcome,
                            std::span<const std::int32_t> segment, std::size_t segments, bool residuals);

metric_value metric_from_sums(metric_kind metric, const group_sums &reference, const group_sums &protected_group,
                              const spread &predictions, const spread &residuals);

}  // namespace fairness_api
