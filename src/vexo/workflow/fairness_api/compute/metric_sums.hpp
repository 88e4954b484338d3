// The sums every fairness metric and threshold-dependent score is made of:
// what one pass over the rows gathers per group, and over all rows.
#pragma once

namespace fairness_api {

// Weighted sums over one group's rows (w = the row's weight in the group).
struct group_sums {
    double weight = 0;    // sum w
    double fav_pred = 0;  // sum w * [favourable prediction]
    double fav_out = 0;   // sum w * [favourable outcome]
    double fav_both = 0;  // sum w * [favourable prediction and outcome]
    double pred = 0;      // sum w * prediction
    double residual = 0;  // sum w * (prediction - outcome)

    group_sums &operator+=(const group_sums &other) {
        weight += other.weight;
        fav_pred += other.fav_pred;
        fav_out += other.fav_out;
        fav_both += other.fav_both;
        pred += other.pred;
        residual += other.residual;
        return *this;
    }
};

struct pair_sums {
    group_sums reference;
    group_sums protected_group;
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

// The sums a metric is made of, beyond each group's weight and favourable
// predictions.
enum class sums_needed { rates, outcomes, predictions, residuals };

}  // namespace fairness_api
