// The sums of every group pair over all rows: one pass for all pairs, a
// block of rows at a time.
#include "compute/row_sums.hpp"

#include <algorithm>

#include "compute/parallel.hpp"
#include "compute/row_blocks.hpp"

namespace fairness_api {

using rows::block;
using rows::lanes;

namespace {

// Every sum of a group kept in `lanes` registers across the block.
struct lane_sums {
    double weight[lanes] = {}, fav_pred[lanes] = {}, fav_out[lanes] = {}, fav_both[lanes] = {}, value[lanes] = {};

    static double total(const double (&lane)[lanes]) {
        double sum = 0;
        for (double v : lane) sum += v;
        return sum;
    }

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

template <sums_needed needs>
void add_group(lane_sums &sums, const double *__restrict w, const rows::block_facts &f) {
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
    std::uint64_t weight = 0, fav_pred = 0, fav_out = 0, fav_both = 0;

    void add_to(group_sums &to) const {
        to.weight += static_cast<double>(weight);
        to.fav_pred += static_cast<double>(fav_pred);
        to.fav_out += static_cast<double>(fav_out);
        to.fav_both += static_cast<double>(fav_both);
    }
};

inline constexpr std::size_t count_lanes = 2 * lanes;

template <sums_needed needs>
void count_groups(group_counts &reference, group_counts &protected_group, const std::uint32_t *__restrict group,
                  const rows::block_facts &f) {
    std::uint32_t rw[count_lanes] = {}, rp[count_lanes] = {}, ro[count_lanes] = {}, rb[count_lanes] = {};
    std::uint32_t qw[count_lanes] = {}, qp[count_lanes] = {}, qo[count_lanes] = {}, qb[count_lanes] = {};
    for (std::size_t j = 0; j < block; j += count_lanes)
        for (std::size_t l = 0; l < count_lanes; ++l) {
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

struct confusion_lanes {
    double positive_pred[lanes] = {}, positive_out[lanes] = {}, both[lanes] = {};
    double rows = 0;

    void add(const rows::block_facts &f, std::size_t count) {
        double pp[lanes], po[lanes], b[lanes];
        for (std::size_t l = 0; l < lanes; ++l) pp[l] = positive_pred[l], po[l] = positive_out[l], b[l] = both[l];
        for (std::size_t j = 0; j < block; j += lanes)
            for (std::size_t l = 0; l < lanes; ++l) {
                pp[l] += f.positive_pred[j + l];
                po[l] += f.positive_out[j + l];
                b[l] += f.both_positive[j + l];
            }
        for (std::size_t l = 0; l < lanes; ++l) positive_pred[l] = pp[l], positive_out[l] = po[l], both[l] = b[l];
        rows += static_cast<double>(count);
    }
};

// The spread of the prediction or the residual over rows [begin, end): two
// passes, the second over rows still in the cache. Values are summed as
// deviations from the slice's first one, so that a value repeated on every
// row has exactly itself as mean and no spread (a sum of 0.1s divided by the
// count is not 0.1).
rows::spread_part slice_spread(const scored_rows &data, bool residuals, std::size_t begin, std::size_t end) {
    const double *p = data.prediction.data();
    const double *o = data.outcome.data();
    auto value = [&](std::size_t row) { return residuals ? p[row] - o[row] : p[row]; };
    rows::spread_part part;
    part.count = static_cast<double>(end - begin);
    if (end == begin) return part;
    // A missing or infinite first value makes every deviation NaN: such rows
    // have no spread either way.
    const double shift = value(begin);
    auto deviation = [&](std::size_t row) { return value(row) - shift; };
    double sum[lanes] = {};
    std::size_t row = begin;
    for (; row + lanes <= end; row += lanes)
        for (std::size_t l = 0; l < lanes; ++l) sum[l] += deviation(row + l);
    double total = 0;
    for (double s : sum) total += s;
    for (; row < end; ++row) total += deviation(row);
    const double offset = total / part.count;
    part.mean = shift + offset;
    double squares[lanes] = {};
    row = begin;
    for (; row + lanes <= end; row += lanes)
        for (std::size_t l = 0; l < lanes; ++l) {
            const double d = deviation(row + l) - offset;
            squares[l] += d * d;
        }
    for (double s : squares) part.squares += s;
    for (; row < end; ++row) part.squares += (deviation(row) - offset) * (deviation(row) - offset);
    return part;
}

struct slice_totals {
    std::vector<lane_sums> groups;      // reference and protected group of each pair
    std::vector<group_counts> counted;  // the same, for pairs whose groups are counted
    confusion_lanes confusion;
    rows::spread_part spread;
};

template <sums_needed needs, bool confusion>
void total_slice(const scored_rows &data, const std::vector<pair_members> &pairs, const rows::favourable_tests &tests,
                 std::size_t begin, std::size_t end, slice_totals &out) {
    constexpr bool counts_suffice = needs == sums_needed::rates || needs == sums_needed::outcomes;
    rows::block_facts facts;
    rows::member_block members;
    std::uint32_t group[block];
    out.groups.assign(2 * pairs.size(), lane_sums{});
    out.counted.assign(2 * pairs.size(), group_counts{});
    for (std::size_t row = begin; row < end; row += block) {
        const std::size_t count = std::min(block, end - row);
        rows::fill_facts<needs, confusion>(data, tests, row, count, facts);
        if constexpr (confusion) out.confusion.add(facts, count);
        for (std::size_t p = 0; p < pairs.size(); ++p) {
            if (counts_suffice && pairs[p].kind != pair_kind::weighted) {
                rows::fill_groups(pairs[p], row, count, group);
                for (std::size_t j = count; j < block; ++j) group[j] = 2;
                count_groups<needs>(out.counted[2 * p], out.counted[2 * p + 1], group, facts);
                continue;
            }
            rows::fill_members(pairs[p], row, count, members);
            add_group<needs>(out.groups[2 * p], members.reference, facts);
            add_group<needs>(out.groups[2 * p + 1], members.protected_group, facts);
        }
    }
    if constexpr (needs == sums_needed::predictions || needs == sums_needed::residuals)
        out.spread = slice_spread(data, needs == sums_needed::residuals, begin, end);
}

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
            part.counted[2 * p].add_to(out.pairs[p].reference);
            part.counted[2 * p + 1].add_to(out.pairs[p].protected_group);
        }
        positive_pred += lane_sums::total(part.confusion.positive_pred);
        positive_out += lane_sums::total(part.confusion.positive_out);
        both += lane_sums::total(part.confusion.both);
        rows_seen += part.confusion.rows;
        merged.merge(part.spread);
    }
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

template <bool confusion>
row_totals total_for(sums_needed needs, const scored_rows &data, const std::vector<pair_members> &pairs,
                     const favourable_setting &fav) {
    switch (needs) {
        case sums_needed::rates: return total<sums_needed::rates, confusion>(data, pairs, fav);
        case sums_needed::outcomes: return total<sums_needed::outcomes, confusion>(data, pairs, fav);
        case sums_needed::predictions: return total<sums_needed::predictions, confusion>(data, pairs, fav);
        case sums_needed::residuals: return total<sums_needed::residuals, confusion>(data, pairs, fav);
    }
    return {};
}

}  // namespace

row_totals sum_rows(const scored_rows &data, const std::vector<pair_members> &pairs, const favourable_setting &fav,
                    sums_needed needs, bool confusion) {
    return confusion ? total_for<true>(needs, data, pairs, fav) : total_for<false>(needs, data, pairs, fav);
}

}  // namespace fairness_api
