// Fairness metrics and performance scores over contiguous arrays: one pass
// per group, then a few divisions; every empty group or zero denominator
// becomes "not defined" with its reason.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>

#include "metric_sums.hpp"

namespace fairness_api {

namespace {

void require_lengths(std::size_t rows, std::size_t other, const char *what) {
    if (rows != other)
        throw py::value_error(std::string(what) + " has " + std::to_string(other) + " values, expected " +
                              std::to_string(rows));
}

std::size_t segment_of(std::span<const std::int32_t> segment, std::size_t row, std::size_t segments) {
    if (segment.empty()) return 0;
    const std::int32_t s = segment[row];
    return (s < 0 || static_cast<std::size_t>(s) >= segments) ? segments : static_cast<std::size_t>(s);
}

metric_value undefined(std::string reason) { return {std::nullopt, std::move(reason)}; }

// Mean difference of the two groups in units of the spread over all rows, x100.
metric_value standardized_difference(double reference_sum, double protected_sum, const group_sums &reference,
                                     const group_sums &protected_group, const spread &all, const char *what) {
    // A NaN or infinite value anywhere in the rows makes the spread NaN or infinite.
    if (std::isnan(all.sd) || std::isinf(all.sd))
        return undefined(std::string("the ") + what + " include missing or infinite values");
    if (all.count < 2 || !(all.sd > 0))
        return undefined(std::string("the ") + what + " do not vary (standard deviation 0)");
    const double difference = protected_sum / protected_group.weight - reference_sum / reference.weight;
    return {100.0 * difference / all.sd, ""};
}

}  // namespace

metric_kind metric_from_name(const std::string &name) {
    if (name == "AIR") return metric_kind::air;
    if (name == "Precision" || name == "Precision Ratio") return metric_kind::precision;
    if (name == "Recall" || name == "Recall Ratio") return metric_kind::recall;
    if (name == "SMD") return metric_kind::smd;
    if (name == "Odds Ratio") return metric_kind::odds_ratio;
    if (name == "RSMD") return metric_kind::rsmd;
    throw py::value_error("unknown fairness metric '" + name +
                          "': use AIR, Precision, Recall, SMD, Odds Ratio or RSMD");
}

std::string metric_display_name(metric_kind metric) {
    switch (metric) {
        case metric_kind::air: return "AIR";
        case metric_kind::precision: return "Precision Ratio";
        case metric_kind::recall: return "Recall Ratio";
        case metric_kind::smd: return "SMD";
        case metric_kind::odds_ratio: return "Odds Ratio";
        case metric_kind::rsmd: return "RSMD";
    }
    return "";
}

bool passes(metric_kind metric, double value, double metric_threshold, const favourable_setting &fav) {
    if (metric == metric_kind::smd || metric == metric_kind::rsmd)
        return fav.favorable_class == 1 ? value >= -metric_threshold : value <= metric_threshold;
    return value >= metric_threshold;
}

std::vector<group_sums> accumulate(std::span<const double> prediction, std::span<const double> outcome,
                                   std::span<const double> weight, std::span<const std::int32_t> segment,
                                   std::size_t segments, bool regressor, const favourable_setting &fav) {
    const std::size_t rows = prediction.size();
    require_lengths(rows, outcome.size(), "the target");
    require_lengths(rows, weight.size(), "the group weights");
    if (!segment.empty()) require_lengths(rows, segment.size(), "the segments");
    // One spare slot collects rows outside every segment.
    std::vector<group_sums> sums(segments + 1);
    for (std::size_t row = 0; row < rows; ++row) {
        const double w = weight[row];
        if (w == 0) continue;
        group_sums &s = sums[segment_of(segment, row, segments)];
        const double p = prediction[row];
        const bool fav_pred = favourable_prediction(p, fav);
        const bool fav_out = favourable_outcome(outcome[row], regressor, fav);
        s.weight += w;
        s.fav_pred += fav_pred ? w : 0.0;
        s.fav_out += fav_out ? w : 0.0;
        s.fav_both += (fav_pred && fav_out) ? w : 0.0;
        s.pred += w * p;
        s.residual += w * (p - outcome[row]);
    }
    sums.pop_back();
    return sums;
}

std::vector<spread> spreads(std::span<const double> prediction, std::span<const double> outcome,
                            std::span<const std::int32_t> segment, std::size_t segments, bool residuals) {
    const std::size_t rows = prediction.size();
    require_lengths(rows, outcome.size(), "the target");
    if (!segment.empty()) require_lengths(rows, segment.size(), "the segments");
    auto value = [&](std::size_t row) { return residuals ? prediction[row] - outcome[row] : prediction[row]; };
    std::vector<spread> result(segments + 1);
    for (std::size_t row = 0; row < rows; ++row) {
        spread &s = result[segment_of(segment, row, segments)];
        s.count += 1;
        s.mean += value(row);
    }
    for (spread &s : result)
        if (s.count > 0) s.mean /= s.count;
    // Second pass on the deviations: steadier than sums of squares.
    for (std::size_t row = 0; row < rows; ++row) {
        spread &s = result[segment_of(segment, row, segments)];
        const double d = value(row) - s.mean;
        s.sd += d * d;
    }
    for (spread &s : result) s.sd = s.count > 1 ? std::sqrt(s.sd / (s.count - 1)) : 0.0;
    result.pop_back();
    return result;
}

metric_value metric_from_sums(metric_kind metric, const group_sums &reference, const group_sums &protected_group,
                              const spread &predictions, const spread &residuals) {
    if (!(reference.weight > 0)) return undefined("the reference group is empty");
    if (!(protected_group.weight > 0)) return undefined("the protected group is empty");
    switch (metric) {
        case metric_kind::air: {
            const double ref_rate = reference.fav_pred / reference.weight;
            if (ref_rate == 0) return undefined("no favourable predictions in the reference group");
            return {(protected_group.fav_pred / protected_group.weight) / ref_rate, ""};
        }
        case metric_kind::odds_ratio: {
            const double ref_rate = reference.fav_pred / reference.weight;
            const double pro_rate = protected_group.fav_pred / protected_group.weight;
            if (ref_rate == 0) return undefined("no favourable predictions in the reference group");
            if (ref_rate >= 1) return undefined("every prediction in the reference group is favourable");
            if (pro_rate >= 1) return undefined("every prediction in the protected group is favourable");
            return {(pro_rate / (1 - pro_rate)) / (ref_rate / (1 - ref_rate)), ""};
        }
        case metric_kind::precision: {
            if (reference.fav_pred == 0) return undefined("no favourable predictions in the reference group");
            if (protected_group.fav_pred == 0) return undefined("no favourable predictions in the protected group");
            const double ref = reference.fav_both / reference.fav_pred;
            if (ref == 0) return undefined("the reference group's precision is 0");
            return {(protected_group.fav_both / protected_group.fav_pred) / ref, ""};
        }
        case metric_kind::recall: {
            if (reference.fav_out == 0) return undefined("no favourable outcomes in the reference group");
            if (protected_group.fav_out == 0) return undefined("no favourable outcomes in the protected group");
            const double ref = reference.fav_both / reference.fav_out;
            if (ref == 0) return undefined("the reference group's recall is 0");
            return {(protected_group.fav_both / protected_group.fav_out) / ref, ""};
        }
        case metric_kind::smd:
            return standardized_difference(reference.pred, protected_group.pred, reference, protected_group,
                                           predictions, "predictions");
        case metric_kind::rsmd:
            return standardized_difference(reference.residual, protected_group.residual, reference,
                                           protected_group, residuals, "residuals");
    }
    return undefined("unknown metric");
}

metric_value fairness_metric(metric_kind metric, const model_data &model, std::span<const double> prediction,
                             const pair_weights &weights, const favourable_setting &fav) {
    const std::span<const std::int32_t> whole;
    const group_sums ref = accumulate(prediction, model.outcome, weights.reference, whole, 1, model.regressor, fav)[0];
    const group_sums pro =
        accumulate(prediction, model.outcome, weights.protected_group, whole, 1, model.regressor, fav)[0];
    spread predictions, residuals;
    if (metric == metric_kind::smd) predictions = spreads(prediction, model.outcome, whole, 1, false)[0];
    if (metric == metric_kind::rsmd) residuals = spreads(prediction, model.outcome, whole, 1, true)[0];
    return metric_from_sums(metric, ref, pro, predictions, residuals);
}

// ---------------------------------------------------------------------------
// Performance scores.

namespace {

struct confusion {
    double tp = 0, fp = 0, tn = 0, fn = 0;
};

confusion count(std::span<const double> prediction, std::span<const double> outcome, double threshold) {
    confusion c;
    for (std::size_t row = 0; row < prediction.size(); ++row) {
        const bool predicted = prediction[row] >= threshold;
        const bool actual = outcome[row] == 1.0;
        (predicted ? (actual ? c.tp : c.fp) : (actual ? c.fn : c.tn)) += 1;
    }
    return c;
}

double ratio(double numerator, double denominator) {
    return denominator > 0 ? numerator / denominator : std::nan("");
}

// Area under the ROC curve from one sort: the Mann-Whitney statistic with
// tied scores sharing their average rank.
double roc_auc(std::span<const double> prediction, std::span<const double> outcome) {
    // A missing score has no rank; NaN would also break the sort's ordering
    // and the tie scan below (NaN never equals itself).
    for (double p : prediction)
        if (std::isnan(p)) return std::nan("");
    const std::size_t n = prediction.size();
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return prediction[a] < prediction[b]; });
    double positives = 0, rank_sum = 0;
    for (std::size_t i = 0; i < n;) {
        std::size_t j = i;
        while (j < n && prediction[order[j]] == prediction[order[i]]) ++j;
        const double average_rank = (static_cast<double>(i + 1) + static_cast<double>(j)) / 2.0;
        for (std::size_t k = i; k < j; ++k)
            if (outcome[order[k]] == 1.0) {
                positives += 1;
                rank_sum += average_rank;
            }
        i = j;
    }
    const double negatives = static_cast<double>(n) - positives;
    if (positives == 0 || negatives == 0) return std::nan("");
    return (rank_sum - positives * (positives + 1) / 2.0) / (positives * negatives);
}

}  // namespace

