// Each group pair as the passes over the rows read it: which rows belong to
// its reference and protected group, and with what weight.
#pragma once

#include <cstdint>
#include <vector>

#include "data/group_pairs.hpp"
#include "data/model_data.hpp"

namespace fairness_api {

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
    // What each group's weights are multiplied by as they are read: a power
    // of two that brings the largest to about 1 (data/unit_scale.hpp).
    double reference_scale = 1.0;
    double protected_scale = 1.0;
};

// Whether a pair's groups are counted (a category or a range pair whose two
// groups share no row) rather than weighed. Two categories that Python holds
// equal (1 and 1.0) are one code, whose rows are in both groups.
inline bool counted(const pair_members &pair) {
    if (pair.kind == pair_kind::categorical)
        return pair.reference_code != pair.protected_code || pair.reference_code == -2;
    return pair.kind == pair_kind::numerical;
}

// Reads (on first use) the columns the pairs need; needs the interpreter.
std::vector<pair_members> members_of(const model_data &model, const std::vector<group_pair> &pairs);

}  // namespace fairness_api
