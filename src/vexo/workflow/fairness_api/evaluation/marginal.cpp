// `marginal`: the feature's segments, one pass over the rows per model for
// all pairs and segments, then the results frame, the chart and the table.
#include "evaluation/marginal.hpp"

#include <memory>

#include "charts/bar_chart.hpp"
#include "charts/chart_figure.hpp"
#include "charts/output_area.hpp"
#include "charts/result_tables.hpp"
#include "compute/segment_sums.hpp"
#include "compute/segments.hpp"
#include "data/pair_members.hpp"
#include "evaluation/results.hpp"

namespace fairness_api {

namespace {

// The table under the chart: the pair (in the caption when there is one),
// the segment, its value and verdict, then the segment's rows.
void show_segment_results(py::handle frame, metric_kind metric, const std::string &caption,
                          const std::vector<std::string> &weighted_pairs) {
    // The Model column is shown only when the frame has more than 5 columns, which is when
    // results_frame kept it for a comparison. The pair column moves into the caption when it holds
    // one value throughout.
    std::vector<drawing::shown_column> columns;
    if (py::len(frame.attr("columns")) > 5) columns.push_back({.position = drawing::position_of(frame, "Model")});
    columns.push_back(
        {.position = drawing::position_of(frame, "Pair"), .pair = true, .caption = drawing::in_caption::when_constant});
    columns.push_back({.position = drawing::position_of(frame, "Segment")});
    columns.push_back(
        {.position = drawing::position_of(frame, "Value"), .header = metric_display_name(metric), .number = true});
    columns.push_back({.position = drawing::position_of(frame, "Result")});
    columns.push_back({.position = drawing::position_of(frame, "Rows"), .number = true});
    drawing::show_results(frame, columns, caption, weighted_pairs);
}

// One model's metric per pair and segment: its chart panel, with the rows of
// the results added to `results`.
bar_panel model_segments(const model_data &model, const pair_table &pairs, py::handle segmented_feature,
                         py::handle bins, metric_kind metric, const favourable_setting &fav, double threshold,
                         text_table &results) {
    // The sums are computed as in performance: members are resolved with the GIL held, then one
    // pass sums every pair and segment with the GIL released.
    const std::shared_ptr<const segmentation> cut = segment_rows(model, segmented_feature, bins);
    const segmentation &seg = *cut;
    const std::vector<pair_members> members = members_of(model, pairs.pairs());
    segment_totals totals;
    {
        py::gil_scoped_release unlocked;
        totals = sum_segments(rows_of(model, model.prediction), members, seg.segment, seg.labels.size(), fav,
                              sums_for(metric));
    }
    bar_panel panel;
    panel.title = model.name;
    panel.categories = seg.labels;
    for (std::size_t p = 0; p < pairs.pairs().size(); ++p) {
        // The label is computed once per pair and used for both the table rows and the series
        // name.
        const std::string pair = pair_label(pairs.pairs()[p]);
        std::vector<metric_value> values;
        for (std::size_t s = 0; s < seg.labels.size(); ++s) {
            const pair_sums &sums = totals.pairs[p][s];
            values.push_back(metric_from_sums(metric, sums.reference, sums.protected_group, totals.predictions[s],
                                              totals.residuals[s]));
            // Indices 0 to 5 follow the header order set in run_marginal.
            results.values[0].append(model.name);
            results.values[1].append(seg.labels[s]);
            results.values[2].append(size_text(seg.rows[s]));
            results.values[3].append(pair);
            results.values[4].append(value_cell(values[s]));
            results.values[5].append(verdict(metric, values[s], threshold, fav));
        }
        panel.series_names.push_back(pair);
        panel.values.push_back(std::move(values));
    }
    return panel;
}

}  // namespace

// All inputs are validated before any segmentation. Panels follow model order, and every model's
// rows accumulate in one results table.
py::object run_marginal(const std::vector<const model_data *> &models, const pair_table &pairs,
                        py::handle segmented_feature, py::handle favorable_class, py::handle favorable_threshold,
                        py::handle metric_threshold, py::handle bins, py::handle metric_name) {
    const metric_kind metric = metric_from_name(text(metric_name));
    const favourable_setting fav = make_favourable(favorable_class, favorable_threshold);
    const double threshold = metric_threshold_of(metric_threshold);
    const std::string feature = text(segmented_feature);
    require_pairs(pairs);

    text_table results({"Model", "Segment", "Rows", "Pair", "Value", "Result"});
    std::vector<bar_panel> panels;
    for (const model_data *model : models)
        panels.push_back(model_segments(*model, pairs, segmented_feature, bins, metric, fav, threshold, results));

    py::object frame = results_frame(results, models.size() > 1);
    // The chart heading also serves as the table caption.
    const chart_setting chart = chart_for(metric, threshold, fav, "segment of " + feature);
    show_bar_chart(panels, chart, drawing::chart_width, 4.5);
    // weighted_pair_labels passes the labels of weighted pairs to the table display.
    show_segment_results(frame, metric, chart.heading, weighted_pair_labels(pairs.pairs()));
    return frame;
}

}  // namespace fairness_api
