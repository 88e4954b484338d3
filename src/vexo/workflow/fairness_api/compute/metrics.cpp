// Fairness metrics from the sums of the passes over the rows; every empty
// group or zero denominator becomes "not defined" with its reason.
#include "compute/metrics.hpp"

#include <cmath>
#include <iterator>
#include <string>
#include <string_view>

#include "common/fairness_metrics.hpp"

namespace fairness_api {

namespace {

// A value-less result that carries the reason text shown after "not defined: ".
metric_value undefined(std::string reason) { return {std::nullopt, std::move(reason)}; }

// Mean difference of the two groups in units of the spread over all rows, x100.
metric_value standardized_difference(double reference_sum, double protected_sum, const group_sums &reference,
                                     const group_sums &protected_group, const spread &all, const char *what) {
    // A NaN or infinite value anywhere in the rows makes the spread NaN or infinite.
    if (std::isnan(all.sd) || std::isinf(all.sd))
        return undefined(std::string("the ") + what + " include missing or infinite values");
    // The `!(sd > 0)` test also catches a negative or zero spread. With fewer than two rows the
    // spread is 0, so both tests end up at the same reason.
    if (all.count < 2 || !(all.sd > 0))
        return undefined(std::string("the ") + what + " do not vary (standard deviation 0)");
    // The difference of the two weighted means; both weights are positive here because
    // metric_from_sums checks them first. For example, reference 30/100 = 0.3 and protected 20/50
    // = 0.4 with a spread of 0.2 give 100 * 0.1 / 0.2 = 50.
    const double difference = protected_sum / protected_group.weight - reference_sum / reference.weight;
    return {100.0 * difference / all.sd, ""};
}

// The protected group's rate over the reference group's, a rate being the
// favourable predictions and outcomes together over the favourable `base`
// (predictions for precision, outcomes for recall).
metric_value rate_ratio(double reference_both, double reference_base, double protected_both, double protected_base,
                        const std::string &base, const std::string &rate) {
    if (reference_base == 0) return undefined("no favourable " + base + " in the reference group");
    if (protected_base == 0) return undefined("no favourable " + base + " in the protected group");
    const double reference_rate = reference_both / reference_base;
    // Only a zero reference rate is undefined, since it is the divisor; a zero protected rate
    // gives a defined ratio of 0.
    if (reference_rate == 0) return undefined("the reference group's " + rate + " is 0");
    return {(protected_both / protected_base) / reference_rate, ""};
}

// The enum lists the metrics in the order of the common table.
constexpr bool in_table_order() {
    using std::string_view;
    // Checked at compile time through the static_assert below: the table must have six entries
    // whose names sit at the enum's positions, so table_entry and metric_from_name can index by
    // the enum value.
    const auto &table = vexo::fairness_metrics;
    return std::size(table) == 6 && string_view(table[int(metric_kind::air)].service_name) == "AIR" &&
           string_view(table[int(metric_kind::precision)].service_name) == "Precision" &&
           string_view(table[int(metric_kind::recall)].service_name) == "Recall" &&
           string_view(table[int(metric_kind::smd)].service_name) == "SMD" &&
           string_view(table[int(metric_kind::odds_ratio)].service_name) == "Odds Ratio" &&
           string_view(table[int(metric_kind::rsmd)].service_name) == "RSMD";
}
static_assert(in_table_order());

// Indexes the common table by the enum value, which in_table_order guarantees is that metric's
// row.
const vexo::fairness_metric &table_entry(metric_kind metric) {
    return vexo::fairness_metrics[static_cast<std::size_t>(metric)];
}

}  // namespace

metric_kind metric_from_name(const std::string &name) {
    if (const vexo::fairness_metric *found = vexo::find_fairness_metric(name))
        return static_cast<metric_kind>(found - std::begin(vexo::fairness_metrics));
    // pybind11 raises this in Python as ValueError.
    throw py::value_error("unknown fairness metric '" + name +
                          "': use AIR, Precision, Recall, SMD, Odds Ratio or RSMD");
}

std::string metric_display_name(metric_kind metric) { return table_entry(metric).display_name; }

double default_metric_threshold(metric_kind metric) { return table_entry(metric).default_threshold; }

bool standardized(metric_kind metric) { return metric == metric_kind::smd || metric == metric_kind::rsmd; }

sums_needed sums_for(metric_kind metric) {
    switch (metric) {
        case metric_kind::precision:
        case metric_kind::recall: return sums_needed::outcomes;
        case metric_kind::smd: return sums_needed::predictions;
        case metric_kind::rsmd: return sums_needed::residuals;
        case metric_kind::air:
        // AIR and the odds ratio need only each group's weight and favourable predictions, which
        // is the `rates` case.
        case metric_kind::odds_ratio: break;
    }
    return sums_needed::rates;
}

py::object number_or_none(const metric_value &value) {
    // An undefined value becomes None rather than NaN.
    return value.defined() ? py::object(py::float_(*value.value)) : py::object(py::none());
}

bool passes(metric_kind metric, double value, double metric_threshold, const favourable_setting &fav) {
    if (standardized(metric))
        return fav.favorable_class == 1 ? value >= -metric_threshold : value <= metric_threshold;
    // The ratios pass at or above the threshold: 0.75 against 0.8 fails.
    return value >= metric_threshold;
}

std::string verdict(metric_kind metric, const metric_value &value, double metric_threshold,
                    const favourable_setting &fav) {
    // An undefined value never reaches passes, so NaN is never compared.
    if (!value.defined()) return "not defined: " + value.reason;
    return passes(metric, *value.value, metric_threshold, fav) ? "pass" : "fail";
}

metric_value metric_from_sums(metric_kind metric, const group_sums &reference, const group_sums &protected_group,
                              const spread &predictions, const spread &residuals) {
    // Written as `!(weight > 0)` so that a NaN weight also counts as an empty group.
    if (!(reference.weight > 0)) return undefined("the reference group is empty");
    if (!(protected_group.weight > 0)) return undefined("the protected group is empty");
    switch (metric) {
        case metric_kind::air: {
            const double ref_rate = reference.fav_pred / reference.weight;
            if (ref_rate == 0) return undefined("no favourable predictions in the reference group");
            // The ratio of favourable-prediction rates. For example, reference 40/100 = 0.4 and
            // protected 15/50 = 0.3 give 0.75.
            return {(protected_group.fav_pred / protected_group.weight) / ref_rate, ""};
        }
        case metric_kind::odds_ratio: {
            const double ref_rate = reference.fav_pred / reference.weight;
            const double pro_rate = protected_group.fav_pred / protected_group.weight;
            if (ref_rate == 0) return undefined("no favourable predictions in the reference group");
            // A rate of 1 would make 1 - rate zero in the odds. A protected rate of 0 stays
            // defined, with an odds ratio of 0. For example, reference 0.5 (odds 1) and protected
            // 0.25 (odds 1/3) give about 0.333.
            if (ref_rate >= 1) return undefined("every prediction in the reference group is favourable");
            if (pro_rate >= 1) return undefined("every prediction in the protected group is favourable");
            return {(pro_rate / (1 - pro_rate)) / (ref_rate / (1 - ref_rate)), ""};
        }
        case metric_kind::precision:
            // Precision uses the favourable predictions as its base.
            return rate_ratio(reference.fav_both, reference.fav_pred, protected_group.fav_both,
                              protected_group.fav_pred, "predictions", "precision");
        case metric_kind::recall:
            // Recall uses the favourable outcomes as its base.
            return rate_ratio(reference.fav_both, reference.fav_out, protected_group.fav_both, protected_group.fav_out,
                              "outcomes", "recall");
        case metric_kind::smd:
            return standardized_difference(reference.pred, protected_group.pred, reference, protected_group,
                                           predictions, "predictions");
        case metric_kind::rsmd:
            return standardized_difference(reference.residual, protected_group.residual, reference,
                                           protected_group, residuals, "residuals");
    }
    // Reached only by a metric_kind value outside the listed enumerators.
    return undefined("unknown metric");
}

}  // namespace fairness_api
