// The threshold grid's arithmetic: one pass places every row between two
// grid thresholds and tallies it for every pair (integer counts for
// categories and ranges, weighted sums for weighted pairs), then cumulative
// sums over the grid give each threshold's figures.
#include "compute/threshold_sweep.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "compute/parallel.hpp"
#include "compute/row_blocks.hpp"

namespace fairness_api {

using rows::block;

even_grid make_even_grid(double low, double high, std::size_t intervals) {
    // A span beyond the largest double (-1e308 to 1e308) has no step to cut it by.
    if (!std::isfinite(low) || !std::isfinite(high) || low > high || !std::isfinite(high - low))
        throw std::invalid_argument("the predictions must span a finite range to build a threshold grid");
    if (intervals == 0) throw std::invalid_argument("the grid size must be at least 1");
    if (intervals > std::numeric_limits<std::uint32_t>::max() - 2)
        throw std::invalid_argument("the grid size is too large");
    if (high == low) return {low, high, 0.0, 1};
    return {low, high, (high - low) / static_cast<double>(intervals), intervals + 1};
}

namespace {

// Where a prediction lies on the grid: the number of thresholds at or below
// it (0 .. size), or size + 1 for a missing prediction, which is neither at
// or above nor below any threshold. An even grid needs no search: the
// position is estimated by one multiplication and settled against the
// thresholds exactly as `at` reports them (rounding puts the estimate at
// most one off).
class grid_position {
public:
    explicit grid_position(const even_grid &grid)
        : thresholds_(grid.size + 1), low_(grid.low), last_(static_cast<double>(grid.size - 1)), size_(grid.size) {
        for (std::size_t k = 0; k < grid.size; ++k) thresholds_[k] = grid.at(k);
        thresholds_[grid.size] = std::nan("");  // compares false: nothing lies above the last threshold's bucket
        inverse_step_ = 1.0 / grid.step;
        // The estimate is one off at most while a step spans several units in
        // the last place of the thresholds; on a span that is tiny beside the
        // predictions' size the thresholds round onto each other, and the
        // position is searched instead.
        const double largest = std::max(std::abs(grid.low), std::abs(grid.high));
        estimate_ = grid.size > 1 && grid.step > 8.0 * std::numeric_limits<double>::epsilon() * largest &&
                    std::isfinite(inverse_step_);
    }

