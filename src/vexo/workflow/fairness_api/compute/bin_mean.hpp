// The mean that replaces the values of a bin (rebinning) or of a whole
// feature (feature removal).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>

namespace fairness_api {

// Values are summed as deviations from the first one, so that a value
// repeated on every row is exactly its own mean (a sum of 0.185s divided by
// their count is a few units in the last place off, which a threshold at
// 0.185 tells apart), and the mean is held within the smallest and largest
// value added. Finite values only.
class bin_mean {
public:
    void add(double v) {
        if (count_ == 0) start(v);
        deviations_ += v - first_;
        scaled_deviations_ += v * down - first_scaled_;
        count_ += 1;
        lowest_ = std::min(lowest_, v);
        highest_ = std::max(highest_, v);
    }

    // Adds the values that `keep` accepts, in order: the sums `add` makes of
    // them one by one, without a branch on each value (whether a value is
    // kept is a guess the processor often gets wrong). A value left out adds
    // exact zeros: its place is taken by the first value, whose deviation is
    // +0.0, and a sum of deviations is never -0.0.
    template <class Keep>
    void add_kept(std::span<const double> values, Keep keep) {
        std::size_t i = 0;
        if (count_ == 0) {
            while (i < values.size() && !keep(values[i])) ++i;
            if (i == values.size()) return;
            start(values[i]);
        }
        for (; i < values.size(); ++i) {
            const bool kept = keep(values[i]);
            const double v = kept ? values[i] : first_;
            deviations_ += v - first_;
            scaled_deviations_ += v * down - first_scaled_;
            count_ += kept ? 1.0 : 0.0;
            lowest_ = std::min(lowest_, v);
            highest_ = std::max(highest_, v);
        }
    }

    double count() const { return count_; }

    // NaN without a value.
    double mean() const {
        if (count_ == 0) return std::nan("");
        double mean = first_ + deviations_ / count_;
        // Values near the largest double have deviations, or a sum of
        // deviations, beyond it. The same sums over the values times 2^-64
        // stay within it for any count of rows; there only values below
        // about 2^-1010 lose digits, which beside a sum that large do not
        // show.
        if (!std::isfinite(mean)) mean = (first_scaled_ + scaled_deviations_ / count_) * up;
        return std::clamp(mean, lowest_, highest_);
    }

private:
    void start(double v) {
        first_ = lowest_ = highest_ = v;
        first_scaled_ = v * down;
    }

    static constexpr double down = 0x1p-64, up = 0x1p64;

    double first_ = 0, deviations_ = 0, count_ = 0, lowest_ = 0, highest_ = 0;
    double first_scaled_ = 0, scaled_deviations_ = 0;
};

}  // namespace fairness_api
