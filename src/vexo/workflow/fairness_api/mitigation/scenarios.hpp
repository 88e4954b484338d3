// What feature removal and rebinning share: evaluating the model's
// predictions for a changed feature frame against the baseline, and the
// result table they both return.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "compute/combined_groups.hpp"
#include "compute/metrics.hpp"
#include "compute/scores.hpp"
#include "data/favourable.hpp"
#include "data/model_data.hpp"
#include "data/pair_members.hpp"
#include "services.hpp"

namespace fairness_api {

// The metrics asked for and the pairs' groups, fixed once per evaluation.
struct evaluation_setting {
    std::string performance_metric;  // as passed: a key of `scoring`, or "ACC"/"F1" on the threshold views
    const performance_scorer *scorer = nullptr;
    std::string fairness_metric;  // as passed: a service metric name
    metric_kind metric = metric_kind::air;
    favourable_setting fav;
    double metric_threshold = 0.8;
    std::vector<std::string> pair_names;
    std::vector<pair_members> members;
    std::shared_ptr<const combined_groups> combined;  // for metrics made of counts
};

// Checks the arguments (a group pair must exist) and reads the columns the
// pairs' groups need. The first form is that of feature removal and
// rebinning, whose performance metric is a key of the data set's `scoring`;
// the second evaluates under a scorer already read.
evaluation_setting make_evaluation_setting(const fairness_service &service, const std::string &performance_metric,
                                           const std::string &fairness_metric, py::handle favorable_class,
                                           py::handle favorable_threshold);
evaluation_setting make_evaluation_setting(const fairness_service &service, const std::string &performance_metric,
                                           const performance_scorer &scorer, const std::string &fairness_metric,
                                           const favourable_setting &fav);

struct evaluation {
    metric_value performance;
    std::vector<metric_value> fairness;  // per pair
};

evaluation evaluate(const model_data &model, const evaluation_setting &setting, std::span<const double> prediction);

// The result table: one row per scenario (the baseline, a removed feature, a
// binning configuration) and group pair, with the columns
//   0 scenario, 1 its detail, 2 "Group Pair", 3 "Fairness Metric",
//   4 "Fairness", 5 "Result", 6 the performance metric's name.
class scenario_table {
public:
    scenario_table(const evaluation_setting &setting, std::string scenario_label, std::string detail_label);
    void add(const std::string &scenario, const std::string &detail, const evaluation &result);
    py::object frame() const;

private:
    const evaluation_setting &setting_;
    std::string scenario_label_, detail_label_;
    py::list scenario_, detail_, pair_, metric_, fairness_, verdict_, performance_;
};

// A result as feature_select and feature_rebinning return it: the setting
// under which it was computed, and the table under "value".
py::dict scenario_result(const evaluation_setting &setting, py::object table);

// The name of the baseline scenario, the model as registered.
inline constexpr const char *baseline_name = "baseline";

}  // namespace fairness_api
