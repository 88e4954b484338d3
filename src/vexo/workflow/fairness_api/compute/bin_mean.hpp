// The mean that replaces the values of a bin (rebinning) or of a whole
// feature (feature removal).
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "compute/parallel.hpp"

namespace fairness_api {

// The mean of finite values, correctly rounded: their sum is kept exactly
// and divided by their count once. A value repeated on every row is exactly
// its own mean (a sum of 0.185s divided by their count is a few units in the
// last place off, which a threshold at 0.185 tells apart), values of both
// signs that cancel leave exactly what remains (1e300, -3e299, 3e299, -1e300
// have the mean 0, not a rounding error of 1e300), and no sum overflows. An
// exact sum does not depend on the order of the values, so parts summed on
// several threads merge into the same mean.
//
// A double is m * 2^(b - 1074) with an integer m < 2^53 and 0 <= b < 2046;
// the sum is kept in 32-bit digits of that scale, those of positive and of
// negative values apart, each digit in 64 bits so that additions carry only
// now and then.
class bin_mean {
public:
    // A finite value.
    void add(double v) {
        add_bits(std::bit_cast<std::uint64_t>(v));
        count_ += 1;
        if (++since_carry_ == carry_every) carry();
    }

    // Adds the values that `keep` accepts (finite ones only), without a
    // branch on each value (whether a value is kept is a guess the processor
    // often gets wrong): a value left out adds zero.
    template <class Keep>
    void add_kept(std::span<const double> values, Keep keep) {
        for (std::size_t i = 0; i < values.size();) {
            const std::size_t end = i + std::min(values.size() - i, carry_every - since_carry_);
            std::size_t kept_here = 0;
            for (; i < end; ++i) {
                const bool kept = keep(values[i]);
                add_bits(std::bit_cast<std::uint64_t>(values[i]) & (0 - static_cast<std::uint64_t>(kept)));
                kept_here += kept ? 1 : 0;
            }
            count_ += kept_here;
            carry();
        }
    }

    // Takes in the values `other` holds.
    void merge(bin_mean other);

    std::size_t count() const { return count_; }

    // NaN without a value.
    double mean() const;

private:
    static constexpr std::size_t digits = 68;  // 2^(32 * 68 - 1074) is beyond any sum of 2^64 doubles
    // Each addition adds below 2^33 to a digit.
    static constexpr std::size_t carry_every = std::size_t(1) << 30;

    void add_bits(std::uint64_t bits) {
        const std::uint64_t exponent = (bits >> 52) & 0x7ff;
        const std::uint64_t normal = exponent != 0 ? 1 : 0;  // a subnormal has no leading 1 and the scale of 2^-1022
        const std::uint64_t m = (bits & ((std::uint64_t(1) << 52) - 1)) | (normal << 52);
        const std::uint64_t b = exponent - normal;
        const std::uint64_t shift = b & 31;
        const std::uint64_t low = (m & 0xffffffffu) << shift, high = (m >> 32) << shift;
        std::uint64_t *digit = sums_.data() + (bits >> 63) * digits + (b >> 5);
        digit[0] += low & 0xffffffffu;
        digit[1] += (low >> 32) + (high & 0xffffffffu);
        digit[2] += high >> 32;
    }

    // Brings every digit but the top one of each sum below 2^32.
    void carry();

    std::array<std::uint64_t, 2 * digits> sums_{};  // positive values' digits, then negative values'
    std::size_t count_ = 0;
    std::size_t since_carry_ = 0;
};

// The values that `keep` accepts (finite ones only), summed in slices on the
// worker threads.
template <class Keep>
bin_mean kept_values(std::span<const double> values, Keep keep) {
    const row_slices slices = slice_rows(values.size());
    std::vector<bin_mean> part(slices.count);
    for_each_slice(slices.count, [&](std::size_t slice, std::size_t) {
        part[slice].add_kept(values.subspan(slices.begin(slice), slices.end(slice) - slices.begin(slice)), keep);
    });
    for (std::size_t slice = 1; slice < slices.count; ++slice) part[0].merge(part[slice]);
    return part[0];
}

}  // namespace fairness_api
