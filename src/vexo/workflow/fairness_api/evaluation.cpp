// `performance` and `marginal`: per-row sums in C++ (metric_sums), then the
// results frame, the chart and the table.
#include "evaluation.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "buffers.hpp"
#include "chart_base.hpp"
#include "compute_core.hpp"
#include "drawing.hpp"
#include "metric_sums.hpp"
#include "quantiles.hpp"

namespace fairness_api {

using namespace pybind11::literals;

namespace {



// A segment edge for reading: large values in full with thousands separators
// (7,700 and 32,980 rather than 3.298e+04), others to 4 significant digits.
std::string edge_text(double edge) {
    // Only finite magnitudes in [1000, 1e15) get separators, so 32980 reads "32,980". Smaller
    // values, huge values and infinities take 4 significant digits, e.g. 0.123456 reads "0.1235".
    if (std::isfinite(edge) && std::abs(edge) >= 1000 && std::abs(edge) < 1e15) return format("{:,.0f}", edge);
    return format("{:.4g}", edge);
}

// pandas.factorize of a categorical feature, its categories sorted; where they
// do not all compare (text beside dates, dates beside numbers), in the order
// in which they first appear.
py::tuple factorized(py::handle column) {
    // factorize returns (codes, uniques). With sort=true, mixed types that cannot be ordered raise
    // TypeError, and only that error falls back to first-appearance order. Any other error
    // propagates.
    py::object factorize = py::module_::import("pandas").attr("factorize");
    try {
        return factorize(column, "sort"_a = true);
    } catch (py::error_already_set &error) {
        if (!error.matches(PyExc_TypeError)) throw;
        return factorize(column, "sort"_a = false);
    }
}

// A count or a sum of weights: whole numbers as integers, others to 2 places.
std::string size_text(double size) {
    // The 1e15 bound keeps the cast to long long in range. 12.0 reads "12" and 12.5 reads "12.50".
    // NaN fails the equality test and is formatted as a float.
    if (size == std::floor(size) && std::abs(size) < 1e15) return std::to_string(static_cast<long long>(size));
    return format("{:.2f}", size);
}

// Rejects values that are not numbers as well as NaN and infinities, before anything is computed
// or drawn.
double metric_threshold_of(py::handle value) {
    const std::optional<double> number = as_float(value);
    if (!number) throw py::value_error("metric_threshold must be a number, got " + repr_text(value));
    const double threshold = *number;
    if (!std::isfinite(threshold)) throw py::value_error("metric_threshold must be a finite number");
    return threshold;
}

// The heading and pass line of a chart of `metric` by `what`.
chart_setting chart_for(metric_kind metric, double threshold, const favourable_setting &fav, const std::string &what) {
    // The heading reads "<metric name> by <what>". The threshold text is added under it by
    // show_bar_chart.
    chart_setting setting;
    setting.metric = metric;
    setting.metric_threshold = threshold;
    setting.fav = fav;
    setting.heading = metric_display_name(metric) + " by " + what;
    return setting;
}

// Checked before any rows are summed, so a service without pairs fails with this message rather
// than drawing an empty chart.
void require_pairs(const pair_table &pairs) {
    if (pairs.pairs().empty())
        throw py::value_error("no group pair defined: add one with add_reference/add_protected or add_weighted_pair");
}

// Cell of the results: the value, or the text "not defined".
py::object value_cell(const metric_value &value) {
    // This makes the Value column a mix of floats and text, one cell per pair and segment.
    if (!value.defined()) return py::str("not defined");
    return py::float_(*value.value);
}

// The results as a frame; a single model's has no "Model" column.
py::object results_frame(const text_table &results, bool comparison) {
    // The Model column is always filled while building and only dropped here, so one table layout
    // serves both cases.
    py::object frame = results.frame();
    return comparison ? frame : frame.attr("drop")("columns"_a = "Model");
}

// The table shown under a chart: the value column named after the metric.
py::object readable(py::object results, metric_kind metric) {
    // Only the displayed copy is renamed; the returned frame keeps the column "Value".
    return results.attr("rename")("columns"_a = py::dict("Value"_a = metric_display_name(metric)));
}

// The metric of every pair over all rows, from one pass.
struct pair_results {
    // Both vectors are indexed like pairs.pairs(): entry p belongs to pair p.
    std::vector<pair_sums> sums;
    std::vector<metric_value> values;
};

// Group membership is resolved while the GIL is held, because it reads Python data. One pass over
// the rows then sums every pair at once. The prediction and residual totals are whole-data figures
// shared by all pairs.
pair_results evaluate_pairs(const model_data &model, const pair_table &pairs, metric_kind metric,
                            const favourable_setting &fav) {
    const std::vector<pair_members> members = members_of(model, pairs.pairs());
    row_totals totals;
    {
        // Nothing inside this block may touch a Python object, since the GIL is released for the
        // summation.
        py::gil_scoped_release unlocked;
        totals = sum_rows(rows_of(model, model.prediction), members, fav, sums_for(metric), false);
    }
    pair_results out;
    for (const pair_sums &sums : totals.pairs)
        out.values.push_back(
            metric_from_sums(metric, sums.reference, sums.protected_group, totals.predictions, totals.residuals));
    out.sums = std::move(totals.pairs);
    return out;
}

}  // namespace

// All inputs are validated before any model is evaluated, so a bad argument draws nothing. The
// results get one row per model and pair, and column indices 0 to 7 follow the header order below.
py::object run_performance(const std::vector<const model_data *> &models, const pair_table &pairs,
                           py::handle metric_name, py::handle favorable_class, py::handle favorable_threshold,
                           py::handle metric_threshold, py::handle figsize) {
    const metric_kind metric = metric_from_name(text(metric_name));
    const favourable_setting fav = make_favourable(favorable_class, favorable_threshold);
    const double threshold = metric_threshold_of(metric_threshold);
    require_pairs(pairs);
    const bool comparison = models.size() > 1;

    text_table results({"Model", "Pair", "Reference", "Protected", "Reference size", "Protected size", "Value",
                            "Result"});
    bar_panel panel;
    // Categories are the pairs and each model is one series. Series names are added only when
    // comparing, so a single model's chart has no model patches in its legend.
    panel.categories = drawing::pair_labels(pairs.pairs());
    for (const model_data *model : models) {
        const pair_results evaluated = evaluate_pairs(*model, pairs, metric, fav);
        for (std::size_t p = 0; p < pairs.pairs().size(); ++p) {
            const group_pair &pair = pairs.pairs()[p];
            const metric_value &value = evaluated.values[p];
            results.values[0].append(model->name);
            results.values[1].append(drawing::pair_label(pair));
            results.values[2].append(pair.reference_label);
            results.values[3].append(pair.protected_label);
            results.values[4].append(size_text(evaluated.sums[p].reference.weight));
            results.values[5].append(size_text(evaluated.sums[p].protected_group.weight));
            results.values[6].append(value_cell(value));
            results.values[7].append(verdict(metric, value, threshold, fav));
        }
        panel.values.push_back(evaluated.values);
        if (comparison) panel.series_names.push_back(model->name);
    }

    py::object frame = results_frame(results, comparison);
    const auto [width, height] = drawing::size_in_inches(figsize);
    // All models share one panel, their bars side by side within each pair.
    show_bar_chart({panel}, chart_for(metric, threshold, fav, "group pair (protected vs reference)"), width, height);
    drawing::show_table(readable(frame, metric));
    return frame;
}

// Returns no chart and no table: one float per pair in pair order, or None where the metric is not
// defined.
py::list pair_metrics(const model_data &model, const pair_table &pairs, py::handle metric_name,
                      py::handle favorable_class, py::handle favorable_threshold) {
    const metric_kind metric = metric_from_name(text(metric_name));
    const favourable_setting fav = make_favourable(favorable_class, favorable_threshold);
    py::list values;
    for (const metric_value &v : evaluate_pairs(model, pairs, metric, fav).values)
        values.append(v.defined() ? py::object(py::float_(*v.value)) : py::object(py::none()));
    return values;
}

// Each model gets its own panel, with one series per pair and one category per segment. Results
// from all models go into one table.
py::object run_marginal(const std::vector<const model_data *> &models, const pair_table &pairs,
                        py::handle segmented_feature, py::handle favorable_class, py::handle favorable_threshold,
                        py::handle metric_threshold, py::handle bins, py::handle metric_name) {
    const metric_kind metric = metric_from_name(text(metric_name));
    const favourable_setting fav = make_favourable(favorable_class, favorable_threshold);
    const double threshold = metric_threshold_of(metric_threshold);
    const std::string feature = text(segmented_feature);
    require_pairs(pairs);
    const bool comparison = models.size() > 1;

    text_table results({"Model", "Segment", "Rows", "Pair", "Value", "Result"});
    std::vector<bar_panel> panels;
    for (const model_data *model : models) {
        // Segmentation can come from the model's cache when the same feature and bins were used
        // before.
        const std::shared_ptr<const segmentation> cut = segment_rows(*model, segmented_feature, bins);
        const segmentation &seg = *cut;
        const std::vector<pair_members> members = members_of(*model, pairs.pairs());
        segment_totals totals;
        {
            py::gil_scoped_release unlocked;
            totals = sum_segments(rows_of(*model, model->prediction), members, seg.segment, seg.labels.size(), fav,
                                  sums_for(metric));
        }
        bar_panel panel;
        panel.title = model->name;
        panel.categories = seg.labels;
        for (std::size_t p = 0; p < pairs.pairs().size(); ++p) {
            const group_pair &pair = pairs.pairs()[p];
            std::vector<metric_value> values;
            for (std::size_t s = 0; s < seg.labels.size(); ++s) {
                // totals.pairs is indexed [pair][segment], while predictions and residuals are per
                // segment only.
                const pair_sums &sums = totals.pairs[p][s];
                values.push_back(metric_from_sums(metric, sums.reference, sums.protected_group,
                                                  totals.predictions[s], totals.residuals[s]));
                results.values[0].append(model->name);
                results.values[1].append(seg.labels[s]);
                results.values[2].append(size_text(seg.rows[s]));
                results.values[3].append(drawing::pair_label(pair));
                results.values[4].append(value_cell(values[s]));
                results.values[5].append(verdict(metric, values[s], threshold, fav));
            }
            panel.series_names.push_back(drawing::pair_label(pair));
            panel.values.push_back(std::move(values));
        }
        panels.push_back(std::move(panel));
    }

    py::object frame = results_frame(results, comparison);
    show_bar_chart(panels, chart_for(metric, threshold, fav, "segment of " + feature), drawing::chart_width, 4.5);
    drawing::show_table(readable(frame, metric));
    return frame;
}

// Validates the feature and bins, then looks up the cache. Otherwise each row gets a segment index
// and every segment a label and a row count, and the result is stored on the model.
std::shared_ptr<const segmentation> segment_rows(const model_data &model, py::handle column, py::handle bins_value) {
    const std::string feature = text(column);
    const py::object label = model.column_label(column);
    if (label.is_none()) throw py::key_error("feature '" + feature + "' is not in the data");
    const std::optional<vexo::whole_number> bins_number = vexo::as_whole_number(bins_value);
    if (!bins_number) throw py::type_error("bins must be a whole number, got " + repr_text(bins_value));
    const long long bins = bins_number->clamped();
    // More segments than the dashboard's bins box allows would make an unreadable chart.
    if (bins < 0 || bins > 100) throw py::value_error("bins must be between 0 and 100");

    // The key joins the column key and the bin count, so changing either one misses the cache.
    const std::string key = model_data::column_key(label) + "\n" + std::to_string(bins);
    if (std::shared_ptr<const segmentation> kept = model.kept_segmentation(key)) return kept;

    const std::size_t n = model.rows();
    auto cut = std::make_shared<segmentation>();
    segmentation &seg = *cut;
    // -1 marks rows without a segment. They are moved to the "missing" segment at the end.
    seg.segment.assign(n, -1);
    bool missing = false;

    py::object entry = model.meta_info.attr("get")(label);
    // The metadata can force categorical treatment. Otherwise the feature is read as numbers, and
    // a ValueError from either C++ or Python means text, which is then factorized instead.
    bool categorical = !entry.is_none() && !entry.attr("get")("type").is_none() &&
                       text(entry.attr("get")("type")) == "categorical";
    std::span<const double> values;
    if (!categorical) {
        try {
            values = model.numbers(label, "feature '" + feature + "'");
        } catch (py::value_error &) {
            categorical = true;  // text values cannot be binned by range
        } catch (py::error_already_set &e) {
            if (!e.matches(PyExc_ValueError)) throw;
            categorical = true;
        }
    }

    if (categorical) {
        py::tuple result = factorized(model.frame[label]);
        // Codes are forced to int64 and must be one-dimensional with one code per row.
        auto codes = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>::ensure(result[0]);
        if (!codes || codes.ndim() != 1 || static_cast<std::size_t>(codes.shape(0)) != n)
            throw py::value_error("cannot read the values of feature '" + feature + "'");
        for (py::handle unique : result[1]) seg.labels.push_back(text(unique));
        const std::int64_t *data = codes.data();
        for (std::size_t row = 0; row < n; ++row) {
            // pandas gives missing values code -1; such codes, and any outside the labels, send
            // the row to "missing".
            if (data[row] < 0 || static_cast<std::size_t>(data[row]) >= seg.labels.size()) missing = true;
            else seg.segment[row] = static_cast<std::int32_t>(data[row]);
        }
    } else {
        // Infinities count here; only NaN is skipped. If every value is NaN, lowest stays above
        // highest.
        double lowest = INFINITY, highest = -INFINITY;
        for (double v : values) {
            if (std::isnan(v)) {
                missing = true;
                continue;
            }
            lowest = std::min(lowest, v);
            highest = std::max(highest, v);
        }
        // Infinite values join the first or the last segment; only when
        // there is nothing else do they make the edges themselves.
        std::vector<double> edges = quantile_edges(values, static_cast<std::size_t>(std::max(bins, 1LL)));
        // Falls back to the observed range when no quantile edges came back. If every value is
        // NaN, no edge is added and every row ends up "missing".
        if (edges.empty() && lowest <= highest) {
            edges.push_back(lowest);
            if (highest > lowest) edges.push_back(highest);
        }
        // A single edge means every non-NaN value is equal, so there is one segment labelled "=
        // value".
        if (edges.size() == 1) {
            seg.labels.push_back("= " + edge_text(edges[0]));
        } else {
            for (std::size_t k = 0; k + 1 < edges.size(); ++k)
                seg.labels.push_back("[" + edge_text(edges[k]) + " \u2013 " + edge_text(edges[k + 1]) +
                                     (k + 2 == edges.size() ? "]" : ")"));
        }
        // Example: edges 0, 10, 20, 30 give inner edges 10 and 20. upper_bound puts 5 in segment
        // 0, 10 in segment 1, and 30 or anything above it in segment 2; -inf lands in 0 and +inf
        // in the last segment. With one edge the inner range is empty, so every row gets segment
        // 0.
        if (!edges.empty()) {
            // Segment k holds [edge k, edge k+1); the last one also holds the maximum.
            const auto inner_begin = edges.begin() + 1;
            const auto inner_end = edges.size() > 1 ? edges.end() - 1 : edges.begin() + 1;
            for (std::size_t row = 0; row < n; ++row) {
                // NaN rows keep -1 here and are caught by the missing step.
                if (std::isnan(values[row])) continue;
                seg.segment[row] =
                    static_cast<std::int32_t>(std::upper_bound(inner_begin, inner_end, values[row]) - inner_begin);
            }
        }
    }
    // "missing" is always the last segment; its index is the label count before it is appended.
    if (missing) {
        const auto index = static_cast<std::int32_t>(seg.labels.size());
        seg.labels.push_back("missing");
        for (auto &s : seg.segment)
            if (s < 0) s = index;
    }
    // Rows are counted per segment after missing rows are placed, so the counts add up to every
    // row that has a segment.
    seg.rows.assign(seg.labels.size(), 0.0);
    for (auto s : seg.segment)
        if (s >= 0) seg.rows[static_cast<std::size_t>(s)] += 1;
    // Stored under the same key that is checked above.
    model.keep_segmentation(key, cut);
    return cut;
}

}  // namespace fairness_api
