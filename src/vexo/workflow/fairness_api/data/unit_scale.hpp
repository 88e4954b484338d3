// Exact rescaling by a power of two. Every metric is a ratio of sums within
// one group, or a difference of means over a standard deviation of the same
// values, so neither changes when a group's weights or the values are
// multiplied by one factor. A power of two is exact, and brought to about 1
// neither products nor sums of squares overflow (values near 1e308) or
// vanish (subnormal values and weights).
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

namespace fairness_api {

// The power of two that brings `largest`, a finite magnitude, to [0.5, 1):
// 1 for 0. Held to the normal doubles (2^-1022 .. 2^1023), so that it is
// itself a plain factor; the largest value then lands within [2^-52, 4),
// which is room enough either way.
inline double unit_scale(double largest) {
    if (!(largest > 0) || !(largest <= std::numeric_limits<double>::max())) return 1.0;
    int exponent = 0;
    std::frexp(largest, &exponent);
    return std::ldexp(1.0, std::clamp(-exponent, -1022, 1023));
}

// |v| for a finite v, else 0 (NaN too): what the largest magnitude of a
// column is taken over, without a branch.
inline double finite_magnitude(double v) {
    const double magnitude = std::abs(v);
    return magnitude <= std::numeric_limits<double>::max() ? magnitude : 0.0;
}

}  // namespace fairness_api
