// The sums of every group pair over the rows, in total and per segment: one
// pass for all pairs, a block of rows at a time.
#include "compute_core.hpp"

#include <algorithm>
#include <string>

#include "parallel.hpp"
#include "row_blocks.hpp"

namespace fairness_api {

using rows::block;
using rows::lanes;

scored_rows rows_of(const model_data &model, std::span<const double> prediction) {
    if (prediction.size() != model.rows())
        throw py::value_error("the predictions have " + std::to_string(prediction.size()) + " values, expected " +
                              std::to_string(model.rows()));
    return {prediction, model.outcome, model.regressor};
}

sums_needed sums_for(metric_kind metric) {
    switch (metric) {
        case metric_kind::precision:
        case metric_kind::recall: return sums_needed::outcomes;
        case metric_kind::smd: return sums_needed::predictions;
        case metric_kind::rsmd: return sums_needed::residuals;
        case metric_kind::air:
        case metric_kind::odds_ratio: break;
    }
    return sums_needed::rates;
}

namespace {

// What each row of a block brings to the sums, zero past the block's rows;
// only what the sums needed use is filled in.
struct block_facts {
    // Each array holds one value per slot of a block, aligned to 64 bytes. The loops below run
    // over whole blocks, so they rely on the slots past the block's rows holding zeros.
    alignas(64) double fav_pred[block];
    alignas(64) double fav_out[block];
    alignas(64) double fav_both[block];
    alignas(64) double value[block];  // the prediction (SMD) or the residual (RSMD)
    alignas(64) double positive_pred[block];
    alignas(64) double positive_out[block];
    alignas(64) double both_positive[block];
    // The same tests as 0/1 integers, for pairs whose groups are counted.
    alignas(64) std::uint32_t counted_pred[block];
    alignas(64) std::uint32_t counted_out[block];
    alignas(64) std::uint32_t counted_both[block];
};

// Fills in only the facts that `needs` and `confusion` call for. Tests for sums that aren't needed
// compile away, so a block costs only what its metric uses.
template <sums_needed needs, bool confusion>
void fill_facts(const scored_rows &data, const rows::favourable_tests &tests, std::size_t row, std::size_t count,
                block_facts &f) {
    const double *p = data.prediction.data() + row;
    const double *o = data.outcome.data() + row;
    // The favourable-prediction test is filled for every kind of sum, because each kept layout
    // below carries `fav_pred` after the weight.
    for (std::size_t j = 0; j < count; ++j) f.fav_pred[j] = tests.prediction(p[j]);
    if constexpr (needs == sums_needed::outcomes)
        for (std::size_t j = 0; j < count; ++j) {
            f.fav_out[j] = tests.outcome(o[j]);
            // Both tests hold for a row when the product of the two test values is nonzero; it is
            // taken per row so weighted sums can multiply it by the row's weight.
            f.fav_both[j] = f.fav_pred[j] * f.fav_out[j];
        }
    if constexpr (needs == sums_needed::predictions)
        for (std::size_t j = 0; j < count; ++j) f.value[j] = p[j];
    if constexpr (needs == sums_needed::residuals)
        for (std::size_t j = 0; j < count; ++j) f.value[j] = p[j] - o[j];
    if constexpr (confusion)
        for (std::size_t j = 0; j < count; ++j) {
            // The confusion counts ignore the favourable class. A predicted positive is a
            // prediction at or above `tests.threshold`, and a positive outcome is an outcome
            // exactly equal to 1.0.
            f.positive_pred[j] = double(p[j] >= tests.threshold);
            f.positive_out[j] = double(o[j] == 1.0);
            f.both_positive[j] = f.positive_pred[j] * f.positive_out[j];
        }
    // All seven double fields are zeroed past `count`, including ones this template did not fill.
    // This way the whole-block loops in `add_group` and `confusion_lanes::add` add nothing for
    // slots past the block's rows.
    for (std::size_t j = count; j < block; ++j)
        f.fav_pred[j] = f.fav_out[j] = f.fav_both[j] = f.value[j] = f.positive_pred[j] = f.positive_out[j] =
            f.both_positive[j] = 0.0;
    // The integer copies are taken over the full block, tail zeros included, so `count_groups` can
    // AND them with its 0/1 group masks without a bound check.
    for (std::size_t j = 0; j < block; ++j) f.counted_pred[j] = static_cast<std::uint32_t>(f.fav_pred[j]);
    if constexpr (needs == sums_needed::outcomes)
        for (std::size_t j = 0; j < block; ++j) {
            f.counted_out[j] = static_cast<std::uint32_t>(f.fav_out[j]);
            f.counted_both[j] = static_cast<std::uint32_t>(f.fav_both[j]);
        }
}

// ---------------------------------------------------------------------------
// Totals: every sum of a group kept in `lanes` registers across the block.

struct lane_sums {
    // Every quantity keeps `lanes` separate partial sums so the inner loop has independent
    // accumulators. `total` folds them in a fixed lane order, so a slice's result does not vary
    // from run to run.
    double weight[lanes] = {}, fav_pred[lanes] = {}, fav_out[lanes] = {}, fav_both[lanes] = {}, value[lanes] = {};

