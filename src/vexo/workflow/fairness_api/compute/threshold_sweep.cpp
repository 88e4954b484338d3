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
#include <utility>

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

// The grid's thresholds in ascending order, and where each threshold of the
// grid stands among them. They are in order but where a step of a few
// subnormal units rounds up: then k * step climbs past the largest
// prediction before the last threshold comes back to it, as in NumPy. The
// pass counts over the ascending thresholds, and each figure is handed back
// at its threshold's place on the grid.
struct threshold_order {
    std::vector<double> ascending;
    std::vector<std::size_t> rank;  // empty when the grid is in order

    explicit threshold_order(const even_grid &grid) : ascending(grid.size) {
        for (std::size_t k = 0; k < grid.size; ++k) ascending[k] = grid.at(k);
        if (std::is_sorted(ascending.begin(), ascending.end())) return;
        std::vector<std::size_t> by_value(grid.size);
        for (std::size_t k = 0; k < grid.size; ++k) by_value[k] = k;
        std::stable_sort(by_value.begin(), by_value.end(),
                         [&](std::size_t a, std::size_t b) { return ascending[a] < ascending[b]; });
        rank.resize(grid.size);
        for (std::size_t r = 0; r < grid.size; ++r) rank[by_value[r]] = r;
        std::sort(ascending.begin(), ascending.end());
    }

    bool in_order() const { return rank.empty(); }

    // Figures per ascending threshold, put in the grid's order.
    template <class Figure>
    void to_grid_order(std::vector<Figure> &figures) const {
        if (in_order()) return;
        std::vector<Figure> by_threshold(figures.size());
        for (std::size_t k = 0; k < figures.size(); ++k) by_threshold[k] = figures[rank[k]];
        figures = std::move(by_threshold);
    }
};

