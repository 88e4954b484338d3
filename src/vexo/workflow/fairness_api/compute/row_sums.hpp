// The sums of every group pair (and of all rows) at one favourable setting:
// one pass over the rows for all pairs, across threads for large inputs;
// nothing proportional to the rows is allocated per call.
#pragma once

#include <vector>

#include "compute/combined_groups.hpp"
#include "compute/metric_sums.hpp"
#include "compute/scored_rows.hpp"
#include "data/favourable.hpp"
#include "data/pair_members.hpp"

namespace fairness_api {

struct row_totals {
    std::vector<pair_sums> pairs;
    threshold_confusion confusion;  // with `confusion`: all rows, Prediction >= threshold as positive
    spread predictions;             // for SMD: all rows
    spread residuals;               // for RSMD: all rows
};

// One pass over the rows (threads for large inputs; call without the
// interpreter lock). `combined`, the combined groups of `pairs`
// (model_data::combined), is what counts the category and range pairs
// when the sums needed are rates or outcomes; without it they are summed
// like weighted pairs.
row_totals sum_rows(const scored_rows &rows, const std::vector<pair_members> &pairs, const combined_groups *combined,
                    const favourable_setting &fav, sums_needed needs, bool confusion);

// Whether the sums of a metric are counts, which combined groups give.
inline bool counts_suffice(sums_needed needs) { return needs == sums_needed::rates || needs == sums_needed::outcomes; }

}  // namespace fairness_api
