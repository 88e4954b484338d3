// Evaluating changed predictions against the baseline, and the result table
// of feature removal and rebinning.
#include "mitigation/scenarios.hpp"

#include <cmath>

#include "compute/row_sums.hpp"
#include "data/buffers.hpp"

namespace fairness_api {

using namespace pybind11::literals;

// Checks the fairness metric name, then looks the performance metric up among the data set's
// scoring, then builds the favourable setting as an argument of the second form, which does the
// rest. The scorer reference it passes on ends up stored as a pointer in the result.
evaluation_setting make_evaluation_setting(const fairness_service &service, const std::string &performance_metric,
                                           const std::string &fairness_metric, py::handle favorable_class,
                                           py::handle favorable_threshold) {
    // Unknown metrics are refused before the favourable setting is read.
    metric_from_name(fairness_metric);
    const performance_scorer &scorer = scorer_for(service.model(), performance_metric, metric_names::data_set_scoring);
    return make_evaluation_setting(service, performance_metric, scorer, fairness_metric,
                                   make_favourable(favorable_class, favorable_threshold));
}

evaluation_setting make_evaluation_setting(const fairness_service &service, const std::string &performance_metric,
                                           const performance_scorer &scorer, const std::string &fairness_metric,
                                           const favourable_setting &fav) {
    evaluation_setting s;
    s.performance_metric = performance_metric;
    // Only the address is kept, so the scorer passed in must outlive the returned setting and
    // every evaluation or table that uses it.
    s.scorer = &scorer;
    s.fairness_metric = fairness_metric;
    s.metric = metric_from_name(fairness_metric);
    s.fav = fav;
    // The pass/fail line is the metric's default, not a caller's value; scenario tables and
    // results report this same threshold.
    s.metric_threshold = default_metric_threshold(s.metric);
    const auto &pairs = service.pairs().pairs();
    // Checked after the metric name is parsed, so an unknown metric is reported before a missing
    // group pair.
    if (pairs.empty()) throw py::value_error("no group pair defined: add a group pair first");
    s.pair_names = pair_labels(pairs);
    s.members = members_of(service.model(), pairs);
    // Combined groups are read only for metrics computed from counts; otherwise `combined` stays
    // empty and evaluate hands a null pointer to sum_rows.
    if (counts_suffice(sums_for(s.metric))) s.combined = combined_groups_of(service.model(), s.members);
    return s;
}

// All per-row sums come from one pass over the rows. Threshold scorers take their performance from
// that pass's confusion counts; the others score the whole prediction at the favourable threshold.
evaluation evaluate(const model_data &model, const evaluation_setting &setting, std::span<const double> prediction) {
    const performance_scorer &scorer = *setting.scorer;
    const bool by_threshold = scorer.by_threshold;
    row_totals totals;
    {
        // The GIL is released for the pass, so nothing inside sum_rows may touch Python objects.
        py::gil_scoped_release unlocked;
        totals = sum_rows(rows_of(model, prediction), setting.members, setting.combined.get(), setting.fav,
                          sums_for(setting.metric), by_threshold);
    }
    evaluation out;
    if (by_threshold) {
        out.performance = score_from_confusion(scorer, totals.confusion);
        if (!out.performance.defined()) out.performance.reason = "cannot be computed on these rows";
    } else {
        out.performance = score_value(performance_score(model, prediction, scorer, setting.fav.threshold));
    }
    // One fairness value per entry of totals.pairs, in that order, each from the reference and
    // protected sums plus the shared prediction and residual totals.
    for (const pair_sums &sums : totals.pairs)
        out.fairness.push_back(metric_from_sums(setting.metric, sums.reference, sums.protected_group,
                                                totals.predictions, totals.residuals));
    return out;
}

// The table keeps a reference to `setting`, which must outlive it.
scenario_table::scenario_table(const evaluation_setting &setting, std::string scenario_label, std::string detail_label)
    : setting_(setting), scenario_label_(std::move(scenario_label)), detail_label_(std::move(detail_label)) {}

// Adds one row per group pair, up to whichever of pair_names and result.fairness is shorter.
// Scenario, detail and performance repeat on each row, so three pairs give three rows carrying the
// same performance value.
void scenario_table::add(const std::string &scenario, const std::string &detail, const evaluation &result) {
    for (std::size_t p = 0; p < setting_.pair_names.size() && p < result.fairness.size(); ++p) {
        scenario_.append(scenario);
        detail_.append(detail);
        pair_.append(setting_.pair_names[p]);
        metric_.append(metric_display_name(setting_.metric));
        fairness_.append(number_or_none(result.fairness[p]));
        verdict_.append(verdict(setting_.metric, result.fairness[p], setting_.metric_threshold, setting_.fav));
        performance_.append(number_or_none(result.performance));
    }
}

// Columns come in the fixed order 0 to 6 that the chart reads back by position. The fairness and
// performance lists become float64 arrays, so undefined values show as NaN.
py::object scenario_table::frame() const {
    py::object numpy = py::module_::import("numpy");
    auto floats = [&](const py::list &values) {
        return numpy.attr("array")(values, "dtype"_a = numpy.attr("float64"));  // None becomes NaN
    };
    py::list columns;
    for (const std::string &label :
         {scenario_label_, detail_label_, std::string("Group Pair"), std::string("Fairness Metric"),
          std::string("Fairness"), std::string("Result"), setting_.performance_metric})
        columns.append(label);
    py::list data;
    data.append(scenario_);
    data.append(detail_);
    data.append(pair_);
    data.append(metric_);
    data.append(floats(fairness_));
    data.append(verdict_);
    data.append(floats(performance_));
    return frame_by_position(columns, data);
}

// Holds the six keys the chart requires of a result, so a returned dict can be drawn again.
py::dict scenario_result(const evaluation_setting &setting, py::object table) {
    py::dict result;
    result["performance_metric"] = setting.performance_metric;
    result["fairness_metric"] = setting.fairness_metric;
    result["favorable_class"] = setting.fav.favorable_class;
    result["favorable_threshold"] = setting.fav.threshold;
    result["metric_threshold"] = setting.metric_threshold;
    result["value"] = table;
    return result;
}

}  // namespace fairness_api
