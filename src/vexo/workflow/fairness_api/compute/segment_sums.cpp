// The sums of every group pair per segment: each row's sums added into the
// slots of its segment, a block of rows at a time.
#include "compute/segment_sums.hpp"

#include <algorithm>
#include <stdexcept>

#include "compute/parallel.hpp"
#include "compute/row_blocks.hpp"

namespace fairness_api {

using rows::block;

namespace {

// The sums kept per group and segment, in this order: weight, favourable
// predictions, then favourable outcomes and both, or the value.
constexpr std::size_t kept_sums(sums_needed needs) {
    return needs == sums_needed::outcomes ? 4 : needs == sums_needed::rates ? 2 : 3;
}

template <sums_needed needs>
void add_to_slot(double *slot, double w, const rows::block_facts &f, std::size_t j) {
    slot[0] += w;
    slot[1] += w * f.fav_pred[j];
    if constexpr (needs == sums_needed::outcomes) {
        slot[2] += w * f.fav_out[j];
        slot[3] += w * f.fav_both[j];
    }
    if constexpr (needs == sums_needed::predictions || needs == sums_needed::residuals) slot[2] += w * f.value[j];
}

// The sums of one group and segment out of its slot.
template <sums_needed needs>
group_sums slot_sums(const double *slot) {
    group_sums s;
    s.weight = slot[0];
    s.fav_pred = slot[1];
    if constexpr (needs == sums_needed::outcomes) {
        s.fav_out = slot[2];
        s.fav_both = slot[3];
    }
    if constexpr (needs == sums_needed::predictions) s.pred = slot[2];
    if constexpr (needs == sums_needed::residuals) s.residual = slot[2];
    return s;
}

struct slice_segments {
    std::vector<double> sums;               // [pair][slot][kept sum]; slot 2s, 2s+1 for the groups, last: none
    std::vector<rows::spread_part> spread;  // per segment
};

// One block of one pair added into the pair's slots: slot 2s holds segment
// s's reference group, 2s+1 its protected group, the last one the rows of
// neither or of no segment.
template <sums_needed needs>
void add_block(const pair_members &pair, const rows::member_block &members, const rows::block_facts &facts,
               const std::uint32_t *segment_of, std::size_t count, std::size_t segments, double *sums) {
    constexpr std::size_t kept = kept_sums(needs);
    const std::size_t nowhere = 2 * segments;
    // Weighted pairs, and a category named two ways (1 and 1.0), whose rows
    // are in both groups: each group summed on its own.
    if (!counted(pair)) {
        for (std::size_t j = 0; j < count; ++j) {
            const std::size_t s = segment_of[j];
            const std::size_t reference = s < segments ? 2 * s : nowhere;
            const std::size_t protected_group = s < segments ? 2 * s + 1 : nowhere;
            add_to_slot<needs>(sums + reference * kept, members.reference[j], facts, j);
            add_to_slot<needs>(sums + protected_group * kept, members.protected_group[j], facts, j);
        }
        return;
    }
    // A row of a counted pair is in one group at most.
    for (std::size_t j = 0; j < count; ++j) {
        const std::size_t s = segment_of[j];
        const bool in_reference = members.reference[j] != 0.0, in_protected = members.protected_group[j] != 0.0;
        const std::size_t slot = s >= segments ? nowhere : in_reference ? 2 * s : in_protected ? 2 * s + 1 : nowhere;
        add_to_slot<needs>(sums + slot * kept, 1.0, facts, j);
    }
}

// The largest finite magnitude of the prediction or the residual per
// segment over rows [begin, end).
template <sums_needed needs>
std::vector<double> segment_largest(const scored_rows &data, std::span<const std::int32_t> segment,
                                    std::size_t segments, std::size_t begin, std::size_t end) {
    const double *p = data.prediction.data();
    const double *o = data.outcome.data();
    std::vector<double> largest(segments + 1, 0.0);  // the last: rows of no segment
    for (std::size_t row = begin; row < end; ++row) {
        const std::int32_t s = segment[row];
        const std::size_t slot = s >= 0 && static_cast<std::size_t>(s) < segments ? s : segments;
        largest[slot] = std::max(largest[slot], finite_magnitude(rows::spread_value<needs>(p, o, row)));
    }
    return largest;
}

// The spread of the prediction (SMD) or the residual (RSMD), each segment's
// at its scale, per segment over rows [begin, end): two passes, the second
// over rows still in the cache. Values are summed as deviations from the
// segment's first one in the slice, so that a segment of one repeated value
// has exactly that value as mean and no spread.
template <sums_needed needs>
std::vector<rows::spread_part> segment_spread(const scored_rows &data, std::span<const std::int32_t> segment,
                                              std::size_t segments, const std::vector<double> &scale,
                                              std::size_t begin, std::size_t end) {
    const double *p = data.prediction.data();
    const double *o = data.outcome.data();
    auto value = [&](std::size_t row, std::int32_t s) { return rows::spread_value<needs>(p, o, row) * scale[s]; };
    std::vector<rows::spread_part> spread(segments);
    std::vector<double> shift(segments), offset(segments);
    for (std::size_t row = begin; row < end; ++row) {
        const std::int32_t s = segment[row];
        if (s < 0 || static_cast<std::size_t>(s) >= segments) continue;
        if (spread[s].count == 0) shift[s] = value(row, s);
        spread[s].count += 1;
        offset[s] += value(row, s) - shift[s];
    }
    for (std::size_t s = 0; s < segments; ++s)
        if (spread[s].count > 0) {
            offset[s] /= spread[s].count;
            spread[s].mean = shift[s] + offset[s];
        }
    for (std::size_t row = begin; row < end; ++row) {
        const std::int32_t s = segment[row];
        if (s < 0 || static_cast<std::size_t>(s) >= segments) continue;
        const double d = (value(row, s) - shift[s]) - offset[s];
        spread[s].squares += d * d;
    }
    return spread;
}

// `scale` holds each segment's scale of the values of SMD and RSMD (and 1
// for the rows of no segment).
template <sums_needed needs>
void segment_slice(const scored_rows &data, const std::vector<pair_members> &pairs,
                   std::span<const std::int32_t> segment, std::size_t segments, const std::vector<double> &scale,
                   const rows::favourable_tests &tests, std::size_t begin, std::size_t end, slice_segments &out) {
    constexpr std::size_t kept = kept_sums(needs);
    const std::size_t slots = 2 * segments + 1;
    out.sums.assign(pairs.size() * slots * kept, 0.0);
    rows::block_facts facts;
    rows::member_block members;
    std::uint32_t segment_of[block];
    for (std::size_t row = begin; row < end; row += block) {
        const std::size_t count = std::min(block, end - row);
        rows::fill_facts<needs, false>(data, tests, row, count, 1.0, facts);
        for (std::size_t j = 0; j < count; ++j) {
            const std::int32_t s = segment[row + j];
            segment_of[j] = s >= 0 && static_cast<std::size_t>(s) < segments ? static_cast<std::uint32_t>(s)
                                                                             : static_cast<std::uint32_t>(segments);
        }
        if constexpr (needs == sums_needed::predictions || needs == sums_needed::residuals)
            for (std::size_t j = 0; j < count; ++j) facts.value[j] *= scale[segment_of[j]];
        for (std::size_t p = 0; p < pairs.size(); ++p) {
            rows::fill_members(pairs[p], row, count, members);
            add_block<needs>(pairs[p], members, facts, segment_of, count, segments, out.sums.data() + p * slots * kept);
        }
    }
    if constexpr (needs == sums_needed::predictions || needs == sums_needed::residuals)
        out.spread = segment_spread<needs>(data, segment, segments, scale, begin, end);
}

template <sums_needed needs>
segment_totals by_segment(const scored_rows &data, const std::vector<pair_members> &pairs,
                          std::span<const std::int32_t> segment, std::size_t segments, const favourable_setting &fav) {
    constexpr std::size_t kept = kept_sums(needs);
    const std::size_t slots = 2 * segments + 1;
    // Each slice keeps its own sums: bound what they take together.
    const std::size_t slice_bytes = std::max<std::size_t>(1, pairs.size() * slots * kept * sizeof(double));
    const std::size_t most = std::clamp<std::size_t>((std::size_t{64} << 20) / slice_bytes, 1, 64);
    const rows::favourable_tests tests(fav, data.regressor);
    const row_slices slices = slice_rows(data.prediction.size(), most);
    std::vector<double> scale(segments + 1, 1.0);
    if constexpr (needs == sums_needed::predictions || needs == sums_needed::residuals) {
        // Each segment's values at a scale of their own: a segment of small
        // values beside huge ones elsewhere would otherwise be scaled into
        // the subnormals.
        std::vector<std::vector<double>> largest(slices.count);
        for_each_slice(slices.count, [&](std::size_t slice, std::size_t) {
            largest[slice] = segment_largest<needs>(data, segment, segments, slices.begin(slice), slices.end(slice));
        });
        for (std::size_t s = 0; s < segments; ++s) {
            double most_of_segment = 0;
            for (const std::vector<double> &part : largest) most_of_segment = std::max(most_of_segment, part[s]);
            scale[s] = unit_scale(most_of_segment);
        }
    }
    std::vector<slice_segments> parts(slices.count);
    for_each_slice(slices.count, [&](std::size_t slice, std::size_t) {
        segment_slice<needs>(data, pairs, segment, segments, scale, tests, slices.begin(slice), slices.end(slice),
                             parts[slice]);
    });

    segment_totals out;
    out.pairs.assign(pairs.size(), std::vector<pair_sums>(segments));
    std::vector<rows::spread_part> merged(segments);
    for (const slice_segments &part : parts) {
        for (std::size_t p = 0; p < pairs.size(); ++p)
            for (std::size_t s = 0; s < segments; ++s)
                for (int g = 0; g < 2; ++g) {
                    const double *slot = part.sums.data() + (p * slots + 2 * s + g) * kept;
                    group_sums &to = g == 0 ? out.pairs[p][s].reference : out.pairs[p][s].protected_group;
                    to += slot_sums<needs>(slot);
                }
        if constexpr (needs == sums_needed::predictions || needs == sums_needed::residuals)
            for (std::size_t s = 0; s < segments; ++s) merged[s].merge(part.spread[s]);
    }
    if constexpr (needs == sums_needed::predictions || needs == sums_needed::residuals) {
        std::vector<spread> &to = needs == sums_needed::predictions ? out.predictions : out.residuals;
        for (const rows::spread_part &part : merged) to.push_back(part.result());
    }
    out.predictions.resize(segments);
    out.residuals.resize(segments);
    return out;
}

}  // namespace

segment_totals sum_segments(const scored_rows &data, const std::vector<pair_members> &pairs,
                            std::span<const std::int32_t> segment, std::size_t segments, const favourable_setting &fav,
                            sums_needed needs) {
    if (segment.size() != data.prediction.size()) throw std::invalid_argument("the segments do not match the rows");
    switch (needs) {
        case sums_needed::rates: return by_segment<sums_needed::rates>(data, pairs, segment, segments, fav);
        case sums_needed::outcomes: return by_segment<sums_needed::outcomes>(data, pairs, segment, segments, fav);
        case sums_needed::predictions: return by_segment<sums_needed::predictions>(data, pairs, segment, segments, fav);
        case sums_needed::residuals: return by_segment<sums_needed::residuals>(data, pairs, segment, segments, fav);
    }
    return {};
}

}  // namespace fairness_api
