// The sums of every group pair over all rows: the category and range pairs
// counted in one table of their combined groups, the weighted ones summed a
// block of rows at a time.
#include "compute/row_sums.hpp"

#include <algorithm>
#include <stdexcept>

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

// A category or range pair's group as counts: exact, and summed out of the
// table of combined codes.
struct group_counts {
    std::uint64_t weight = 0, fav_pred = 0, fav_out = 0, fav_both = 0;

    group_counts &operator+=(const group_counts &other) {
        weight += other.weight;
        fav_pred += other.fav_pred;
        fav_out += other.fav_out;
        fav_both += other.fav_both;
        return *this;
    }

    group_sums sums() const {
        group_sums s;
        s.weight = static_cast<double>(weight);
        s.fav_pred = static_cast<double>(fav_pred);
        s.fav_out = static_cast<double>(fav_out);
        s.fav_both = static_cast<double>(fav_both);
        return s;
    }
};

// Cells of a table of combined codes: per code, the favourable prediction
// (0 or 1) plus, with outcomes, twice the favourable outcome.
constexpr std::size_t cells_per_code(sums_needed needs) { return needs == sums_needed::outcomes ? 4 : 2; }

// Counts rows [begin, end) into `table` (codes x cells_per_code cells) by
// their combined code and favourable tests: one read of the code and the
// prediction (and outcome) per row, one increment.
template <sums_needed needs, bool higher>
void count_codes(const std::uint8_t *__restrict code, const double *__restrict p, const double *__restrict o,
                 const rows::favourable_tests &tests, std::size_t begin, std::size_t end, std::size_t codes,
                 std::uint64_t *table) {
    constexpr std::size_t cells = cells_per_code(needs);
    // Rows take four tables in turn, so that rows of one code in a row do not
    // wait on each other's increments; 32-bit cells, emptied into the 64-bit
    // table before they could overflow.
    constexpr std::size_t ways = 4;
    constexpr std::size_t most_cells = 243 * cells;
    constexpr std::size_t most_rows = std::size_t(1) << 30;
    alignas(64) std::uint32_t part[ways][most_cells];
    const std::size_t used = codes * cells;
    const double threshold = tests.threshold, cut = tests.outcome_cut;
    auto cell = [&](std::size_t row) -> std::size_t {
        const std::size_t predicted = higher ? p[row] >= threshold : p[row] < threshold;
        if constexpr (needs == sums_needed::outcomes) {
            const std::size_t outcome = higher ? o[row] >= cut : o[row] < cut;
            return code[row] * cells + predicted + 2 * outcome;
        } else {
            return code[row] * cells + predicted;
        }
    };
    for (std::size_t start = begin; start < end; start += most_rows) {
        const std::size_t stop = std::min(end, start + most_rows);
        for (auto &way : part) std::fill(way, way + used, 0u);
        std::size_t row = start;
        for (; row + ways <= stop; row += ways)
            for (std::size_t w = 0; w < ways; ++w) ++part[w][cell(row + w)];
        for (; row < stop; ++row) ++part[0][cell(row)];
        for (const auto &way : part)
            for (std::size_t c = 0; c < used; ++c) table[c] += way[c];
    }
}

template <sums_needed needs>
void count_chunk(const combined_groups::chunk &chunk, const scored_rows &data, const rows::favourable_tests &tests,
                 std::size_t begin, std::size_t end, std::vector<std::uint64_t> &table) {
    table.assign(chunk.codes * cells_per_code(needs), 0);
    const double *p = data.prediction.data(), *o = data.outcome.data();
    if (tests.higher)
        count_codes<needs, true>(chunk.code, p, o, tests, begin, end, chunk.codes, table.data());
    else
        count_codes<needs, false>(chunk.code, p, o, tests, begin, end, chunk.codes, table.data());
}

