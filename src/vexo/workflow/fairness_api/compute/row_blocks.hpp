// The building blocks of the passes over the rows: rows go through in
// blocks small enough to stay in the first-level cache, each block's
// favourable tests, group memberships and summed values are written into
// short arrays (padded with zeros past the last row), and sums run over them
// in a fixed number of independent lanes, so the compiler can keep them in
// vector registers while the order of additions stays fixed by the code.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "compute/metric_sums.hpp"
#include "compute/scored_rows.hpp"
#include "data/favourable.hpp"
#include "data/pair_members.hpp"
#include "data/unit_scale.hpp"

namespace fairness_api::rows {

inline constexpr std::size_t lanes = 4;
inline constexpr std::size_t block = 256;  // a multiple of `lanes`

// Which rows a favourable setting marks, one test per row without branches.
struct favourable_tests {
    bool higher = true;        // favourable class 1
    double threshold = 0.5;
    double outcome_cut = 0.5;  // classifier outcomes are 0.0 / 1.0; regressors compare with the threshold

    favourable_tests(const favourable_setting &fav, bool regressor)
        : higher(fav.favorable_class == 1), threshold(fav.threshold), outcome_cut(regressor ? fav.threshold : 0.5) {}

    // NaN compares false both ways: a missing prediction is never favourable.
    double prediction(double p) const { return higher ? double(p >= threshold) : double(p < threshold); }
    double outcome(double o) const { return higher ? double(o >= outcome_cut) : double(o < outcome_cut); }
};

// The weights of a pair's two groups over rows [row, row + count) of one
// block: 0/1 for categories and ranges, the weight columns for weighted
// pairs (each at its group's scale); zero past `count`.
struct member_block {
    alignas(64) double reference[block];
    alignas(64) double protected_group[block];
};

inline void fill_members(const pair_members &pair, std::size_t row, std::size_t count, member_block &out) {
    switch (pair.kind) {
        case pair_kind::categorical: {
            const std::int32_t *codes = pair.codes + row;
            for (std::size_t j = 0; j < count; ++j) {
                out.reference[j] = double(codes[j] == pair.reference_code);
                out.protected_group[j] = double(codes[j] == pair.protected_code);
            }
            break;
        }
        case pair_kind::numerical: {
            const double *values = pair.values + row;
            for (std::size_t j = 0; j < count; ++j) {
                const double v = values[j];  // NaN is in no range
                out.reference[j] = double((v >= pair.reference_low) & (v < pair.reference_high));
                out.protected_group[j] = double((v >= pair.protected_low) & (v < pair.protected_high));
            }
            break;
        }
        case pair_kind::weighted:
            for (std::size_t j = 0; j < count; ++j) {
                out.reference[j] = pair.reference_weights[row + j] * pair.reference_scale;
                out.protected_group[j] = pair.protected_weights[row + j] * pair.protected_scale;
            }
            break;
    }
    for (std::size_t j = count; j < block; ++j) out.reference[j] = out.protected_group[j] = 0.0;
}

// The group of each row of a category or range pair (whose two groups never
// share a row): 0 reference, 1 protected, 2 neither.
inline void fill_groups(const pair_members &pair, std::size_t row, std::size_t count, std::uint32_t *group) {
    if (pair.kind == pair_kind::categorical) {
        const std::int32_t *codes = pair.codes + row;
        for (std::size_t j = 0; j < count; ++j) {
            const std::uint32_t outside_reference = codes[j] != pair.reference_code;
            group[j] = outside_reference + (outside_reference & std::uint32_t(codes[j] != pair.protected_code));
        }
    } else {
        const double *values = pair.values + row;
        for (std::size_t j = 0; j < count; ++j) {
            const double v = values[j];
            const std::uint32_t outside_reference = !((v >= pair.reference_low) & (v < pair.reference_high));
            const std::uint32_t outside_protected = !((v >= pair.protected_low) & (v < pair.protected_high));
            group[j] = outside_reference + (outside_reference & outside_protected);
        }
    }
}

// What each row of a block brings to the sums, zero past the block's rows;
// only what the sums needed use is filled in.
struct block_facts {
    alignas(64) double fav_pred[block];
    alignas(64) double fav_out[block];
    alignas(64) double fav_both[block];
    alignas(64) double value[block];  // the prediction (SMD) or the residual (RSMD), scaled
    alignas(64) double positive_pred[block];
    alignas(64) double positive_out[block];
    alignas(64) double both_positive[block];
};

// The prediction (SMD) or the residual (RSMD) of a row.
template <sums_needed needs>
double spread_value(const double *p, const double *o, std::size_t row) {
    if constexpr (needs == sums_needed::residuals) return p[row] - o[row];
    return p[row];
}

// The largest finite magnitude of the prediction or residual over rows
// [begin, end), which chooses the scale of the values (unit_scale); 0
// without any.
template <sums_needed needs>
double largest_value(const scored_rows &data, std::size_t begin, std::size_t end) {
    const double *p = data.prediction.data(), *o = data.outcome.data();
    double largest[lanes] = {};
    std::size_t row = begin;
    for (; row + lanes <= end; row += lanes)
        for (std::size_t l = 0; l < lanes; ++l)
            largest[l] = std::max(largest[l], finite_magnitude(spread_value<needs>(p, o, row + l)));
    for (; row < end; ++row) largest[0] = std::max(largest[0], finite_magnitude(spread_value<needs>(p, o, row)));
    return *std::max_element(largest, largest + lanes);
}

// `value_scale` multiplies the values of SMD and RSMD (unit_scale of their
// largest magnitude).
template <sums_needed needs, bool confusion>
void fill_facts(const scored_rows &data, const favourable_tests &tests, std::size_t row, std::size_t count,
                double value_scale, block_facts &f) {
    const double *p = data.prediction.data() + row;
    const double *o = data.outcome.data() + row;
    for (std::size_t j = 0; j < count; ++j) f.fav_pred[j] = tests.prediction(p[j]);
    if constexpr (needs == sums_needed::outcomes)
        for (std::size_t j = 0; j < count; ++j) {
            f.fav_out[j] = tests.outcome(o[j]);
            f.fav_both[j] = f.fav_pred[j] * f.fav_out[j];
        }
    if constexpr (needs == sums_needed::predictions || needs == sums_needed::residuals)
        for (std::size_t j = 0; j < count; ++j) f.value[j] = spread_value<needs>(p, o, j) * value_scale;
    if constexpr (confusion)
        for (std::size_t j = 0; j < count; ++j) {
            f.positive_pred[j] = double(p[j] >= tests.threshold);
            f.positive_out[j] = double(o[j] == 1.0);
            f.both_positive[j] = f.positive_pred[j] * f.positive_out[j];
        }
    for (std::size_t j = count; j < block; ++j)
        f.fav_pred[j] = f.fav_out[j] = f.fav_both[j] = f.value[j] = f.positive_pred[j] = f.positive_out[j] =
            f.both_positive[j] = 0.0;
}

// Count, mean and sum of squared deviations of a value over some rows;
// parts of one value are merged in a fixed order (Chan et al.), so the
// result does not depend on how the rows were shared out.
struct spread_part {
    double count = 0, mean = 0, squares = 0;

    void merge(const spread_part &other) {
        if (other.count == 0) return;
        if (count == 0) {
            *this = other;
            return;
        }
        const double total = count + other.count;
        const double delta = other.mean - mean;
        mean += delta * (other.count / total);
        squares += other.squares + delta * delta * (count * other.count / total);
        count = total;
    }

    spread result() const {
        // A missing or infinite value leaves NaN or an infinity here, which
        // the metric reports as its reason.
        return {count, mean, count > 1 ? std::sqrt(squares / (count - 1)) : 0.0};
    }
};

}  // namespace fairness_api::rows
