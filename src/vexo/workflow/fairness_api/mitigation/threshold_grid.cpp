// Computing the threshold grid and writing it as a table.
#include "mitigation/threshold_grid.hpp"

#include <pybind11/numpy.h>

#include <cmath>

#include "compute/scored_rows.hpp"
#include "compute/scores.hpp"
#include "data/buffers.hpp"
#include "data/pair_members.hpp"

namespace fairness_api {

namespace {

// The grid is capped well above what the dashboard offers (1000) so that a
// stray call cannot ask for an unbounded allocation.
constexpr std::size_t largest_grid = 100000;

// Turns the caller's grid size into an interval count in [1, 100000]. The value is clamped while
// read, so an enormous integer still fails the upper check. Messages quote the size as given, e.g.
// 0 gives "at least 1, got 0".
std::size_t grid_intervals(py::handle bins) {
    const grid_size size = read_grid_size(bins);
    if (size.value < 1) throw py::value_error(too_small(size));
    // Reached only with value >= 1, so the cast to unsigned cannot wrap a negative.
    if (static_cast<unsigned long long>(size.value) > largest_grid)
        throw py::value_error("the grid size must be at most " + std::to_string(largest_grid) + ", got " + size.given);
    return static_cast<std::size_t>(size.value);
}

// Undefined values become NaN, keeping the column float64.
py::array_t<double> as_array(const std::vector<metric_value> &values) {
    py::array_t<double> array(static_cast<py::ssize_t>(values.size()));
    auto view = array.mutable_unchecked<1>();
    for (std::size_t i = 0; i < values.size(); ++i)
        view(static_cast<py::ssize_t>(i)) = values[i].defined() ? *values[i].value : std::nan("");
    return array;
}

// A pair's fairness column is labelled as the metric's display name, then ": ", then the pair's
// label.
std::string fairness_column(const grid_result &r, std::size_t pair) {
    return metric_display_name(r.metric) + ": " + r.pair_names[pair];
}

}  // namespace

// Anything that is not a whole number raises TypeError; `given` keeps the unclamped value's text
// for later messages.
grid_size read_grid_size(py::handle bins) {
    const std::optional<vexo::whole_number> size = vexo::as_whole_number(bins);
    if (!size) throw py::type_error("the grid size must be an integer, not " + repr_text(bins));
    return {size->clamped(), text(size->value)};
}

std::string too_small(const grid_size &size) { return "the grid size must be at least 1, got " + size.given; }

// The regressor check comes first, so a regressor without pairs is reported as a regressor.
void require_classifier_with_pairs(const fairness_service &service) {
    if (service.model().regressor)
        throw py::value_error("the threshold grid applies to classifiers only: this model is a regressor");
    if (service.pairs().pairs().empty()) throw py::value_error("no group pair defined: add a group pair first");
}

// Checks run in this order before any rows are read: model kind and pairs, metric name, grid
// metric, scorer, grid size. The favourable threshold is fixed at 0.5, and out.scorer points at
// what scorer_for returned.
grid_result compute_grid(const fairness_service &service, const std::string &performance_metric,
                         const std::string &fairness_metric, py::handle favorable_class, py::handle bins) {
    require_classifier_with_pairs(service);
    const model_data &model = service.model();
    grid_result out;
    out.metric = metric_from_name(fairness_metric);
    require_grid_metric(out.metric);
    out.performance_metric = performance_metric;
    out.scorer = &scorer_for(model, performance_metric, metric_names::thresholding_tab);
    out.fav = make_favourable(favorable_class, py::float_(0.5));
    const std::size_t intervals = grid_intervals(bins);

    // Written as a negated <= so that a NaN bound fails too, as do inverted bounds.
    if (!(model.lowest_prediction <= model.highest_prediction))
        throw py::value_error("the model has no finite predictions to build a threshold grid on");
    out.grid = make_even_grid(model.lowest_prediction, model.highest_prediction, intervals);

    const bool by_threshold = out.scorer->by_threshold;
    // A scorer that does not work by threshold gets the same score at every grid point, so it is
    // computed once at 0.5 and copied grid.size times.
    if (!by_threshold) {
        out.performance_constant = true;
        out.performance.assign(out.grid.size,
                               score_value(performance_score(model, model.prediction, *out.scorer, 0.5)));
    }

    const std::vector<pair_members> members = members_of(model, service.pairs().pairs());
    grid_tallies tallies;
    {
        // The GIL is released while tallying, so tally_grid may not touch Python objects.
        py::gil_scoped_release unlocked;
        tallies = tally_grid(rows_of(model, model.prediction), members, out.fav, out.grid, by_threshold);
    }
    // Threshold scorers get one score per confusion tally, appended in tally order.
    if (by_threshold)
        for (const threshold_confusion &c : tallies.confusion)
            out.performance.push_back(score_from_confusion(*out.scorer, c));

    out.pair_names = pair_labels(service.pairs().pairs());
    // fairness[p][k] is pair p's metric at grid point k, computed from that point's reference and
    // protected tallies.
    for (const pair_tallies &pair : tallies.pairs) {
        std::vector<metric_value> values;
        values.reserve(out.grid.size);
        for (std::size_t k = 0; k < out.grid.size; ++k)
            values.push_back(metric_from_tallies(out.metric, pair.reference[k], pair.protected_group[k]));
        out.fairness.push_back(std::move(values));
    }
    return out;
}

// Column 0 holds the thresholds, column 1 the performance, then one fairness column per pair.
py::object grid_frame(const grid_result &r) {
    py::array_t<double> thresholds(static_cast<py::ssize_t>(r.grid.size));
    auto view = thresholds.mutable_unchecked<1>();
    for (std::size_t k = 0; k < r.grid.size; ++k) view(static_cast<py::ssize_t>(k)) = r.grid.at(k);
    py::list labels, columns;
    labels.append("Threshold");
    columns.append(thresholds);
    labels.append(r.performance_metric);
    columns.append(as_array(r.performance));
    for (std::size_t p = 0; p < r.fairness.size(); ++p) {
        labels.append(fairness_column(r, p));
        columns.append(as_array(r.fairness[p]));
    }
    return frame_by_position(labels, columns);
}

// Picks the grid point with the highest performance among those where the performance and every
// pair's fairness are defined and each pair passes at `metric_threshold`. The strict > keeps the
// earliest of equal scores: scores 0.7, 0.8, 0.8, all passing, give index 1. No passing point
// gives nullopt.
std::optional<std::size_t> best_passing(const grid_result &r, double metric_threshold) {
    std::optional<std::size_t> best;
    for (std::size_t k = 0; k < r.grid.size; ++k) {
        bool all_pass = r.performance[k].defined();
        for (const auto &values : r.fairness)
            all_pass = all_pass && values[k].defined() && passes(r.metric, *values[k].value, metric_threshold, r.fav);
        if (all_pass && (!best || *r.performance[k].value > *r.performance[*best].value)) best = k;
    }
    return best;
}

}  // namespace fairness_api
