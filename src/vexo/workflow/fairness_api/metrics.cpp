// Fairness metrics and performance scores from the sums of the passes over
// the rows; every empty group or zero denominator becomes "not defined" with
// its reason.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>

#include "compute_core.hpp"
#include "metric_sums.hpp"

namespace fairness_api {

namespace {

// Throws ValueError naming both counts, e.g. 99 predictions for 100 rows gives "the predictions
// has 99 values, expected 100".
void require_lengths(std::size_t rows, std::size_t other, const char *what) {
    if (rows != other)
        throw py::value_error(std::string(what) + " has " + std::to_string(other) + " values, expected " +
                              std::to_string(rows));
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
    // Weighted group means, whose weights metric_from_sums has already found > 0. E.g. a protected
    // sum of 30 over weight 10 (mean 3) against a reference sum of 20 over weight 10 (mean 2),
    // with sd 0.5, gives 100 * 1 / 0.5 = 200.
    const double difference = protected_sum / protected_group.weight - reference_sum / reference.weight;
    return {100.0 * difference / all.sd, ""};
}

}  // namespace

// Names match exactly and case-sensitively; Precision and Recall each accept two spellings that
// map to one kind.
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

// Inverse of metric_from_name, always giving the Ratio spelling for precision and recall.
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

// SMD and RSMD are signed differences, so the passing side depends on the favourable class: with
// class 1 a value passes at or above -threshold (at threshold 20, -15 passes and -25 fails),
// otherwise at or below threshold. The ratio metrics pass at or above the threshold, e.g. an AIR
// of 0.8 passes at 0.8.
bool passes(metric_kind metric, double value, double metric_threshold, const favourable_setting &fav) {
    if (metric == metric_kind::smd || metric == metric_kind::rsmd)
        return fav.favorable_class == 1 ? value >= -metric_threshold : value <= metric_threshold;
    return value >= metric_threshold;
}

metric_value metric_from_sums(metric_kind metric, const group_sums &reference, const group_sums &protected_group,
                              const spread &predictions, const spread &residuals) {
    // Written as !(w > 0) so that a NaN weight is refused too; every branch below divides by these
    // weights.
    if (!(reference.weight > 0)) return undefined("the reference group is empty");
    if (!(protected_group.weight > 0)) return undefined("the protected group is empty");
    switch (metric) {
        case metric_kind::air: {
            // AIR is the protected favourable-prediction rate over the reference's, e.g. 30/100
            // against 40/100 gives 0.75.
            const double ref_rate = reference.fav_pred / reference.weight;
            if (ref_rate == 0) return undefined("no favourable predictions in the reference group");
            return {(protected_group.fav_pred / protected_group.weight) / ref_rate, ""};
        }
        case metric_kind::odds_ratio: {
            const double ref_rate = reference.fav_pred / reference.weight;
            const double pro_rate = protected_group.fav_pred / protected_group.weight;
            // Each of these three cases would divide by zero: a reference rate of 0 zeroes the
            // reference odds, and a rate of 1 in either group zeroes the denominator of that
            // group's odds. A protected rate of 0 is allowed and gives 0.
            if (ref_rate == 0) return undefined("no favourable predictions in the reference group");
            if (ref_rate >= 1) return undefined("every prediction in the reference group is favourable");
            if (pro_rate >= 1) return undefined("every prediction in the protected group is favourable");
            // E.g. a protected rate of 0.2 (odds 0.25) against a reference rate of 0.5 (odds 1)
            // gives 0.25.
            return {(pro_rate / (1 - pro_rate)) / (ref_rate / (1 - ref_rate)), ""};
        }
        case metric_kind::precision: {
            // Precision per group is fav_both / fav_pred, the share of favourable predictions
            // whose outcome is favourable too.
            if (reference.fav_pred == 0) return undefined("no favourable predictions in the reference group");
            if (protected_group.fav_pred == 0) return undefined("no favourable predictions in the protected group");
            const double ref = reference.fav_both / reference.fav_pred;
            if (ref == 0) return undefined("the reference group's precision is 0");
            return {(protected_group.fav_both / protected_group.fav_pred) / ref, ""};
        }
        case metric_kind::recall: {
            // Recall per group is fav_both / fav_out, the share of favourable outcomes that were
            // predicted favourable.
            if (reference.fav_out == 0) return undefined("no favourable outcomes in the reference group");
            if (protected_group.fav_out == 0) return undefined("no favourable outcomes in the protected group");
            const double ref = reference.fav_both / reference.fav_out;
            if (ref == 0) return undefined("the reference group's recall is 0");
            return {(protected_group.fav_both / protected_group.fav_out) / ref, ""};
        }
        case metric_kind::smd:
            // SMD compares weighted mean predictions in units of the prediction spread; RSMD below
            // does the same with prediction minus outcome.
            return standardized_difference(reference.pred, protected_group.pred, reference, protected_group,
                                           predictions, "predictions");
        case metric_kind::rsmd:
            return standardized_difference(reference.residual, protected_group.residual, reference,
                                           protected_group, residuals, "residuals");
    }
    return undefined("unknown metric");
}

// ---------------------------------------------------------------------------
// Performance scores.

namespace {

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
        // Rows order[i] to order[j-1] share one score, and their ranks i+1..j share the average;
        // e.g. a tie at sorted positions 2 and 3 (i = 2, j = 4) gives both rows rank 3.5.
        std::size_t j = i;
        while (j < n && prediction[order[j]] == prediction[order[i]]) ++j;
        const double average_rank = (static_cast<double>(i + 1) + static_cast<double>(j)) / 2.0;
        // Only an outcome of exactly 1.0 counts as positive; any other value counts as a negative.
        for (std::size_t k = i; k < j; ++k)
            if (outcome[order[k]] == 1.0) {
                positives += 1;
                rank_sum += average_rank;
            }
        i = j;
    }
    const double negatives = static_cast<double>(n) - positives;
    // With only one class present there are no (positive, negative) pairs to compare.
    if (positives == 0 || negatives == 0) return std::nan("");
    // Subtracting P(P+1)/2, the least possible rank sum, leaves the number of correctly ranked
    // (positive, negative) pairs, with ties counting half. E.g. scores 0.1 (negative) and 0.9
    // (positive) give (2 - 1) / (1 * 1) = 1.
    return (rank_sum - positives * (positives + 1) / 2.0) / (positives * negatives);
}

}  // namespace