    static double total(const double (&lane)[lanes]) {
        double sum = 0;
        for (double v : lane) sum += v;
        return sum;
    }

    // `value` holds the residual sum for `residuals` and the prediction sum otherwise. For rates
    // and outcomes it is never added to, so `pred` receives 0.
    group_sums sums(sums_needed needs) const {
        group_sums s;
        s.weight = total(weight);
        s.fav_pred = total(fav_pred);
        s.fav_out = total(fav_out);
        s.fav_both = total(fav_both);
        (needs == sums_needed::residuals ? s.residual : s.pred) = total(value);
        return s;
    }
};

// The lane sums are copied into locals, read through a `__restrict` weight pointer, and written
// back once. The loop then adds into local arrays rather than through `sums`. Every slot of the
// block is added, and the facts past the block's rows are zero.
template <sums_needed needs>
void add_group(lane_sums &sums, const double *__restrict w, const block_facts &f) {
    double weight[lanes], fav_pred[lanes], fav_out[lanes], fav_both[lanes], value[lanes];
    for (std::size_t l = 0; l < lanes; ++l) {
        weight[l] = sums.weight[l];
        fav_pred[l] = sums.fav_pred[l];
        fav_out[l] = sums.fav_out[l];
        fav_both[l] = sums.fav_both[l];
        value[l] = sums.value[l];
    }
    for (std::size_t j = 0; j < block; j += lanes)
        for (std::size_t l = 0; l < lanes; ++l) {
            const double x = w[j + l];
            weight[l] += x;
            fav_pred[l] += x * f.fav_pred[j + l];
            if constexpr (needs == sums_needed::outcomes) {
                fav_out[l] += x * f.fav_out[j + l];
                fav_both[l] += x * f.fav_both[j + l];
            }
            if constexpr (needs == sums_needed::predictions || needs == sums_needed::residuals)
                value[l] += x * f.value[j + l];
        }
    for (std::size_t l = 0; l < lanes; ++l) {
        sums.weight[l] = weight[l];
        sums.fav_pred[l] = fav_pred[l];
        sums.fav_out[l] = fav_out[l];
        sums.fav_both[l] = fav_both[l];
        sums.value[l] = value[l];
    }
}

// A category or range pair's groups as counts: exact, and integer lanes
// twice as wide as floating-point ones.
struct group_counts {
    // Totals are 64-bit, while the per-call lane counters in `count_groups` are 32-bit and restart
    // at zero each block.
    std::uint64_t weight = 0, fav_pred = 0, fav_out = 0, fav_both = 0;

