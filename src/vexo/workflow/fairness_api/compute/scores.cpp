// Performance scores: from confusion counts for the scores that depend on
// the threshold, from the predictions themselves for the others.
#include "compute/scores.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compute/row_sums.hpp"
#include "compute/scored_rows.hpp"

namespace fairness_api {

namespace {

double ratio(double numerator, double denominator) {
    return denominator > 0 ? numerator / denominator : std::nan("");
}

bool all_finite(std::span<const double> prediction) {
    return std::all_of(prediction.begin(), prediction.end(), [](double p) { return std::isfinite(p); });
}

// Area under the ROC curve from one sort: the Mann-Whitney statistic with
// tied scores sharing their average rank.
double roc_auc(std::span<const double> prediction, std::span<const double> outcome) {
    // A missing score has no rank; NaN would also break the sort's ordering
    // and the tie scan below (NaN never equals itself).
    if (!all_finite(prediction)) return std::nan("");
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

// Average precision as scikit-learn sums it: over the distinct scores from
// the highest down, the precision at each times the recall it adds.
double average_precision(std::span<const double> prediction, std::span<const double> outcome) {
    if (!all_finite(prediction)) return std::nan("");
    const std::size_t n = prediction.size();
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return prediction[a] > prediction[b]; });
    double positives = 0;
    for (double y : outcome) positives += y == 1.0 ? 1.0 : 0.0;
    if (positives == 0) return std::nan("");
    double true_positive = 0, seen = 0, recalled = 0, sum = 0;
    for (std::size_t i = 0; i < n;) {
        std::size_t j = i;
        for (; j < n && prediction[order[j]] == prediction[order[i]]; ++j)
            if (outcome[order[j]] == 1.0) true_positive += 1;
        seen += static_cast<double>(j - i);
        const double recall = true_positive / positives;
        sum += (recall - recalled) * (true_positive / seen);
        recalled = recall;
        i = j;
    }
    return sum;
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

double brier_score(std::span<const double> prediction, std::span<const double> outcome) {
    double squared = 0;
    for (std::size_t row = 0; row < prediction.size(); ++row) {
        const double e = prediction[row] - outcome[row];
        squared += e * e;
    }
    return ratio(squared, static_cast<double>(prediction.size()));
}

// The middle of the absolute errors (the mean of the two middle ones for an
// even count, as NumPy's median).
double median_absolute_error(std::span<const double> prediction, std::span<const double> outcome) {
    // NaN would break the selection's ordering.
    if (prediction.empty() || !all_finite(prediction)) return std::nan("");
    std::vector<double> errors(prediction.size());
    for (std::size_t row = 0; row < prediction.size(); ++row) errors[row] = std::abs(prediction[row] - outcome[row]);
    const std::size_t middle = errors.size() / 2;
    std::nth_element(errors.begin(), errors.begin() + static_cast<std::ptrdiff_t>(middle), errors.end());
    const double upper = errors[middle];
    if (errors.size() % 2 == 1) return upper;
    const double lower = *std::max_element(errors.begin(), errors.begin() + static_cast<std::ptrdiff_t>(middle));
    return (lower + upper) / 2.0;
}

double max_error(std::span<const double> prediction, std::span<const double> outcome) {
    if (prediction.empty() || !all_finite(prediction)) return std::nan("");
    double largest = 0;
    for (std::size_t row = 0; row < prediction.size(); ++row)
        largest = std::max(largest, std::abs(prediction[row] - outcome[row]));
    return largest;
}

// The scores of a regression made of sums over the errors.
double regression_score(std::string_view scorer, std::span<const double> prediction, std::span<const double> outcome) {
    // scikit-learn's floor for a target of 0 in the percentage error.
    const double eps = 2.220446049250313e-16;
    const double n = static_cast<double>(prediction.size());
    double squared = 0, absolute = 0, percentage = 0, error_mean = 0, mean = 0;
    for (std::size_t row = 0; row < prediction.size(); ++row) {
        const double e = prediction[row] - outcome[row];
        squared += e * e;
        absolute += std::abs(e);
        percentage += std::abs(e) / std::max(std::abs(outcome[row]), eps);
        error_mean += e;
        mean += outcome[row];
    }
    if (scorer == "neg_mean_squared_error") return ratio(squared, n);
    if (scorer == "neg_root_mean_squared_error") return std::sqrt(ratio(squared, n));
    if (scorer == "neg_mean_absolute_error") return ratio(absolute, n);
    if (scorer == "neg_mean_absolute_percentage_error") return ratio(percentage, n);
    mean = ratio(mean, n);
    error_mean = ratio(error_mean, n);
    // Spreads about the means in a second pass, free of the cancellation of
    // a difference of sums.
    double total = 0, error_spread = 0;
    for (std::size_t row = 0; row < prediction.size(); ++row) {
        total += (outcome[row] - mean) * (outcome[row] - mean);
        const double e = prediction[row] - outcome[row] - error_mean;
        error_spread += e * e;
    }
    if (!(total > 0)) return std::nan("");
    if (scorer == "r2") return 1 - squared / total;
    return 1 - error_spread / total;  // explained_variance
}

// Precision, recall, F1 or Jaccard index of one class from its own counts;
// nothing where the denominator is 0.
std::optional<double> class_score(std::string_view family, double tp, double fp, double fn) {
    double den = 0;
    double num = tp;
    if (family == "precision") den = tp + fp;
    if (family == "recall") den = tp + fn;
    if (family == "f1") num = 2 * tp, den = 2 * tp + fp + fn;
    if (family == "jaccard") den = tp + fp + fn;
    if (den <= 0) return std::nullopt;
    return num / den;
}

// The "_micro", "_macro" and "_weighted" forms over the two classes, each
// class taken in turn as the positive one. As in scikit-learn, a class that
// is neither in the outcome nor predicted takes no part.
metric_value averaged_score(std::string_view family, std::string_view average, const threshold_confusion &c) {
    struct class_counts {
        double tp, fp, fn;
        double support() const { return tp + fn; }
        bool present() const { return tp + fp + fn > 0; }
    };
    const class_counts classes[] = {{c.true_positive, c.false_positive, c.false_negative},
                                    {c.true_negative, c.false_negative, c.false_positive}};
    const metric_value not_defined{std::nullopt, "cannot be computed on these rows"};
    if (average == "micro") {
        double tp = 0, fp = 0, fn = 0;
        for (const class_counts &k : classes) tp += k.tp, fp += k.fp, fn += k.fn;
        const std::optional<double> score = class_score(family, tp, fp, fn);
        return score ? metric_value{score, {}} : not_defined;
    }
    double sum = 0, weight = 0;
    for (const class_counts &k : classes) {
        if (!k.present() || (average == "weighted" && k.support() == 0)) continue;
        const std::optional<double> score = class_score(family, k.tp, k.fp, k.fn);
        if (!score) return not_defined;
        const double w = average == "weighted" ? k.support() : 1.0;
        sum += w * *score;
        weight += w;
    }
    if (weight <= 0) return not_defined;
    return {sum / weight, {}};
}

// A threshold-dependent score from one pass over the rows.
double threshold_score(const model_data &model, std::span<const double> prediction, const performance_scorer &scorer,
                       double threshold) {
    favourable_setting at_threshold;
    at_threshold.threshold = threshold;
    row_totals totals;
    {
        py::gil_scoped_release unlocked;
        totals = sum_rows(rows_of(model, prediction), {}, nullptr, at_threshold, sums_needed::rates, true);
    }
    const metric_value score = score_from_confusion(scorer, totals.confusion);
    return score.defined() ? *score.value : std::nan("");
}

vexo::scored_model kind_of(const model_data &model) {
    return model.regressor ? vexo::scored_model::regressor : vexo::scored_model::classifier;
}

}  // namespace

metric_value score_from_confusion(const performance_scorer &scorer, const threshold_confusion &c) {
    const double tp = c.true_positive, fp = c.false_positive, tn = c.true_negative, fn = c.false_negative;
    auto not_defined = [](const char *reason) { return metric_value{std::nullopt, reason}; };
    auto fraction = [&](double num, double den, const char *reason) -> metric_value {
        if (den <= 0.0) return not_defined(reason);
        return {num / den, {}};
    };
    const std::string_view name = scorer.name;
    if (name == "accuracy") return fraction(tp + tn, tp + fp + tn + fn, "no rows");
    if (name == "f1") return fraction(2.0 * tp, 2.0 * tp + fp + fn, "no positive outcome and no positive prediction");
    if (name == "precision") return fraction(tp, tp + fp, "no positive prediction");
    if (name == "recall") return fraction(tp, tp + fn, "no positive outcome");
    if (name == "jaccard") return fraction(tp, tp + fp + fn, "no positive outcome and no positive prediction");
    if (name == "balanced_accuracy") {
        if (tp + fn <= 0.0 || tn + fp <= 0.0) return not_defined("only one class in the outcome");
        return {(tp / (tp + fn) + tn / (tn + fp)) / 2.0, {}};
    }
    if (name == "matthews_corrcoef") {
        const double spread = (tp + fp) * (tp + fn) * (tn + fp) * (tn + fn);
        if (spread <= 0.0) return not_defined("only one class in the outcome or in the predictions");
        return {(tp * tn - fp * fn) / std::sqrt(spread), {}};
    }
    // "f1_macro" and the like: the family, then how the classes are averaged.
    const std::size_t cut = name.rfind('_');
    if (cut != std::string_view::npos) return averaged_score(name.substr(0, cut), name.substr(cut + 1), c);
    throw py::value_error("not a threshold-dependent score: " + std::string(name));
}

const performance_scorer &scorer_for(const model_data &model, const std::string &performance_metric,
                                     metric_names names) {
    std::optional<std::string> fixed_name;
    if (performance_metric == "ACC") fixed_name = "accuracy";
    if (performance_metric == "F1") fixed_name = "f1";
    std::optional<std::string> from_scoring;
    if (py::hasattr(model.scoring, "get")) {
        py::object found = model.scoring.attr("get")(performance_metric);
        if (!found.is_none()) from_scoring = text(found);
    }
    const std::optional<std::string> &first = names == metric_names::thresholding_tab ? fixed_name : from_scoring;
    const std::optional<std::string> &second = names == metric_names::thresholding_tab ? from_scoring : fixed_name;
    const std::string scorer = first.value_or(second.value_or(performance_metric));
    const vexo::scored_model kind = kind_of(model);
    const performance_scorer *found = vexo::find_performance_scorer(scorer);
    if (found == nullptr)
        throw py::value_error("unknown performance metric '" + performance_metric + "': neither a key of the data set's "
                              "scoring nor a scorer the service computes; for a " + vexo::model_kind_name(kind) +
                              " it computes " + vexo::scorer_names(kind));
    if (found->model != kind)
        throw py::value_error("performance metric '" + performance_metric + "' (scorer '" + scorer + "') scores a " +
                              vexo::model_kind_name(found->model) + ", and this model is a " +
                              vexo::model_kind_name(kind));
    return *found;
}

double performance_score(const model_data &model, std::span<const double> prediction, const performance_scorer &scorer,
                         double threshold) {
    const scored_rows rows = rows_of(model, prediction);
    if (scorer.by_threshold) return threshold_score(model, prediction, scorer, threshold);
    // A missing or infinite prediction makes every score of the predictions
    // themselves not defined, as scikit-learn refuses to score such input
    // (a log loss would clip an infinity to a number, a median pass it over).
    if (!all_finite(rows.prediction)) return std::nan("");
    const std::string_view name = scorer.name;
    if (name == "roc_auc") return roc_auc(rows.prediction, rows.outcome);
    if (name == "average_precision") return average_precision(rows.prediction, rows.outcome);
    if (name == "neg_log_loss") return log_loss(rows.prediction, rows.outcome);
    if (name == "neg_brier_score") return brier_score(rows.prediction, rows.outcome);
    if (name == "neg_median_absolute_error") return median_absolute_error(rows.prediction, rows.outcome);
    if (name == "neg_max_error" || name == "max_error") return max_error(rows.prediction, rows.outcome);
    return regression_score(name, rows.prediction, rows.outcome);
}

metric_value score_value(double score) {
    if (!std::isfinite(score)) return {std::nullopt, "cannot be computed on these rows"};
    return {score, {}};
}

}  // namespace fairness_api