bool depends_on_threshold(const std::string &scorer) {
    return scorer == "accuracy" || scorer == "f1" || scorer == "precision" || scorer == "recall" ||
           scorer == "balanced_accuracy";
}

metric_value score_from_confusion(const std::string &scorer, const threshold_confusion &c) {
    const double tp = c.true_positive, fp = c.false_positive, tn = c.true_negative, fn = c.false_negative;
    auto not_defined = [](const char *reason) { return metric_value{std::nullopt, reason}; };
    auto fraction = [&](double num, double den, const char *reason) -> metric_value {
        // A zero denominator, which only zero counts can give, becomes not defined with the
        // scorer's reason.
        if (den <= 0.0) return not_defined(reason);
        return {num / den, {}};
    };
    if (scorer == "accuracy") return fraction(tp + tn, tp + fp + tn + fn, "no rows");
    // F1 is written as 2tp / (2tp + fp + fn), which stays defined when precision or recall alone
    // is not.
    if (scorer == "f1") return fraction(2.0 * tp, 2.0 * tp + fp + fn, "no positive outcome and no positive prediction");
    if (scorer == "precision") return fraction(tp, tp + fp, "no positive prediction");
    if (scorer == "recall") return fraction(tp, tp + fn, "no positive outcome");
    if (scorer == "balanced_accuracy") {
        // Needs both classes in the outcome; the result is the mean of the recall on each class.
        if (tp + fn <= 0.0 || tn + fp <= 0.0) return not_defined("only one class in the outcome");
        return {(tp / (tp + fn) + tn / (tn + fp)) / 2.0, {}};
    }
    throw std::invalid_argument("not a threshold-dependent score: " + scorer);
}

// ACC and F1 map to fixed scorer names. Other names are looked up in model.scoring when it has a
// get method, and an unmatched name is used as it stands.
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

    // Scores that need class outcomes are refused for a regressor before any computation.
    const bool classification_score = scorer == "accuracy" || scorer == "f1" || scorer == "precision" ||
                                       scorer == "recall" || scorer == "balanced_accuracy" ||
                                       scorer == "roc_auc" || scorer == "neg_log_loss";
    if (classification_score && model.regressor)
        throw py::value_error("performance metric '" + metric + "' needs a classifier");
    if (depends_on_threshold(scorer)) {
        favourable_setting at_threshold;
        at_threshold.threshold = threshold;
        row_totals totals;
        {
            py::gil_scoped_release unlocked;
            // No group members are passed; with the final argument true, the pass fills the
            // confusion counts that are read next.
            totals = sum_rows(rows_of(model, prediction), {}, at_threshold, sums_needed::rates, true);
        }
        const metric_value score = score_from_confusion(scorer, totals.confusion);
        return score.defined() ? *score.value : std::nan("");
    }
    // A "neg_" scorer is a loss that scikit-learn negates so that higher is
    // better; the user reads the loss itself (an MSE is never negative).
    if (scorer == "roc_auc") return roc_auc(prediction, outcome);
    if (scorer == "neg_log_loss") {
        // The double's machine epsilon. Clamping keeps the log finite, so a prediction of 0 for a
        // positive row adds about 36 instead of infinity.
        const double eps = 2.220446049250313e-16;
        double loss = 0;
        for (std::size_t row = 0; row < prediction.size(); ++row) {
            const double p = std::clamp(prediction[row], eps, 1 - eps);
            // Any outcome other than 1.0 is scored as the negative class.
            loss -= outcome[row] == 1.0 ? std::log(p) : std::log(1 - p);
        }
        return ratio(loss, n);
    }
    if (scorer == "neg_mean_squared_error" || scorer == "neg_root_mean_squared_error" || scorer == "r2" ||
        scorer == "neg_mean_absolute_error") {
        double squared = 0, absolute = 0, mean = 0;
        // This one loop gathers what all four regression scores need; R2 then takes a second pass
        // over the outcome, once its mean is known.
        for (std::size_t row = 0; row < prediction.size(); ++row) {
            const double e = prediction[row] - outcome[row];
            squared += e * e;
            absolute += std::abs(e);
            mean += outcome[row];
        }
        if (scorer == "neg_mean_squared_error") return ratio(squared, n);
        if (scorer == "neg_root_mean_squared_error") return std::sqrt(ratio(squared, n));
        if (scorer == "neg_mean_absolute_error") return ratio(absolute, n);
        mean = ratio(mean, n);
        double total = 0;
        for (double y : outcome) total += (y - mean) * (y - mean);
        // R2 = 1 - SSE / SST; a constant outcome gives an SST of 0 and so NaN.
        return total > 0 ? 1 - squared / total : std::nan("");
    }
    // A scorer name with no computation here, e.g. a model.scoring entry outside the lists above,
    // is refused.
    throw py::value_error("unsupported performance metric '" + metric + "' (scorer '" + scorer + "')");
}

}  // namespace fairness_api
