// The sums every fairness metric and threshold-dependent score is made of,
// and the metrics and scores built on them.
#pragma once

#include <string>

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

// Unweighted confusion counts with the positive class (outcome 1.0) as
// positive and "Prediction >= threshold" as a positive prediction; a missing
// prediction is a negative one.
struct threshold_confusion {
    double true_positive = 0.0;
    double false_positive = 0.0;
    double true_negative = 0.0;
    double false_negative = 0.0;
};

metric_value metric_from_sums(metric_kind metric, const group_sums &reference, const group_sums &protected_group,
                              const spread &predictions, const spread &residuals);

// Scores that depend on the threshold, from confusion counts: accuracy, f1,
// precision, recall, balanced_accuracy (scorer names). False for any other.
bool depends_on_threshold(const std::string &scorer);
metric_value score_from_confusion(const std::string &scorer, const threshold_confusion &counts);

}  // namespace fairness_api