    void add_to(group_sums &to) const {
        to.weight += static_cast<double>(weight);
        to.fav_pred += static_cast<double>(fav_pred);
        to.fav_out += static_cast<double>(fav_out);
        to.fav_both += static_cast<double>(fav_both);
    }
};

// A 32-bit counter is half the width of a double, so twice as many count lanes fit in the same
// register width as the `lanes` double sums.
inline constexpr std::size_t count_lanes = 2 * lanes;

// Counts each slot of one block into the reference or protected totals by group code. Code 0 is
// reference, 1 is protected, and any other code (such as the padding code 2) belongs to neither
// group.
template <sums_needed needs>
void count_groups(group_counts &reference, group_counts &protected_group, const std::uint32_t *__restrict group,
                  const block_facts &f) {
    std::uint32_t rw[count_lanes] = {}, rp[count_lanes] = {}, ro[count_lanes] = {}, rb[count_lanes] = {};
    std::uint32_t qw[count_lanes] = {}, qp[count_lanes] = {}, qo[count_lanes] = {}, qb[count_lanes] = {};
    for (std::size_t j = 0; j < block; j += count_lanes)
        for (std::size_t l = 0; l < count_lanes; ++l) {
            // `r` and `q` are 0 or 1, so AND-ing them with a counted test adds a row's test only
            // to its own group.
            const std::uint32_t r = group[j + l] == 0, q = group[j + l] == 1;
            rw[l] += r;
            qw[l] += q;
            rp[l] += r & f.counted_pred[j + l];
            qp[l] += q & f.counted_pred[j + l];
            if constexpr (needs == sums_needed::outcomes) {
                ro[l] += r & f.counted_out[j + l];
                qo[l] += q & f.counted_out[j + l];
                rb[l] += r & f.counted_both[j + l];
                qb[l] += q & f.counted_both[j + l];
            }
        }
    // For needs other than outcomes, `ro`, `rb`, `qo` and `qb` stay zero, so the outcome totals
    // gain nothing.
    for (std::size_t l = 0; l < count_lanes; ++l) {
        reference.weight += rw[l];
        reference.fav_pred += rp[l];
        reference.fav_out += ro[l];
        reference.fav_both += rb[l];
        protected_group.weight += qw[l];
        protected_group.fav_pred += qp[l];
        protected_group.fav_out += qo[l];
        protected_group.fav_both += qb[l];
    }
}

// Predicted-positive, positive-outcome and both-positive sums kept in lanes like `lane_sums`, plus
// the number of real rows seen.
struct confusion_lanes {
    double positive_pred[lanes] = {}, positive_out[lanes] = {}, both[lanes] = {};
    double rows = 0;

