// `performance`: one pass over the rows per model for all pairs, then the
// results frame, the chart and the table.
#include "evaluation/performance.hpp"

#include "charts/bar_chart.hpp"
#include "charts/chart_figure.hpp"
#include "charts/output_area.hpp"
#include "charts/result_tables.hpp"
#include "compute/combined_groups.hpp"
#include "compute/row_sums.hpp"
#include "data/pair_members.hpp"
#include "evaluation/results.hpp"

namespace fairness_api {

namespace {

// The table under the chart: each pair (in the caption when the models
// compared share one) with its value and verdict first, then the groups'
// sizes (protected first, as the pair names it); the groups themselves read
// in the pair.
void show_pair_results(py::handle frame, metric_kind metric, const std::string &caption,
                       const std::vector<std::string> &weighted_pairs) {
    // Each entry picks a frame column by its position, so the table shows the columns in the order
    // of the pushes below, not in the frame's order.
    std::vector<drawing::shown_column> columns;
    // The results frame has eight columns in a comparison and seven once results_frame drops
    // "Model", so the model column is shown only when several models are compared.
    if (py::len(frame.attr("columns")) > 7) columns.push_back({.position = drawing::position_of(frame, "Model")});
    columns.push_back(
        {.position = drawing::position_of(frame, "Pair"), .pair = true, .caption = drawing::in_caption::when_constant});
    // The value column is headed by the metric's display name, e.g. "Precision Ratio", instead of
    // "Value".
    columns.push_back(
        {.position = drawing::position_of(frame, "Value"), .header = metric_display_name(metric), .number = true});
    columns.push_back({.position = drawing::position_of(frame, "Result")});
    columns.push_back({.position = drawing::position_of(frame, "Protected size"), .number = true});
    columns.push_back({.position = drawing::position_of(frame, "Reference size"), .number = true});
    drawing::show_results(frame, columns, caption, weighted_pairs);
}

// The metric of every pair over all rows, from one pass.
struct pair_results {
    // One entry per pair, in the pair table's order; once evaluate_pairs returns, the group
    // weights are the unscaled sizes.
    std::vector<pair_sums> sums;
    std::vector<metric_value> values;
};

pair_results evaluate_pairs(const model_data &model, const pair_table &pairs, metric_kind metric,
                            const favourable_setting &fav) {
    const std::vector<pair_members> members = members_of(model, pairs.pairs());
    const sums_needed needs = sums_for(metric);
    // A combined grouping is built only when counts_suffice holds for the metric's sums, and
    // otherwise sum_rows gets a null pointer; the owner stays in scope through the pass, which
    // receives only its raw pointer.
    const auto combined = counts_suffice(needs) ? combined_groups_of(model, members) : nullptr;
    row_totals totals;
    {
        // The pass over the rows runs without the GIL so other Python threads can proceed; the
        // pair members and the combined grouping were resolved from Python objects before the
        // release.
        py::gil_scoped_release unlocked;
        // performance_score passes true here and reads totals.confusion; this pass reads only the
        // pair sums and the two spreads.
        totals = sum_rows(rows_of(model, model.prediction), members, combined.get(), fav, needs, false);
    }
    pair_results out;
    // Every pair is computed with the same prediction and residual spreads, which are taken over
    // all rows rather than per group.
    for (const pair_sums &sums : totals.pairs)
        out.values.push_back(
            metric_from_sums(metric, sums.reference, sums.protected_group, totals.predictions, totals.residuals));
    out.sums = std::move(totals.pairs);
    // The sizes are the weights as given, not as the passes scaled them.
    for (std::size_t p = 0; p < members.size(); ++p) {
        // E.g. a reference weight sum of 10 with reference_scale 2 shows as a size of 5; the
        // metric values above were already computed from the scaled sums.
        out.sums[p].reference.weight /= members[p].reference_scale;
        out.sums[p].protected_group.weight /= members[p].protected_scale;
    }
    return out;
}

}  // namespace

// The metric name, favourable setting and threshold are parsed and the pair table is checked
// before any model is evaluated, so bad input raises before anything is drawn.
py::object run_performance(const std::vector<const model_data *> &models, const pair_table &pairs,
                           py::handle metric_name, py::handle favorable_class, py::handle favorable_threshold,
                           py::handle metric_threshold, py::handle figsize) {
    const metric_kind metric = metric_from_name(text(metric_name));
    const favourable_setting fav = make_favourable(favorable_class, favorable_threshold);
    const double threshold = metric_threshold_of(metric_threshold);
    require_pairs(pairs);
    const bool comparison = models.size() > 1;

    text_table results(
        {"Model", "Pair", "Reference", "Protected", "Reference size", "Protected size", "Value", "Result"});
    bar_panel panel;
    // One bar category per pair; each model then adds a series of values in this same pair order.
    panel.categories = pair_labels(pairs.pairs());
    for (const model_data *model : models) {
        const pair_results evaluated = evaluate_pairs(*model, pairs, metric, fav);
        for (std::size_t p = 0; p < pairs.pairs().size(); ++p) {
            const group_pair &pair = pairs.pairs()[p];
            const metric_value &value = evaluated.values[p];
            results.values[0].append(model->name);
            results.values[1].append(pair_label(pair));
            results.values[2].append(pair.reference_label);
            results.values[3].append(pair.protected_label);
            results.values[4].append(size_text(evaluated.sums[p].reference.weight));
            results.values[5].append(size_text(evaluated.sums[p].protected_group.weight));
            results.values[6].append(value_cell(value));
            results.values[7].append(verdict(metric, value, threshold, fav));
        }
        panel.values.push_back(evaluated.values);
        // series_names stays empty for a single model.
        if (comparison) panel.series_names.push_back(model->name);
    }

    py::object frame = results_frame(results, comparison);
    const auto [width, height] = drawing::size_in_inches(figsize);
    // The heading reads, e.g., "AIR by group pair (protected vs reference)".
    const chart_setting chart = chart_for(metric, threshold, fav, "group pair (protected vs reference)");
    show_bar_chart({panel}, chart, width, height);
    show_pair_results(frame, metric, chart.heading, weighted_pair_labels(pairs.pairs()));
    return frame;
}

// Runs the same evaluate_pairs as run_performance but skips require_pairs, the threshold and the
// drawing; undefined values come back as None.
py::list pair_metrics(const model_data &model, const pair_table &pairs, py::handle metric_name,
                      py::handle favorable_class, py::handle favorable_threshold) {
    const metric_kind metric = metric_from_name(text(metric_name));
    const favourable_setting fav = make_favourable(favorable_class, favorable_threshold);
    py::list values;
    for (const metric_value &v : evaluate_pairs(model, pairs, metric, fav).values) values.append(number_or_none(v));
    return values;
}

}  // namespace fairness_api
