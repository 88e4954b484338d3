// The mean that replaces the values of a bin (rebinning) or of a whole
// feature (feature removal).
#pragma once

#include <algorithm>
#include <cmath>

namespace fairness_api {

// Values are summed as deviations from the first one, so that a value
// repeated on every row is exactly its own mean (a sum of 0.185s divided by
// their count is a few units in the last place off, which a threshold at
// 0.185 tells apart), and the mean is held within the smallest and largest
// value added. Finite values only.
class bin_mean {
public:
    void add(double v) {
        if (count_ == 0) first_ = lowest_ = highest_ = v;
        deviations_ += v - first_;
        sum_ += v;
        count_ += 1;
        lowest_ = std::min(lowest_, v);
        highest_ = std::max(highest_, v);
    }

    double count() const { return count_; }

    // NaN without a value.
    double mean() const {
        if (count_ == 0) return std::nan("");
        double mean = first_ + deviations_ / count_;
        // Values of both signs near the largest double have deviations
        // beyond it; their plain sum may still hold.
        if (!std::isfinite(mean)) mean = sum_ / count_;
        return std::clamp(mean, lowest_, highest_);
    }

private:
    double first_ = 0, deviations_ = 0, sum_ = 0, count_ = 0, lowest_ = 0, highest_ = 0;
};

}  // namespace fairness_api