    std::uint32_t operator()(double p) const {
        const double *t = thresholds_.data();
        if (!estimate_) {
            if (std::isnan(p)) return static_cast<std::uint32_t>(size_ + 1);
            return static_cast<std::uint32_t>(std::upper_bound(t, t + size_, p) - t);
        }
        double e = (p - low_) * inverse_step_;
        e = e > 0.0 ? e : 0.0;  // NaN too
        e = e < last_ ? e : last_;
        auto k = static_cast<std::size_t>(e);
        k -= static_cast<std::size_t>((k > 0) & (t[k] > p));
        k += static_cast<std::size_t>(t[k + 1] <= p);
        const std::size_t at_or_below = k + static_cast<std::size_t>(t[k] <= p);
        return static_cast<std::uint32_t>(p == p ? at_or_below : size_ + 1);
    }

private:
    std::vector<double> thresholds_;
    double low_, last_, inverse_step_ = 0;
    std::size_t size_;
    bool estimate_ = false;
};

// Per-threshold tallies of one group from its weight per bucket (`weight`)
// and its weight with a favourable outcome per bucket (`favourable`).
std::vector<group_tally> cumulate(const std::vector<double> &weight, const std::vector<double> &favourable,
                                  const favourable_setting &fav, const even_grid &grid) {
    double total = 0.0, total_favourable = 0.0;
    for (std::size_t b = 0; b < weight.size(); ++b) {
        total += weight[b];
        total_favourable += favourable[b];
    }
    std::vector<group_tally> out(grid.size);
    for (group_tally &t : out) {
        t.weight = total;
        t.favorable_outcome = total_favourable;
    }
    // Favourable predictions are those at or above the threshold for class 1
    // and those below it for class 0. Each side is summed on its own rather
    // than taken as total minus the other, so an empty side is exactly zero.
    double w = 0.0, wf = 0.0;
    if (fav.favorable_class == 1) {
        for (std::size_t k = grid.size; k-- > 0;) {
            w += weight[k + 1];
            wf += favourable[k + 1];
            out[k].favorable_prediction = w;
            out[k].both = wf;
        }
    } else {
        for (std::size_t k = 0; k < grid.size; ++k) {
            w += weight[k];
            wf += favourable[k];
            out[k].favorable_prediction = w;
            out[k].both = wf;
        }
    }
    return out;
}

// Confusion counts of every threshold from the rows and the positive rows
// per bucket: rows whose bucket exceeds k are at or above threshold k.
std::vector<threshold_confusion> sweep_confusion(const std::vector<double> &rows_in, const std::vector<double> &positives,
                                                 const even_grid &grid) {
    double all_rows = 0.0, all_positive = 0.0;
    for (std::size_t b = 0; b < rows_in.size(); ++b) {
        all_rows += rows_in[b];
        all_positive += positives[b];
    }
    const double all_negative = all_rows - all_positive;
    std::vector<threshold_confusion> out(grid.size);
    double above_rows = 0.0, above_positive = 0.0;
    for (std::size_t k = grid.size; k-- > 0;) {
        above_rows += rows_in[k + 1];
        above_positive += positives[k + 1];
        threshold_confusion &c = out[k];
        c.true_positive = above_positive;
        c.false_positive = above_rows - above_positive;
        c.false_negative = all_positive - above_positive;
        c.true_negative = all_negative - c.false_positive;
    }
    return out;
}

}  // namespace

grid_tallies tally_grid(const scored_rows &data, const std::vector<pair_members> &pairs,
                        const favourable_setting &fav, const even_grid &grid, bool confusion) {
    const std::size_t n = data.prediction.size();
    if (data.outcome.size() != n) throw std::invalid_argument("threshold grid: the outcomes do not match the rows");
    // Counts per worker are 32-bit.
    if (n >= std::numeric_limits<std::uint32_t>::max())
        throw std::invalid_argument("threshold grid: too many rows");
    const grid_position position(grid);
    const rows::favourable_tests tests(fav, data.regressor);
    const std::size_t buckets = grid.size + 2;

    // Categories and ranges are counted per worker (exact in any order): per
    // bucket, group (reference, protected, neither) and favourable outcome.
    // Each such table holds every row, so the first one also gives the
    // confusion counts. Weighted pairs sum per slice, merged in slice order.
    std::vector<std::size_t> counted, weighted;
    for (std::size_t p = 0; p < pairs.size(); ++p)
        (pairs[p].kind == pair_kind::weighted ? weighted : counted).push_back(p);
    const bool own_confusion = confusion && counted.empty();
    const std::size_t confusion_size = own_confusion ? 2 * buckets : 0;
    const std::size_t pair_size = 6 * buckets;
    const std::size_t worker_size = confusion_size + counted.size() * pair_size;
    const row_slices slices = slice_rows(n);
    const std::size_t workers = std::min(worker_count(), slices.count);
    std::vector<std::uint32_t> counts(workers * worker_size, 0);
    std::vector<std::vector<double>> sums(slices.count);

    for_each_slice(
        slices.count,
        [&](std::size_t slice, std::size_t worker) {
            std::uint32_t *mine = counts.data() + worker * worker_size;
            std::vector<double> &slice_sums = sums[slice];
            slice_sums.assign(weighted.size() * 4 * buckets, 0.0);
            std::uint32_t bucket[block], favourable[block], group[block];
            rows::member_block members;
            const std::size_t end = slices.end(slice);
            for (std::size_t row = slices.begin(slice); row < end; row += block) {
                const std::size_t count = std::min(block, end - row);
                const double *p = data.prediction.data() + row;
                const double *o = data.outcome.data() + row;
                for (std::size_t j = 0; j < count; ++j) {
                    bucket[j] = position(p[j]);
                    favourable[j] = static_cast<std::uint32_t>(tests.outcome(o[j]));
                }
                if (own_confusion)
                    for (std::size_t j = 0; j < count; ++j) ++mine[2 * bucket[j] + (o[j] == 1.0)];
                for (std::size_t c = 0; c < counted.size(); ++c) {
                    rows::fill_groups(pairs[counted[c]], row, count, group);
                    std::uint32_t *tally = mine + confusion_size + c * pair_size;
                    for (std::size_t j = 0; j < count; ++j) ++tally[2 * (3 * bucket[j] + group[j]) + favourable[j]];
                }
                for (std::size_t w = 0; w < weighted.size(); ++w) {
                    rows::fill_members(pairs[weighted[w]], row, count, members);
                    double *total = slice_sums.data() + w * 4 * buckets;
                    for (std::size_t j = 0; j < count; ++j) {
                        double *at = total + 4 * bucket[j];
                        const double r = members.reference[j], q = members.protected_group[j];
                        const double f = static_cast<double>(favourable[j]);
                        at[0] += r;
                        at[1] += r * f;
                        at[2] += q;
                        at[3] += q * f;
                    }
                }
            }
        },
        workers);

    auto merged_count = [&](std::size_t offset, std::size_t index) {
        std::uint64_t total = 0;
        for (std::size_t w = 0; w < workers; ++w) total += counts[w * worker_size + offset + index];
        return static_cast<double>(total);
    };
    grid_tallies out;
    if (confusion) {
        // Positive outcomes are the favourable ones for class 1, the others for class 0.
        const std::size_t positive = fav.favorable_class == 1 ? 1 : 0;
        std::vector<double> rows_in(buckets, 0.0), positives(buckets, 0.0);
        for (std::size_t b = 0; b < buckets; ++b) {
            if (own_confusion) {
                positives[b] = merged_count(0, 2 * b + 1);
                rows_in[b] = merged_count(0, 2 * b) + positives[b];
                continue;
            }
            for (std::size_t g = 0; g < 3; ++g) {
                const double favourable = merged_count(0, 2 * (3 * b + g) + 1);
                const double other = merged_count(0, 2 * (3 * b + g));
                rows_in[b] += favourable + other;
                positives[b] += positive == 1 ? favourable : other;
            }
        }
        out.confusion = sweep_confusion(rows_in, positives, grid);
    }
    out.pairs.resize(pairs.size());
    std::vector<double> weight(buckets), favourable(buckets);
    for (std::size_t c = 0; c < counted.size(); ++c) {
        const std::size_t offset = confusion_size + c * pair_size;
        for (std::size_t group = 0; group < 2; ++group) {
            for (std::size_t b = 0; b < buckets; ++b) {
                favourable[b] = merged_count(offset, 2 * (3 * b + group) + 1);
                weight[b] = merged_count(offset, 2 * (3 * b + group)) + favourable[b];
            }
            (group == 0 ? out.pairs[counted[c]].reference : out.pairs[counted[c]].protected_group) =
                cumulate(weight, favourable, fav, grid);
        }
    }
    for (std::size_t w = 0; w < weighted.size(); ++w) {
        for (int group = 0; group < 2; ++group) {
            std::fill(weight.begin(), weight.end(), 0.0);
            std::fill(favourable.begin(), favourable.end(), 0.0);
            for (const std::vector<double> &slice_sums : sums) {
                const double *total = slice_sums.data() + w * 4 * buckets;
                for (std::size_t b = 0; b < buckets; ++b) {
                    weight[b] += total[4 * b + 2 * group];
                    favourable[b] += total[4 * b + 2 * group + 1];
                }
            }
            (group == 0 ? out.pairs[weighted[w]].reference : out.pairs[weighted[w]].protected_group) =
                cumulate(weight, favourable, fav, grid);
        }
    }
    return out;
}

void require_grid_metric(metric_kind metric) {
    if (standardized(metric))
        throw py::value_error("the threshold grid evaluates AIR, Precision, Recall and Odds Ratio, not " +
                              metric_display_name(metric));
}

metric_value metric_from_tallies(metric_kind metric, const group_tally &reference,
                                 const group_tally &protected_group) {
    require_grid_metric(metric);
    // The same sums the service's other metrics are built from, so a grid
    // point and a direct evaluation at that threshold agree exactly.
    auto sums = [](const group_tally &t) {
        group_sums s;
        s.weight = t.weight;
        s.fav_pred = t.favorable_prediction;
        s.fav_out = t.favorable_outcome;
        s.fav_both = t.both;
        return s;
    };
    return metric_from_sums(metric, sums(reference), sums(protected_group), spread{}, spread{});
}

}  // namespace fairness_api