// Where a prediction lies among the ascending thresholds: the number of
// thresholds at or below it (0 .. size), or size + 1 for a missing
// prediction, which is neither at or above nor below any threshold. An even
// grid in order needs no search: the position is estimated by one
// multiplication and settled against the thresholds exactly as `at` reports
// them (rounding puts the estimate at most one off).
class grid_position {
public:
    grid_position(const even_grid &grid, const threshold_order &order)
        : thresholds_(grid.size + 1), low_(grid.low), last_(static_cast<double>(grid.size - 1)), size_(grid.size) {
        std::copy(order.ascending.begin(), order.ascending.end(), thresholds_.begin());
        thresholds_[grid.size] = std::nan("");  // compares false: nothing lies above the last threshold's bucket
        inverse_step_ = 1.0 / grid.step;
        // The estimate is one off at most while a step spans several units in
        // the last place of the thresholds; on a span that is tiny beside the
        // predictions' size the thresholds round onto each other, and the
        // position is searched instead.
        const double largest = std::max(std::abs(grid.low), std::abs(grid.high));
        estimate_ = grid.size > 1 && grid.step > 8.0 * std::numeric_limits<double>::epsilon() * largest &&
                    std::isfinite(inverse_step_) && order.in_order();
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

// Where the counting pass keeps its tallies. Categories and ranges are
// counted per worker (exact in any order): per bucket, group (reference,
// protected, neither) and favourable outcome. Each such table holds every
// row, so the first one also gives the confusion counts; without one, a
// table of its own counts each bucket's rows by outcome. Weighted pairs (and
// a category named twice, whose groups share their rows) sum per slice (per
// bucket: reference, its favourable part, protected, its favourable part),
// merged in slice order.
struct tally_layout {
    std::size_t buckets = 0;
    std::vector<std::size_t> counted, weighted;  // the pairs of each kind
    bool own_confusion = false;
    std::size_t confusion_size = 0;
    std::size_t pair_size = 0;
    std::size_t worker_size = 0;

    tally_layout(const std::vector<pair_members> &pairs, const even_grid &grid, bool confusion)
        : buckets(grid.size + 2) {
        for (std::size_t p = 0; p < pairs.size(); ++p)
            (fairness_api::counted(pairs[p]) ? counted : weighted).push_back(p);
        own_confusion = confusion && counted.empty();
        confusion_size = own_confusion ? 2 * buckets : 0;
        pair_size = 6 * buckets;
        worker_size = confusion_size + counted.size() * pair_size;
    }

    // Where the table of the c-th counted pair starts in a worker's counts.
    std::size_t pair_table(std::size_t c) const { return confusion_size + c * pair_size; }
    std::size_t slice_size() const { return weighted.size() * 4 * buckets; }
};

// What the counting pass leaves: each worker's counts, each slice's sums.
struct grid_counts {
    std::size_t workers = 0;
    std::size_t worker_size = 0;
    std::vector<std::uint32_t> counts;      // [worker][worker_size]
    std::vector<std::vector<double>> sums;  // [slice][slice_size]

    // A count summed over the workers.
    double merged(std::size_t offset, std::size_t index) const {
        std::uint64_t total = 0;
        for (std::size_t w = 0; w < workers; ++w) total += counts[w * worker_size + offset + index];
        return static_cast<double>(total);
    }
};

// Tallies blocks of rows into one worker's counts and one slice's sums.
class block_counter {
public:
    block_counter(const scored_rows &data, const std::vector<pair_members> &pairs, const grid_position &position,
                  const rows::favourable_tests &tests, const tally_layout &layout)
        : data_(data), pairs_(pairs), position_(position), tests_(tests), layout_(layout) {}

    void count(std::size_t row, std::size_t count, std::uint32_t *counts, double *sums) {
        const double *p = data_.prediction.data() + row;
        const double *o = data_.outcome.data() + row;
        for (std::size_t j = 0; j < count; ++j) {
            bucket_[j] = position_(p[j]);
            favourable_[j] = static_cast<std::uint32_t>(tests_.outcome(o[j]));
        }
        if (layout_.own_confusion)
            for (std::size_t j = 0; j < count; ++j) ++counts[2 * bucket_[j] + (o[j] == 1.0)];
        count_groups(row, count, counts);
        sum_weighted(row, count, sums);
    }

private:
    void count_groups(std::size_t row, std::size_t count, std::uint32_t *counts) {
        for (std::size_t c = 0; c < layout_.counted.size(); ++c) {
            rows::fill_groups(pairs_[layout_.counted[c]], row, count, group_);
            std::uint32_t *tally = counts + layout_.pair_table(c);
            for (std::size_t j = 0; j < count; ++j) ++tally[2 * (3 * bucket_[j] + group_[j]) + favourable_[j]];
        }
    }

    void sum_weighted(std::size_t row, std::size_t count, double *sums) {
        for (std::size_t w = 0; w < layout_.weighted.size(); ++w) {
            rows::fill_members(pairs_[layout_.weighted[w]], row, count, members_);
            double *total = sums + w * 4 * layout_.buckets;
            for (std::size_t j = 0; j < count; ++j) {
                double *at = total + 4 * bucket_[j];
                const double r = members_.reference[j], q = members_.protected_group[j];
                const double f = static_cast<double>(favourable_[j]);
                at[0] += r;
                at[1] += r * f;
                at[2] += q;
                at[3] += q * f;
            }
        }
    }

    const scored_rows &data_;
    const std::vector<pair_members> &pairs_;
    const grid_position &position_;
    const rows::favourable_tests &tests_;
    const tally_layout &layout_;
    std::uint32_t bucket_[block], favourable_[block], group_[block];
    rows::member_block members_;
};

grid_counts count_rows(const scored_rows &data, const std::vector<pair_members> &pairs, const favourable_setting &fav,
                       const even_grid &grid, const threshold_order &order, const tally_layout &layout) {
    const grid_position position(grid, order);
    const rows::favourable_tests tests(fav, data.regressor);
    const row_slices slices = slice_rows(data.prediction.size());
    grid_counts out;
    out.workers = std::min(worker_count(), slices.count);
    out.worker_size = layout.worker_size;
    out.counts.assign(out.workers * layout.worker_size, 0);
    out.sums.resize(slices.count);
    for_each_slice(
        slices.count,
        [&](std::size_t slice, std::size_t worker) {
            std::vector<double> &sums = out.sums[slice];
            sums.assign(layout.slice_size(), 0.0);
            block_counter counter(data, pairs, position, tests, layout);
            const std::size_t end = slices.end(slice);
            for (std::size_t row = slices.begin(slice); row < end; row += block)
                counter.count(row, std::min(block, end - row), out.counts.data() + worker * layout.worker_size,
                              sums.data());
        },
        out.workers);
    return out;
}

std::vector<threshold_confusion> merged_confusion(const grid_counts &counts, const tally_layout &layout,
                                                  const favourable_setting &fav, const even_grid &grid) {
    // Positive outcomes are the favourable ones for class 1, the others for class 0.
    const std::size_t positive = fav.favorable_class == 1 ? 1 : 0;
    std::vector<double> rows_in(layout.buckets, 0.0), positives(layout.buckets, 0.0);
    for (std::size_t b = 0; b < layout.buckets; ++b) {
        if (layout.own_confusion) {
            positives[b] = counts.merged(0, 2 * b + 1);
            rows_in[b] = counts.merged(0, 2 * b) + positives[b];
            continue;
        }
        for (std::size_t g = 0; g < 3; ++g) {
            const double favourable = counts.merged(0, 2 * (3 * b + g) + 1);
            const double other = counts.merged(0, 2 * (3 * b + g));
            rows_in[b] += favourable + other;
            positives[b] += positive == 1 ? favourable : other;
        }
    }
    return sweep_confusion(rows_in, positives, grid);
}

std::vector<group_tally> &tallies_of(grid_tallies &out, std::size_t pair, std::size_t group) {
    return group == 0 ? out.pairs[pair].reference : out.pairs[pair].protected_group;
}

void cumulate_counted(const grid_counts &counts, const tally_layout &layout, const favourable_setting &fav,
                      const even_grid &grid, grid_tallies &out) {
    std::vector<double> weight(layout.buckets), favourable(layout.buckets);
    for (std::size_t c = 0; c < layout.counted.size(); ++c) {
        const std::size_t offset = layout.pair_table(c);
        for (std::size_t group = 0; group < 2; ++group) {
            for (std::size_t b = 0; b < layout.buckets; ++b) {
                favourable[b] = counts.merged(offset, 2 * (3 * b + group) + 1);
                weight[b] = counts.merged(offset, 2 * (3 * b + group)) + favourable[b];
            }
            tallies_of(out, layout.counted[c], group) = cumulate(weight, favourable, fav, grid);
        }
    }
}

void cumulate_weighted(const grid_counts &counts, const tally_layout &layout, const favourable_setting &fav,
                       const even_grid &grid, grid_tallies &out) {
    std::vector<double> weight(layout.buckets), favourable(layout.buckets);
    for (std::size_t w = 0; w < layout.weighted.size(); ++w) {
        for (std::size_t group = 0; group < 2; ++group) {
            std::fill(weight.begin(), weight.end(), 0.0);
            std::fill(favourable.begin(), favourable.end(), 0.0);
            for (const std::vector<double> &slice_sums : counts.sums) {
                const double *total = slice_sums.data() + w * 4 * layout.buckets;
                for (std::size_t b = 0; b < layout.buckets; ++b) {
                    weight[b] += total[4 * b + 2 * group];
                    favourable[b] += total[4 * b + 2 * group + 1];
                }
            }
            tallies_of(out, layout.weighted[w], group) = cumulate(weight, favourable, fav, grid);
        }
    }
}

}  // namespace

grid_tallies tally_grid(const scored_rows &data, const std::vector<pair_members> &pairs,
                        const favourable_setting &fav, const even_grid &grid, bool confusion) {
    const std::size_t n = data.prediction.size();
    if (data.outcome.size() != n) throw std::invalid_argument("threshold grid: the outcomes do not match the rows");
    // Counts per worker are 32-bit.
    if (n >= std::numeric_limits<std::uint32_t>::max())
        throw std::invalid_argument("threshold grid: too many rows");
    const tally_layout layout(pairs, grid, confusion);
    const threshold_order order(grid);
    const grid_counts counts = count_rows(data, pairs, fav, grid, order, layout);
    grid_tallies out;
    if (confusion) out.confusion = merged_confusion(counts, layout, fav, grid);
    out.pairs.resize(pairs.size());
    cumulate_counted(counts, layout, fav, grid, out);
    cumulate_weighted(counts, layout, fav, grid, out);
    order.to_grid_order(out.confusion);
    for (pair_tallies &pair : out.pairs) {
        order.to_grid_order(pair.reference);
        order.to_grid_order(pair.protected_group);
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
