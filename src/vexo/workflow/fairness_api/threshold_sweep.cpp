// The threshold grid's arithmetic over contiguous arrays: one counting pass
// that places every row between two grid thresholds, then cumulative sums over
// the grid give each threshold's counts.
#include <cmath>
#include <limits>
#include <stdexcept>

#include "metric_sums.hpp"
#include "thresholds.hpp"

namespace fairness_api {

even_grid make_even_grid(double low, double high, std::size_t intervals) {
    if (!std::isfinite(low) || !std::isfinite(high) || low > high)
        throw std::invalid_argument("the predictions must span a finite range to build a threshold grid");
    if (intervals == 0) throw std::invalid_argument("the grid size must be at least 1");
    if (intervals > std::numeric_limits<std::uint32_t>::max() - 2)
        throw std::invalid_argument("the grid size is too large");
    if (high == low) return {low, high, 0.0, 1};
    return {low, high, (high - low) / static_cast<double>(intervals), intervals + 1};
}

std::vector<std::uint32_t> count_thresholds_below(std::span<const double> prediction, const even_grid &grid) {
    std::vector<std::uint32_t> below(prediction.size());
    if (grid.size == 0) return below;
    const double first = grid.at(0);
    const std::size_t last = grid.size - 1;
    for (std::size_t i = 0; i < prediction.size(); ++i) {
        const double p = prediction[i];
        if (std::isnan(p)) {
            below[i] = no_prediction;
            continue;
        }
        if (!(p >= first)) {
            below[i] = 0;
            continue;
        }
        std::size_t k = last;
        if (grid.step > 0.0) {
            const double estimate = (p - first) / grid.step;
            if (estimate < static_cast<double>(last)) k = static_cast<std::size_t>(estimate);
            // The estimate can be one off from rounding: settle it against
            // the thresholds exactly as `at` reports them.
            while (k > 0 && grid.at(k) > p) --k;
            while (k < last && grid.at(k + 1) <= p) ++k;
        }
        below[i] = static_cast<std::uint32_t>(k + 1);
    }
    return below;
}

namespace {

void check_sizes(std::size_t rows, std::size_t other, const char *what) {
    if (rows != other)
        throw std::invalid_argument(std::string("threshold sweep: ") + what + " has " + std::to_string(other) +
                                    " entries for " + std::to_string(rows) + " rows");
}

std::uint32_t checked_bucket(std::uint32_t b, const even_grid &grid) {
    if (b > grid.size) throw std::invalid_argument("threshold sweep: a row lies outside the grid");
    return b;
}

// Rows without a prediction go to an extra last bucket that no threshold
// counts as at or above (nor, for class 0, as below).
std::uint32_t bucket_of(std::uint32_t b, const even_grid &grid) {
    return b == no_prediction ? static_cast<std::uint32_t>(grid.size + 1) : checked_bucket(b, grid);
}

}  // namespace

std::vector<threshold_confusion> sweep_confusion(std::span<const std::uint32_t> below, std::span<const double> outcome,
                                       const even_grid &grid) {
    check_sizes(below.size(), outcome.size(), "the outcome");
    const std::size_t buckets = grid.size + 2;
    std::vector<double> rows(buckets, 0.0), positives(buckets, 0.0);
    for (std::size_t i = 0; i < below.size(); ++i) {
        const std::uint32_t b = bucket_of(below[i], grid);
        rows[b] += 1.0;
        positives[b] += outcome[i] == 1.0 ? 1.0 : 0.0;
    }
    double all_positive = 0.0;
    for (double v : positives) all_positive += v;
    const double all_negative = static_cast<double>(below.size()) - all_positive;

    // Rows whose bucket exceeds k are at or above threshold k.
    std::vector<threshold_confusion> out(grid.size);
    double above_rows = 0.0, above_positive = 0.0;
    for (std::size_t k = grid.size; k-- > 0;) {
        above_rows += rows[k + 1];
        above_positive += positives[k + 1];
        threshold_confusion &c = out[k];
        c.true_positive = above_positive;
        c.false_positive = above_rows - above_positive;
        c.false_negative = all_positive - above_positive;
        c.true_negative = all_negative - c.false_positive;
    }
    return out;
}

namespace {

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

}  // namespace

pair_tallies sweep_pair(std::span<const std::uint32_t> below, std::span<const double> outcome,
                        std::span<const double> reference_weights, std::span<const double> protected_weights,
                        const favourable_setting &fav, const even_grid &grid) {
    check_sizes(below.size(), outcome.size(), "the outcome");
    check_sizes(below.size(), reference_weights.size(), "the reference group's weights");
    check_sizes(below.size(), protected_weights.size(), "the protected group's weights");
    const std::size_t buckets = grid.size + 2;
    std::vector<double> reference(buckets, 0.0), reference_favourable(buckets, 0.0);
    std::vector<double> protected_group(buckets, 0.0), protected_favourable(buckets, 0.0);
    // Both groups in one pass over the rows.
    for (std::size_t i = 0; i < below.size(); ++i) {
        const std::uint32_t b = bucket_of(below[i], grid);
        const bool favourable = favourable_outcome(outcome[i], false, fav);
        const double r = reference_weights[i], p = protected_weights[i];
        reference[b] += r;
        reference_favourable[b] += favourable ? r : 0.0;
        protected_group[b] += p;
        protected_favourable[b] += favourable ? p : 0.0;
    }
    return {cumulate(reference, reference_favourable, fav, grid),
            cumulate(protected_group, protected_favourable, fav, grid)};
}

metric_value metric_from_tallies(metric_kind metric, const group_tally &reference,
                                 const group_tally &protected_group) {
    if (metric != metric_kind::air && metric != metric_kind::precision && metric != metric_kind::recall &&
        metric != metric_kind::odds_ratio)
        throw py::value_error("the threshold grid evaluates AIR, Precision, Recall and Odds Ratio, not " +
                              metric_display_name(metric));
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

bool depends_on_threshold(const std::string &scorer) {
    return scorer == "accuracy" || scorer == "f1" || scorer == "precision" || scorer == "recall" ||
           scorer == "balanced_accuracy";
}

metric_value score_from_confusion(const std::string &scorer, const threshold_confusion &c) {
    const double tp = c.true_positive, fp = c.false_positive, tn = c.true_negative, fn = c.false_negative;
    auto not_defined = [](const char *reason) { return metric_value{std::nullopt, reason}; };
    auto fraction = [&](double num, double den, const char *reason) -> metric_value {
        if (den <= 0.0) return not_defined(reason);
        return {num / den, {}};
    };
    if (scorer == "accuracy") return fraction(tp + tn, tp + fp + tn + fn, "no rows");
    if (scorer == "f1")
        return fraction(2.0 * tp, 2.0 * tp + fp + fn, "no positive outcome and no positive prediction");
    if (scorer == "precision") return fraction(tp, tp + fp, "no positive prediction");
    if (scorer == "recall") return fraction(tp, tp + fn, "no positive outcome");
    if (scorer == "balanced_accuracy") {
        if (tp + fn <= 0.0 || tn + fp <= 0.0) return not_defined("only one class in the outcome");
        return {(tp / (tp + fn) + tn / (tn + fp)) / 2.0, {}};
    }
    throw std::invalid_argument("not a threshold-dependent score: " + scorer);
}

}  // namespace fairness_api
