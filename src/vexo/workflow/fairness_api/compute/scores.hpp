// Performance scores of the model's predictions, as scikit-learn's scorers
// compute them, from one pass over the rows or from confusion counts.
#pragma once

#include <span>
#include <string>

#include "compute/metric_sums.hpp"
#include "compute/metrics.hpp"
#include "data/model_data.hpp"

namespace fairness_api {

// The scikit-learn scorer behind a performance-metric name. "ACC" and "F1",
// the fixed names of the threshold views, are accuracy and F1 whatever the
// data set's `scoring` says; any other key of `scoring` gives its scorer;
// anything else is taken as a scorer name itself.
std::string scorer_name(const model_data &model, const std::string &performance_metric);

// A performance score of the given predictions against the model's target.
// `metric` names its scorer as `scorer_name` reads it; the scorers known are
// "accuracy", "f1", "precision", "recall", "roc_auc", "balanced_accuracy",
// "neg_log_loss", "r2", "neg_mean_squared_error",
// "neg_root_mean_squared_error" and "neg_mean_absolute_error"; a "neg_"
// scorer's loss is given in its natural sign (an MSE, not its negation).
// Class predictions are Prediction >= threshold -> positive class.
// NaN when the score is not defined (e.g. precision without positive
// predictions, AUC with one class only). Raises ValueError for a metric it
// does not know.
double performance_score(const model_data &model, std::span<const double> prediction, const std::string &metric,
                         double threshold);

// A score as a result: NaN is "not defined" (it cannot be computed on these
// rows).
metric_value score_value(double score);

// Scores that depend on the threshold, from confusion counts: accuracy, f1,
// precision, recall, balanced_accuracy (scorer names). False for any other.
bool depends_on_threshold(const std::string &scorer);
metric_value score_from_confusion(const std::string &scorer, const threshold_confusion &counts);

}  // namespace fairness_api
