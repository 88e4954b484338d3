// Carries, merges and the one division of the exact mean.
#include "compute/bin_mean.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace fairness_api {

namespace {

constexpr std::uint64_t low_32 = 0xffffffffu;

// Bit `k` of a number held in 32-bit digits, lowest first; 0 beyond them.
std::uint64_t bit_of(std::span<const std::uint32_t> digits, std::ptrdiff_t k) {
    if (k < 0 || static_cast<std::size_t>(k) >= 32 * digits.size()) return 0;
    return (digits[static_cast<std::size_t>(k) / 32] >> (k % 32)) & 1u;
}

// One digit of a long division by n: (remainder * 2^32 + digit) / n, the
// remainder below n kept.
std::uint32_t divide_digit(std::uint64_t &remainder, std::uint32_t digit, std::uint64_t n) {
    if (n <= low_32) {
        const std::uint64_t dividend = (remainder << 32) | digit;
        remainder = dividend % n;
        return static_cast<std::uint32_t>(dividend / n);
    }
    std::uint32_t quotient = 0;
    for (int bit = 31; bit >= 0; --bit) {
        const bool beyond = (remainder >> 63) != 0;  // doubled, it passes 2^64 and so n
        remainder = (remainder << 1) | ((digit >> bit) & 1u);
        const bool fits = beyond || remainder >= n;
        remainder -= fits ? n : 0;
        quotient |= static_cast<std::uint32_t>(fits) << bit;
    }
    return quotient;
}

}  // namespace

void bin_mean::carry() {
    for (std::size_t half = 0; half < 2; ++half) {
        std::uint64_t *digit = sums_.data() + half * digits;
        for (std::size_t k = 0; k + 1 < digits; ++k) {
            digit[k + 1] += digit[k] >> 32;
            digit[k] &= low_32;
        }
    }
    since_carry_ = 0;
}

void bin_mean::merge(bin_mean other) {
    other.carry();
    carry();
    for (std::size_t k = 0; k < sums_.size(); ++k) sums_[k] += other.sums_[k];
    count_ += other.count_;
    since_carry_ = 2;  // each digit now as after two additions at most
}

double bin_mean::mean() const {
    if (count_ == 0) return std::nan("");
    bin_mean whole = *this;
    whole.carry();
    const std::uint64_t *positive = whole.sums_.data(), *negative = positive + digits;
    std::size_t top = digits;
    while (top > 0 && positive[top - 1] == negative[top - 1]) --top;
    if (top == 0) return 0.0;
    const bool below_zero = negative[top - 1] > positive[top - 1];
    const std::uint64_t *larger = below_zero ? negative : positive, *smaller = below_zero ? positive : negative;

    // |sum| * 2^64 in units of 2^-1074, so that the quotient holds the bits
    // below the smallest subnormal that round it.
    constexpr std::size_t fraction_digits = 2;
    std::array<std::uint32_t, digits + fraction_digits> dividend{};
    std::uint64_t borrow = 0;
    for (std::size_t k = 0; k < digits; ++k) {
        const std::uint64_t difference = larger[k] - smaller[k] - borrow;  // every digit below 2^32
        dividend[k + fraction_digits] = static_cast<std::uint32_t>(difference & low_32);
        borrow = (difference >> 63) & 1u;
    }

    std::array<std::uint32_t, digits + fraction_digits> quotient{};
    std::uint64_t remainder = 0;
    for (std::size_t k = dividend.size(); k-- > 0;)
        quotient[k] = divide_digit(remainder, dividend[k], static_cast<std::uint64_t>(count_));

    // The quotient is at least 1 (a nonzero sum is at least 2^-1074 and the
    // count below 2^64). Keep 53 bits below its leading one, or, for a
    // subnormal mean, the bits from 2^-1074 up; round to nearest, ties to even.
    std::ptrdiff_t leading = 0;
    for (std::size_t k = quotient.size(); k-- > 0;) {
        if (quotient[k] == 0) continue;
        leading = static_cast<std::ptrdiff_t>(32 * k) + 31 - std::countl_zero(quotient[k]);
        break;
    }
    constexpr std::ptrdiff_t unit = 32 * fraction_digits;  // the bit of 2^-1074
    const std::ptrdiff_t lowest = std::max(leading - 52, unit);
    std::uint64_t mantissa = 0;
    for (std::ptrdiff_t k = leading; k >= lowest; --k) mantissa = (mantissa << 1) | bit_of(quotient, k);
    bool sticky = remainder != 0;  // a bit below the rounding one
    for (std::ptrdiff_t k = 0; k < lowest - 1 && !sticky; ++k) sticky = bit_of(quotient, k) != 0;
    if (bit_of(quotient, lowest - 1) && (sticky || (mantissa & 1))) ++mantissa;
    const double magnitude = std::ldexp(static_cast<double>(mantissa), static_cast<int>(lowest - unit) - 1074);
    return below_zero ? -magnitude : magnitude;
}

}  // namespace fairness_api
