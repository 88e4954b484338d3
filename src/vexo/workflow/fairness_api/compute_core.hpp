// The passes over the rows that every analysis member shares: the sums of
// every group pair (and of all rows) at one favourable setting, the same per
// segment, and the tallies of a threshold grid. Group membership is read
// straight from the model's kept columns inside the pass (category codes,
// range tests, weight columns), all pairs in one pass, across threads for
// large inputs; nothing proportional to the rows is allocated per call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "metric_sums.hpp"
#include "service.hpp"

namespace fairness_api {

// The predictions under evaluation (the model's own or those of a changed
// feature frame) with the model's outcomes.
struct scored_rows {
    std::span<const double> prediction;
    std::span<const double> outcome;
    bool regressor = false;
};

scored_rows rows_of(const model_data &model, std::span<const double> prediction);

// How one pair's groups are told apart, pointing into the model's kept
// columns: equal codes, half-open ranges of one column, or two weight columns.
struct pair_members {
    pair_kind kind = pair_kind::categorical;
    const std::int32_t *codes = nullptr;
    std::int32_t reference_code = -2;  // -1: the rows without a value; -2: a category absent from the rows
    std::int32_t protected_code = -2;
    const double *values = nullptr;
    double reference_low = 0, reference_high = 0, protected_low = 0, protected_high = 0;
    const double *reference_weights = nullptr;
    const double *protected_weights = nullptr;
};

// Reads (on first use) the columns the pairs need; needs the interpreter.
std::vector<pair_members> members_of(const model_data &model, const std::vector<group_pair> &pairs);

// The sums a metric is made of, beyond each group's weight and favourable
// predictions.
enum class sums_needed { rates, outcomes, predictions, residuals };
sums_needed sums_for(metric_kind metric);

struct pair_sums {
    group_sums reference;
    group_sums protected_group;
};

struct row_totals {
    std::vector<pair_sums> pairs;
    threshold_confusion confusion;  // with `confusion`: all rows, Prediction >= threshold as positive
    spread predictions;             // for SMD: all rows
    spread residuals;               // for RSMD: all rows
};

// One pass over the rows (threads for large inputs; call without the
// interpreter lock).
row_totals sum_rows(const scored_rows &rows, const std::vector<pair_members> &pairs, const favourable_setting &fav,
                    sums_needed needs, bool confusion);

struct segment_totals {
    std::vector<std::vector<pair_sums>> pairs;  // [pair][segment]
    std::vector<spread> predictions;            // per segment, for SMD
    std::vector<spread> residuals;              // per segment, for RSMD
};

// The same per segment: `segment` holds a segment per row (-1: none).
segment_totals sum_segments(const scored_rows &rows, const std::vector<pair_members> &pairs,
                            std::span<const std::int32_t> segment, std::size_t segments,
                            const favourable_setting &fav, sums_needed needs);

}  // namespace fairness_api
