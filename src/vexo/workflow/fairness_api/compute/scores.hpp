// Performance scores of the model's predictions, as scikit-learn's scorers
// compute them, from one pass over the rows or from confusion counts.
#pragma once

#include <span>
#include <string>

#include "common/performance_scorers.hpp"
#include "compute/metric_sums.hpp"
#include "compute/metrics.hpp"
#include "data/model_data.hpp"

namespace fairness_api {

using vexo::performance_scorer;

// Where a performance-metric name was offered, which decides what it means.
enum class metric_names {
    thresholding_tab,  // the threshold grid and the chosen-threshold view
    data_set_scoring,  // feature removal and rebinning: the keys of `scoring`
};

// The one rule that turns a performance-metric name into a scorer:
// - on the threshold views, "ACC" and "F1", the Thresholding tab's own names,
//   are accuracy and F1;
// - otherwise a key of the data set's `scoring` is its scorer, on every view
//   ("ACC" and "F1" included, when the data set names them);
// - "ACC" and "F1" that the data set does not name are accuracy and F1 on
//   every view, as they always were;
// - any other name is taken as a scorer name itself.
// ValueError when the service computes no such scorer, or when the scorer is
// one of another kind of model (a classifier's accuracy for a regressor).
const performance_scorer &scorer_for(const model_data &model, const std::string &performance_metric,
                                     metric_names names);

// A performance score of the given predictions against the model's target,
// in its natural sign: a "neg_" scorer's loss and the max error are given as
// the loss itself (an MSE, not its negation). A threshold-dependent scorer
// takes Prediction >= threshold as the positive class. NaN when the score
// cannot be computed on these rows (e.g. AUC with one class only, or a
// missing or infinite prediction for a threshold-free score).
double performance_score(const model_data &model, std::span<const double> prediction, const performance_scorer &scorer,
                         double threshold);

// A score as a result: NaN or an infinity is "not defined" (it cannot be
// computed on these rows).
metric_value score_value(double score);

// A threshold-dependent score (`by_threshold`) from the confusion counts at
// one threshold.
metric_value score_from_confusion(const performance_scorer &scorer, const threshold_confusion &counts);

}  // namespace fairness_api
