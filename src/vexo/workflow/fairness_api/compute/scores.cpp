// Performance scores: from confusion counts for the scores that depend on
// the threshold, from the predictions themselves for the others.
#include "compute/scores.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "compute/row_sums.hpp"

namespace fairness_api {

namespace {

void require_lengths(std::size_t rows, std::size_t other, const char *what) {
    if (rows != other)
        throw py::value_error(std::string(what) + " has " + std::to_string(other) + " values, expected " +
                              std::to_string(rows));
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

// A threshold-dependent score from one pass over the rows.
double threshold_score(const model_data &model, std::span<const double> prediction, const std::string &scorer,
                       double threshold) {
    favourable_setting at_threshold;
    at_threshold.threshold = threshold;
    row_totals totals;
    {
        py::gil_scoped_release unlocked;
        totals = sum_rows(rows_of(model, prediction), {}, at_threshold, sums_needed::rates, true);
    }
    const metric_value score = score_from_confusion(scorer, totals.confusion);
    return score.defined() ? *score.value : std::nan("");
}

double log_loss(std::span<const double> prediction, std::span<const double> outcome) {
    const double eps = 2.220446049250313e-16;
    double loss = 0;
    for (std::size_t row = 0; row < prediction.size(); ++row) {
        const double p = std::clamp(prediction[row], eps, 1 - eps);
        loss -= outcome[row] == 1.0 ? std::log(p) : std::log(1 - p);
    }
    return ratio(loss, static_cast<double>(prediction.size()));
}

// r2 and the errors of a regression; nothing for any other scorer.
std::optional<double> regression_score(const std::string &scorer, std::span<const double> prediction,
                                       std::span<const double> outcome) {
    if (scorer != "neg_mean_squared_error" && scorer != "neg_root_mean_squared_error" && scorer != "r2" &&
        scorer != "neg_mean_absolute_error")
        return std::nullopt;
    const double n = static_cast<double>(prediction.size());
    double squared = 0, absolute = 0, mean = 0;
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
    return total > 0 ? 1 - squared / total : std::nan("");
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
        if (den <= 0.0) return not_defined(reason);
        return {num / den, {}};
    };
    if (scorer == "accuracy") return fraction(tp + tn, tp + fp + tn + fn, "no rows");
    if (scorer == "f1") return fraction(2.0 * tp, 2.0 * tp + fp + fn, "no positive outcome and no positive prediction");
    if (scorer == "precision") return fraction(tp, tp + fp, "no positive prediction");
    if (scorer == "recall") return fraction(tp, tp + fn, "no positive outcome");
    if (scorer == "balanced_accuracy") {
        if (tp + fn <= 0.0 || tn + fp <= 0.0) return not_defined("only one class in the outcome");
        return {(tp / (tp + fn) + tn / (tn + fp)) / 2.0, {}};
    }
    throw std::invalid_argument("not a threshold-dependent score: " + scorer);
}

std::string scorer_name(const model_data &model, const std::string &performance_metric) {
    if (performance_metric == "ACC") return "accuracy";
    if (performance_metric == "F1") return "f1";
    if (py::hasattr(model.scoring, "get")) {
        py::object found = model.scoring.attr("get")(performance_metric);
        if (!found.is_none()) return text(found);
    }
    return performance_metric;
}

double performance_score(const model_data &model, std::span<const double> prediction, const std::string &metric,
                         double threshold) {
    require_lengths(model.rows(), prediction.size(), "the predictions");
    const std::string scorer = scorer_name(model, metric);
    const std::span<const double> outcome(model.outcome);
    const bool classification_score = depends_on_threshold(scorer) || scorer == "roc_auc" || scorer == "neg_log_loss";
    if (classification_score && model.regressor)
        throw py::value_error("performance metric '" + metric + "' needs a classifier");
    if (depends_on_threshold(scorer)) return threshold_score(model, prediction, scorer, threshold);
    // A "neg_" scorer is a loss that scikit-learn negates so that higher is
    // better; the user reads the loss itself (an MSE is never negative).
    if (scorer == "roc_auc") return roc_auc(prediction, outcome);
    if (scorer == "neg_log_loss") return log_loss(prediction, outcome);
    if (const std::optional<double> score = regression_score(scorer, prediction, outcome)) return *score;
    throw py::value_error("unsupported performance metric '" + metric + "' (scorer '" + scorer + "')");
}

metric_value score_value(double score) {
    if (std::isnan(score)) return {std::nullopt, "cannot be computed on these rows"};
    return {score, {}};
}

}  // namespace fairness_api