// Each pair's counts summed out of its chunk's table: digit k of a code is
// pair k's group.
template <sums_needed needs>
void add_chunk(const combined_groups::chunk &chunk, const std::vector<std::uint64_t> &table,
               std::vector<pair_sums> &pairs) {
    constexpr std::size_t cells = cells_per_code(needs);
    std::vector<group_counts> groups(2 * chunk.pairs.size());
    for (std::size_t code = 0; code < chunk.codes; ++code) {
        const std::uint64_t *c = table.data() + code * cells;
        group_counts counts;
        for (std::size_t k = 0; k < cells; ++k) counts.weight += c[k];
        counts.fav_pred = c[1] + (cells == 4 ? c[3] : 0);
        if constexpr (needs == sums_needed::outcomes) {
            counts.fav_out = c[2] + c[3];
            counts.fav_both = c[3];
        }
        std::size_t digits = code;
        for (std::size_t k = 0; k < chunk.pairs.size(); ++k, digits /= 3) {
            const std::size_t group = digits % 3;
            if (group == 2) continue;
            groups[2 * k + group] += counts;
        }
    }
    for (std::size_t k = 0; k < chunk.pairs.size(); ++k) {
        pairs[chunk.pairs[k]].reference += groups[2 * k].sums();
        pairs[chunk.pairs[k]].protected_group += groups[2 * k + 1].sums();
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

// The spread of the prediction or the residual, times `scale`, over rows
// [begin, end): two passes, the second over rows still in the cache. Values
// are summed as deviations from the slice's first one, so that a value
// repeated on every row has exactly itself as mean and no spread (a sum of
// 0.1s divided by the count is not 0.1).
template <sums_needed needs>
rows::spread_part slice_spread(const scored_rows &data, double scale, std::size_t begin, std::size_t end) {
    const double *p = data.prediction.data();
    const double *o = data.outcome.data();
    auto value = [&](std::size_t row) { return rows::spread_value<needs>(p, o, row) * scale; };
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
    std::vector<lane_sums> groups;                   // reference and protected group of each pair
    std::vector<std::vector<std::uint64_t>> tables;  // per chunk of combined codes
    confusion_lanes confusion;
    rows::spread_part spread;
};

template <sums_needed needs, bool confusion>
void total_slice(const scored_rows &data, const std::vector<pair_members> &pairs, const combined_groups *combined,
                 const rows::favourable_tests &tests, double value_scale, std::size_t begin, std::size_t end,
                 slice_totals &out) {
    out.groups.assign(2 * pairs.size(), lane_sums{});
    if (combined) {
        out.tables.resize(combined->chunks.size());
        for (std::size_t c = 0; c < combined->chunks.size(); ++c)
            count_chunk<needs>(combined->chunks[c], data, tests, begin, end, out.tables[c]);
    }
    // The pairs left to the lanes: weighted ones, and all without combined codes.
    auto in_lanes = [&](std::size_t p) { return !combined || !counted(pairs[p]); };
    bool lanes_needed = confusion;
    for (std::size_t p = 0; p < pairs.size(); ++p) lanes_needed = lanes_needed || in_lanes(p);
    if (lanes_needed) {
        rows::block_facts facts;
        rows::member_block members;
        for (std::size_t row = begin; row < end; row += block) {
            const std::size_t count = std::min(block, end - row);
            rows::fill_facts<needs, confusion>(data, tests, row, count, value_scale, facts);
            if constexpr (confusion) out.confusion.add(facts, count);
            for (std::size_t p = 0; p < pairs.size(); ++p) {
                if (!in_lanes(p)) continue;
                rows::fill_members(pairs[p], row, count, members);
                add_group<needs>(out.groups[2 * p], members.reference, facts);
                add_group<needs>(out.groups[2 * p + 1], members.protected_group, facts);
            }
        }
    }
    if constexpr (needs == sums_needed::predictions || needs == sums_needed::residuals)
        out.spread = slice_spread<needs>(data, value_scale, begin, end);
}

template <sums_needed needs, bool confusion>
row_totals total(const scored_rows &data, const std::vector<pair_members> &pairs, const combined_groups *combined,
                 const favourable_setting &fav) {
    // Only counts come out of the combined codes.
    if constexpr (needs != sums_needed::rates && needs != sums_needed::outcomes) combined = nullptr;
    const rows::favourable_tests tests(fav, data.regressor);
    const row_slices slices = slice_rows(data.prediction.size());
    double value_scale = 1.0;
    if constexpr (needs == sums_needed::predictions || needs == sums_needed::residuals) {
        std::vector<double> largest(slices.count);
        for_each_slice(slices.count, [&](std::size_t slice, std::size_t) {
            largest[slice] = rows::largest_value<needs>(data, slices.begin(slice), slices.end(slice));
        });
        value_scale = unit_scale(*std::max_element(largest.begin(), largest.end()));
    }
    std::vector<slice_totals> parts(slices.count);
    for_each_slice(slices.count, [&](std::size_t slice, std::size_t) {
        total_slice<needs, confusion>(data, pairs, combined, tests, value_scale, slices.begin(slice),
                                      slices.end(slice), parts[slice]);
    });

    // Merged in slice order (the integer counts in any order, being exact).
    row_totals out;
    out.pairs.assign(pairs.size(), pair_sums{});
    rows::spread_part merged;
    double positive_pred = 0, positive_out = 0, both = 0, rows_seen = 0;
    for (const slice_totals &part : parts) {
        for (std::size_t p = 0; p < pairs.size(); ++p) {
            out.pairs[p].reference += part.groups[2 * p].sums(needs);
            out.pairs[p].protected_group += part.groups[2 * p + 1].sums(needs);
        }
        positive_pred += lane_sums::total(part.confusion.positive_pred);
        positive_out += lane_sums::total(part.confusion.positive_out);
        both += lane_sums::total(part.confusion.both);
        rows_seen += part.confusion.rows;
        merged.merge(part.spread);
    }
    if (combined)
        for (std::size_t c = 0; c < combined->chunks.size(); ++c) {
            std::vector<std::uint64_t> table(parts.front().tables[c].size(), 0);
            for (const slice_totals &part : parts)
                for (std::size_t k = 0; k < table.size(); ++k) table[k] += part.tables[c][k];
            add_chunk<needs>(combined->chunks[c], table, out.pairs);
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
                     const combined_groups *combined, const favourable_setting &fav) {
    switch (needs) {
        case sums_needed::rates: return total<sums_needed::rates, confusion>(data, pairs, combined, fav);
        case sums_needed::outcomes: return total<sums_needed::outcomes, confusion>(data, pairs, combined, fav);
        case sums_needed::predictions: return total<sums_needed::predictions, confusion>(data, pairs, combined, fav);
        case sums_needed::residuals: return total<sums_needed::residuals, confusion>(data, pairs, combined, fav);
    }
    return {};
}

}  // namespace

row_totals sum_rows(const scored_rows &data, const std::vector<pair_members> &pairs, const combined_groups *combined,
                    const favourable_setting &fav, sums_needed needs, bool confusion) {
    // Each chunk adds its counts to the pairs at the rows it names.
    if (combined && !combines(*combined, pairs))
        throw std::invalid_argument("the combined groups are not those of the group pairs");
    return confusion ? total_for<true>(needs, data, pairs, combined, fav)
                     : total_for<false>(needs, data, pairs, combined, fav);
}

}  // namespace fairness_api
