// The sums of every group pair per segment of the rows, as `marginal` reads
// them: one pass for all pairs and segments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "compute/metric_sums.hpp"
#include "compute/scored_rows.hpp"
#include "data/favourable.hpp"
#include "data/pair_members.hpp"

namespace fairness_api {

struct segment_totals {
    std::vector<std::vector<pair_sums>> pairs;  // [pair][segment]
    std::vector<spread> predictions;            // per segment, for SMD
    std::vector<spread> residuals;              // per segment, for RSMD
};

// `segment` holds a segment per row (-1: none). Call without the interpreter
// lock.
segment_totals sum_segments(const scored_rows &rows, const std::vector<pair_members> &pairs,
                            std::span<const std::int32_t> segment, std::size_t segments,
                            const favourable_setting &fav, sums_needed needs);

}  // namespace fairness_api