std::string scorer_name(const model_data &model, const std::string &performance_metric) {
    if (performance_metric == "ACC") return "accuracy";
    if (performance_metric == "F1") return "f1";
    if (py::hasattr(model.scoring, "get")) {
        py::object found = model.scoring.attr("get")(performance_metric);
        if (!found.is_none()) return py::str(found).cast<std::string>();
    }
    return performance_metric;
}

double performance_score(const model_data &model, std::span<const double> prediction, const std::string &metric,
                         double threshold) {
    require_lengths(model.rows(), prediction.size(), "the predictions");
    const std::string scorer = scorer_name(model, metric);
    const std::span<const double> outcome(model.outcome);
    const double n = static_cast<double>(prediction.size());

    const bool classification_score = scorer == "accuracy" || scorer == "f1" || scorer == "precision" ||
                                       scorer == "recall" || scorer == "balanced_accuracy" ||
                                       scorer == "roc_auc" || scorer == "neg_log_loss";
    if (classification_score && model.regressor)
        throw py::value_error("performance metric '" + metric + "' needs a classifier");
    if (scorer == "accuracy" || scorer == "f1" || scorer == "precision" || scorer == "recall" ||
        scorer == "balanced_accuracy") {
        const confusion c = count(prediction, outcome, threshold);
        if (scorer == "accuracy") return ratio(c.tp + c.tn, n);
        if (scorer == "precision") return ratio(c.tp, c.tp + c.fp);
        if (scorer == "recall") return ratio(c.tp, c.tp + c.fn);
        if (scorer == "f1") return ratio(2 * c.tp, 2 * c.tp + c.fp + c.fn);
        return (ratio(c.tp, c.tp + c.fn) + ratio(c.tn, c.tn + c.fp)) / 2;
    }
    if (scorer == "roc_auc") return roc_auc(prediction, outcome);
    if (scorer == "neg_log_loss") {
        const double eps = 2.220446049250313e-16;
        double loss = 0;
        for (std::size_t row = 0; row < prediction.size(); ++row) {
            const double p = std::clamp(prediction[row], eps, 1 - eps);
            loss -= outcome[row] == 1.0 ? std::log(p) : std::log(1 - p);
        }
        return -ratio(loss, n);
    }
    if (scorer == "neg_mean_squared_error" || scorer == "neg_root_mean_squared_error" || scorer == "r2" ||
        scorer == "neg_mean_absolute_error") {
        double squared = 0, absolute = 0, mean = 0;
        for (std::size_t row = 0; row < prediction.size(); ++row) {
            const double e = prediction[row] - outcome[row];
            squared += e * e;
            absolute += std::abs(e);
            mean += outcome[row];
        }
        if (scorer == "neg_mean_squared_error") return -ratio(squared, n);
        if (scorer == "neg_root_mean_squared_error") return -std::sqrt(ratio(squared, n));
        if (scorer == "neg_mean_absolute_error") return -ratio(absolute, n);
        mean = ratio(mean, n);
        double total = 0;
        for (double y : outcome) total += (y - mean) * (y - mean);
        return total > 0 ? 1 - squared / total : std::nan("");
    }
    throw py::value_error("unsupported performance metric '" + metric + "' (scorer '" + scorer + "')");
}

}  // namespace fairness_api