    void add(const block_facts &f, std::size_t count) {
        double pp[lanes], po[lanes], b[lanes];
        for (std::size_t l = 0; l < lanes; ++l) pp[l] = positive_pred[l], po[l] = positive_out[l], b[l] = both[l];
        for (std::size_t j = 0; j < block; j += lanes)
            for (std::size_t l = 0; l < lanes; ++l) {
                pp[l] += f.positive_pred[j + l];
                po[l] += f.positive_out[j + l];
                b[l] += f.both_positive[j + l];
            }
        for (std::size_t l = 0; l < lanes; ++l) positive_pred[l] = pp[l], positive_out[l] = po[l], both[l] = b[l];
        // Rows are counted from `count`, not `block`, because the padded slots add zero to the
        // lane sums but are not rows.
        rows += static_cast<double>(count);
    }
};

// The spread of the prediction or the residual over rows [begin, end): two
// passes, the second over rows still in the cache.
rows::spread_part slice_spread(const scored_rows &data, bool residuals, std::size_t begin, std::size_t end) {
    const double *p = data.prediction.data();
    const double *o = data.outcome.data();
    auto value = [&](std::size_t row) { return residuals ? p[row] - o[row] : p[row]; };
    rows::spread_part part;
    part.count = static_cast<double>(end - begin);
    if (end == begin) return part;
    double sum[lanes] = {};
    std::size_t row = begin;
    // Whole lane groups first; the leftover rows (fewer than `lanes`) are added one at a time
    // after the lane totals are folded.
    for (; row + lanes <= end; row += lanes)
        for (std::size_t l = 0; l < lanes; ++l) sum[l] += value(row + l);
    double total = 0;
    for (double s : sum) total += s;
    for (; row < end; ++row) total += value(row);
    part.mean = total / part.count;
    double squares[lanes] = {};
    row = begin;
    for (; row + lanes <= end; row += lanes)
        for (std::size_t l = 0; l < lanes; ++l) {
            const double d = value(row + l) - part.mean;
            squares[l] += d * d;
        }
    for (double s : squares) part.squares += s;
    for (; row < end; ++row) part.squares += (value(row) - part.mean) * (value(row) - part.mean);
    return part;
}

// Each slice fills its own totals, so workers never share a write target. `total` merges them
// afterwards.
struct slice_totals {
    std::vector<lane_sums> groups;      // reference and protected group of each pair
    std::vector<group_counts> counted;  // the same, for pairs whose groups are counted
    confusion_lanes confusion;
    rows::spread_part spread;
};

template <sums_needed needs, bool confusion>
void total_slice(const scored_rows &data, const std::vector<pair_members> &pairs, const rows::favourable_tests &tests,
                 std::size_t begin, std::size_t end, slice_totals &out) {
    // Rates and outcomes need only sums of 0/1 tests, so category and range pairs can be counted
    // exactly in integers. Predictions and residuals need value sums, so every pair goes through
    // `add_group`.
    constexpr bool counts_suffice = needs == sums_needed::rates || needs == sums_needed::outcomes;
    block_facts facts;
    rows::member_block members;
    std::uint32_t group[block];
    // Both vectors are sized for every pair, though a pair uses only one of them. The unused one
    // stays zero and adds nothing when merged.
    out.groups.assign(2 * pairs.size(), lane_sums{});
    out.counted.assign(2 * pairs.size(), group_counts{});
    for (std::size_t row = begin; row < end; row += block) {
        const std::size_t count = std::min(block, end - row);
        fill_facts<needs, confusion>(data, tests, row, count, facts);
        if constexpr (confusion) out.confusion.add(facts, count);
        for (std::size_t p = 0; p < pairs.size(); ++p) {
            if (counts_suffice && pairs[p].kind != pair_kind::weighted) {
                rows::fill_groups(pairs[p], row, count, group);
                // Padding slots get group code 2, so `count_groups` counts them in neither group
                // even though it loops over the full block.
                for (std::size_t j = count; j < block; ++j) group[j] = 2;
                count_groups<needs>(out.counted[2 * p], out.counted[2 * p + 1], group, facts);
                continue;
            }
            rows::fill_members(pairs[p], row, count, members);
            add_group<needs>(out.groups[2 * p], members.reference, facts);
            add_group<needs>(out.groups[2 * p + 1], members.protected_group, facts);
        }
    }
    // The spread covers every row of the slice, whatever the pairs, since it is a single figure
    // per slice rather than per group.
    if constexpr (needs == sums_needed::predictions || needs == sums_needed::residuals)
        out.spread = slice_spread(data, needs == sums_needed::residuals, begin, end);
}

// Slices run in parallel, each writing only `parts[slice]`. Merging in slice order then gives a
// floating-point result that does not depend on which worker ran which slice.
template <sums_needed needs, bool confusion>
row_totals total(const scored_rows &data, const std::vector<pair_members> &pairs, const favourable_setting &fav) {
    const rows::favourable_tests tests(fav, data.regressor);
    const row_slices slices = slice_rows(data.prediction.size());
    std::vector<slice_totals> parts(slices.count);
    for_each_slice(slices.count, [&](std::size_t slice, std::size_t) {
        total_slice<needs, confusion>(data, pairs, tests, slices.begin(slice), slices.end(slice), parts[slice]);
    });

    // Merged in slice order.
    row_totals out;
    out.pairs.assign(pairs.size(), pair_sums{});
    rows::spread_part merged;
    double positive_pred = 0, positive_out = 0, both = 0, rows_seen = 0;
    for (const slice_totals &part : parts) {
        for (std::size_t p = 0; p < pairs.size(); ++p) {
            const group_sums reference = part.groups[2 * p].sums(needs);
            const group_sums protected_group = part.groups[2 * p + 1].sums(needs);
            auto add = [](group_sums &to, const group_sums &from) {
                to.weight += from.weight;
                to.fav_pred += from.fav_pred;
                to.fav_out += from.fav_out;
                to.fav_both += from.fav_both;
                to.pred += from.pred;
                to.residual += from.residual;
            };
            add(out.pairs[p].reference, reference);
            add(out.pairs[p].protected_group, protected_group);
            // Each pair was summed either by `add_group` or by `count_groups`, and the other
            // path's totals are zero. Adding both therefore gives the pair's sums whichever path
            // it took.
            part.counted[2 * p].add_to(out.pairs[p].reference);
            part.counted[2 * p + 1].add_to(out.pairs[p].protected_group);
        }
        positive_pred += lane_sums::total(part.confusion.positive_pred);
        positive_out += lane_sums::total(part.confusion.positive_out);
        both += lane_sums::total(part.confusion.both);
        rows_seen += part.confusion.rows;
        merged.merge(part.spread);
    }
    // The four counts follow from three sums. For example, with 10 rows, 4 predicted positive, 3
    // positive outcomes and 2 both: TP 2, FP 4-2=2, FN 3-2=1, TN 10-4-3+2=5.
    if constexpr (confusion) {
        out.confusion.true_positive = both;
        out.confusion.false_positive = positive_pred - both;
        out.confusion.false_negative = positive_out - both;
        out.confusion.true_negative = rows_seen - positive_pred - positive_out + both;
    }
    if constexpr (needs == sums_needed::predictions) out.predictions = merged.result();
    if constexpr (needs == sums_needed::residuals) out.residuals = merged.result();
    return out;
}

// Turns the runtime `needs` into a template argument, so each kind of sum gets its own loop with
// the unneeded work compiled out.
template <bool confusion>
row_totals total_for(sums_needed needs, const scored_rows &data, const std::vector<pair_members> &pairs,
                     const favourable_setting &fav) {
    switch (needs) {
        case sums_needed::rates: return total<sums_needed::rates, confusion>(data, pairs, fav);
        case sums_needed::outcomes: return total<sums_needed::outcomes, confusion>(data, pairs, fav);
        case sums_needed::predictions: return total<sums_needed::predictions, confusion>(data, pairs, fav);
        case sums_needed::residuals: return total<sums_needed::residuals, confusion>(data, pairs, fav);
    }
    // Reached only for a `needs` value outside the four cases; it returns empty totals.
    return {};
}

// ---------------------------------------------------------------------------
// Segments: each row's sums added into the slots of its segment.

// The sums kept per group and segment, in this order: weight, favourable
// predictions, then favourable outcomes and both, or the value.
constexpr std::size_t kept_sums(sums_needed needs) {
    // For example, outcomes keep weight, favourable prediction, favourable outcome and both (4).
    // Rates keep the first two (2). Predictions and residuals keep weight, favourable prediction
    // and the value (3).
    return needs == sums_needed::outcomes ? 4 : needs == sums_needed::rates ? 2 : 3;
}

// Adds one row with weight `w` into a group's slot, in the order `kept_sums` describes. The value
// goes to index 2 only when outcomes are not kept, so the indices never collide.
template <sums_needed needs>
void add_to_slot(double *slot, double w, const block_facts &f, std::size_t j) {
    slot[0] += w;
    slot[1] += w * f.fav_pred[j];
    if constexpr (needs == sums_needed::outcomes) {
        slot[2] += w * f.fav_out[j];
        slot[3] += w * f.fav_both[j];
    }
    if constexpr (needs == sums_needed::predictions || needs == sums_needed::residuals) slot[2] += w * f.value[j];
}

struct slice_segments {
    // For example, with 3 segments and outcomes, a pair takes 7 slots of 4 sums, 28 doubles. Slot
    // 6 ("nowhere") collects rows outside every segment or outside both groups and is never read
    // back.
    std::vector<double> sums;               // [pair][slot][kept sum]; slot 2s, 2s+1 for the groups, last: none
    std::vector<rows::spread_part> spread;  // per segment
};

template <sums_needed needs>
void segment_slice(const scored_rows &data, const std::vector<pair_members> &pairs,
                   std::span<const std::int32_t> segment, std::size_t segments, const rows::favourable_tests &tests,
                   std::size_t begin, std::size_t end, slice_segments &out) {
    constexpr std::size_t kept = kept_sums(needs);
    const std::size_t slots = 2 * segments + 1, nowhere = 2 * segments;
    out.sums.assign(pairs.size() * slots * kept, 0.0);
    block_facts facts;
    rows::member_block members;
    std::uint32_t segment_of[block];
    for (std::size_t row = begin; row < end; row += block) {
        const std::size_t count = std::min(block, end - row);
        fill_facts<needs, false>(data, tests, row, count, facts);
        for (std::size_t j = 0; j < count; ++j) {
            const std::int32_t s = segment[row + j];
            // Segment ids that are negative or not below `segments` become `segments`. This routes
            // the row to the nowhere slot.
            segment_of[j] = s >= 0 && static_cast<std::size_t>(s) < segments ? static_cast<std::uint32_t>(s)
                                                                              : static_cast<std::uint32_t>(segments);
        }
        for (std::size_t p = 0; p < pairs.size(); ++p) {
            rows::fill_members(pairs[p], row, count, members);
            double *sums = out.sums.data() + p * slots * kept;
            if (pairs[p].kind == pair_kind::weighted) {
                // A weighted row may weigh in both groups, so it is added to both of its segment's
                // slots with each group's weight. A row outside the segments adds both weights to
                // nowhere.
                for (std::size_t j = 0; j < count; ++j) {
                    const std::size_t s = segment_of[j];
                    const std::size_t reference = s < segments ? 2 * s : nowhere;
                    const std::size_t protected_group = s < segments ? 2 * s + 1 : nowhere;
                    add_to_slot<needs>(sums + reference * kept, members.reference[j], facts, j);
                    add_to_slot<needs>(sums + protected_group * kept, members.protected_group[j], facts, j);
                }
            } else {
                // A category or range row is in one group at most.
                for (std::size_t j = 0; j < count; ++j) {
                    const std::size_t s = segment_of[j];
                    // A category or range row counts with weight 1. A row marked in both groups
                    // would go to the reference slot, since reference is tested first.
                    const bool in_reference = members.reference[j] != 0.0, in_protected = members.protected_group[j] != 0.0;
                    const std::size_t slot = s >= segments ? nowhere
                                             : in_reference ? 2 * s
                                             : in_protected ? 2 * s + 1
                                                            : nowhere;
                    add_to_slot<needs>(sums + slot * kept, 1.0, facts, j);
                }
            }
        }
    }
    // The per-segment spread is computed in two passes over the slice, like `slice_spread`. First
    // the values are summed into each segment's mean, then the squared deviations from that mean
    // are added. Rows with no segment are skipped.
    if constexpr (needs == sums_needed::predictions || needs == sums_needed::residuals) {
        const double *p = data.prediction.data();
        const double *o = data.outcome.data();
        auto value = [&](std::size_t row) { return needs == sums_needed::residuals ? p[row] - o[row] : p[row]; };
        out.spread.assign(segments, rows::spread_part{});
        for (std::size_t row = begin; row < end; ++row) {
            const std::int32_t s = segment[row];
            if (s < 0 || static_cast<std::size_t>(s) >= segments) continue;
            out.spread[s].count += 1;
            out.spread[s].mean += value(row);
        }
        for (rows::spread_part &part : out.spread)
            if (part.count > 0) part.mean /= part.count;
        for (std::size_t row = begin; row < end; ++row) {
            const std::int32_t s = segment[row];
            if (s < 0 || static_cast<std::size_t>(s) >= segments) continue;
            const double d = value(row) - out.spread[s].mean;
            out.spread[s].squares += d * d;
        }
    }
}

template <sums_needed needs>
segment_totals by_segment(const scored_rows &data, const std::vector<pair_members> &pairs,
                          std::span<const std::int32_t> segment, std::size_t segments,
                          const favourable_setting &fav) {
    constexpr std::size_t kept = kept_sums(needs);
    const std::size_t slots = 2 * segments + 1;
    // Each slice keeps its own sums: bound what they take together.
    const std::size_t slice_bytes = std::max<std::size_t>(1, pairs.size() * slots * kept * sizeof(double));
    // Slices are capped so all their sums together stay near 64 MiB, with between 1 and 64 slices.
    // For example, 10 pairs, 100 segments and outcomes take 10 × 201 × 4 × 8 = 64,320 bytes per
    // slice, which allows 1,043 slices, clamped to 64.
    const std::size_t most = std::clamp<std::size_t>((std::size_t{64} << 20) / slice_bytes, 1, 64);
    const rows::favourable_tests tests(fav, data.regressor);
    const row_slices slices = slice_rows(data.prediction.size(), most);
    std::vector<slice_segments> parts(slices.count);
    for_each_slice(slices.count, [&](std::size_t slice, std::size_t) {
        segment_slice<needs>(data, pairs, segment, segments, tests, slices.begin(slice), slices.end(slice),
                             parts[slice]);
    });

    segment_totals out;
    out.pairs.assign(pairs.size(), std::vector<pair_sums>(segments));
    std::vector<rows::spread_part> merged(segments);
    // Slices are merged in slice order, group by group. Only the slots 2s and 2s+1 of each segment
    // are read, so the nowhere slot drops out.
    for (const slice_segments &part : parts) {
        for (std::size_t p = 0; p < pairs.size(); ++p)
            for (std::size_t s = 0; s < segments; ++s)
                for (int g = 0; g < 2; ++g) {
                    const double *slot = part.sums.data() + (p * slots + 2 * s + g) * kept;
                    group_sums &to = g == 0 ? out.pairs[p][s].reference : out.pairs[p][s].protected_group;
                    to.weight += slot[0];
                    to.fav_pred += slot[1];
                    if constexpr (needs == sums_needed::outcomes) {
                        to.fav_out += slot[2];
                        to.fav_both += slot[3];
                    }
                    if constexpr (needs == sums_needed::predictions) to.pred += slot[2];
                    if constexpr (needs == sums_needed::residuals) to.residual += slot[2];
                }
        if constexpr (needs == sums_needed::predictions || needs == sums_needed::residuals)
            for (std::size_t s = 0; s < segments; ++s) merged[s].merge(part.spread[s]);
    }
    if constexpr (needs == sums_needed::predictions || needs == sums_needed::residuals) {
        // Only the spread that was measured gets one entry per segment. The resizes below then
        // give the other list `segments` default entries, so both lists always match the segment
        // count.
        std::vector<spread> &to = needs == sums_needed::predictions ? out.predictions : out.residuals;
        for (const rows::spread_part &part : merged) to.push_back(part.result());
    }
    out.predictions.resize(segments);
    out.residuals.resize(segments);
    return out;
}

}  // namespace

// The `confusion` flag picks a compiled variant, so totals without confusion counts skip those
// tests and sums.
row_totals sum_rows(const scored_rows &data, const std::vector<pair_members> &pairs, const favourable_setting &fav,
                    sums_needed needs, bool confusion) {
    return confusion ? total_for<true>(needs, data, pairs, fav) : total_for<false>(needs, data, pairs, fav);
}

// `segment` must hold one id per row. Ids outside [0, segments) are left out of every segment's
// sums and spreads.
segment_totals sum_segments(const scored_rows &data, const std::vector<pair_members> &pairs,
                            std::span<const std::int32_t> segment, std::size_t segments,
                            const favourable_setting &fav, sums_needed needs) {
    if (segment.size() != data.prediction.size())
        throw std::invalid_argument("the segments do not match the rows");
    switch (needs) {
        case sums_needed::rates: return by_segment<sums_needed::rates>(data, pairs, segment, segments, fav);
        case sums_needed::outcomes: return by_segment<sums_needed::outcomes>(data, pairs, segment, segments, fav);
        case sums_needed::predictions:
            return by_segment<sums_needed::predictions>(data, pairs, segment, segments, fav);
        case sums_needed::residuals: return by_segment<sums_needed::residuals>(data, pairs, segment, segments, fav);
    }
    return {};
}

}  // namespace fairness_api
