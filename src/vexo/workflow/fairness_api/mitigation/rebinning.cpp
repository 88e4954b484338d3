// The rebinning members of FairnessAPI. A configuration maps numerical
// features to a binning: "quantile" (that many quantile bins, each value
// replaced by the mean of its bin) or "customize" (the values within a range
// merged into one bin, replaced by their mean). The state lives in three
// plain attributes that the panel may replace at any time, so every member
// reads them afresh:
//   binning_dict    the open configuration, feature -> binning
//   binning_list    the configurations closed by add_new_config
//   binning_result  the results of feature_rebinning, oldest first
#include "mitigation/rebinning.hpp"

#include <pybind11/numpy.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "charts/number_texts.hpp"
#include "common/predict_frames.hpp"
#include "compute/bin_mean.hpp"
#include "compute/parallel.hpp"
#include "compute/quantiles.hpp"
#include "data/buffers.hpp"
#include "mitigation/scenario_chart.hpp"
#include "mitigation/scenarios.hpp"

namespace fairness_api {

using namespace pybind11::literals;

namespace {

// The bin of a finite value among the bins between sorted `edges` (the
// first bin takes what lies below it, the last what lies above), without a
// branch on the value: which bin a value falls in is a guess the processor
// often gets wrong. A few edges are counted, more searched by halves.
std::size_t bin_index(const std::vector<double> &edges, std::size_t bins, double v) {
    // Counts the edges at or below v; NaN compares false against every edge, so it lands in bin 0,
    // which callers never sum and write back unchanged.
    std::size_t at_or_below = 0;
    // Up to 16 edges a plain count over all of them is cheap; longer edge lists, such as quantile
    // edges for up to most_bins bins, use the halving search below.
    if (edges.size() <= 16) {
        for (double edge : edges) at_or_below += edge <= v ? 1 : 0;
    } else {
        const double *base = edges.data();
        // Each step moves base forward by half of the n candidates when that edge is at or below
        // v, so base ends on the last edge at or below v, or on the first edge when none is.
        for (std::size_t n = edges.size(); n > 1; n -= n / 2) base = base[n / 2] <= v ? base + n / 2 : base;
        at_or_below = static_cast<std::size_t>(base - edges.data()) + (*base <= v ? 1 : 0);
    }
    // With edges {0, 10, 20} and bins 2: v = -3 counts 0 and takes bin 0; v = 5 counts 1, bin 0; v
    // = 10 counts 2, bin 1; v = 25 counts 3, and the min holds it to bin 1.
    return std::min(at_or_below == 0 ? 0 : at_or_below - 1, bins - 1);
}

// Calls fill(begin, end) over slices of `rows` rows on the worker threads.
template <class Fill>
void in_slices(std::size_t rows, Fill fill) {
    const row_slices slices = slice_rows(rows);
    // The worker index is ignored: each slice writes only its own rows, so no per-worker state is
    // needed.
    for_each_slice(slices.count, [&](std::size_t slice, std::size_t) { fill(slices.begin(slice), slices.end(slice)); });
}

}  // namespace

void rebin_by_edges(std::span<const double> values, const std::vector<double> &edges, std::span<double> out) {
    // No edges means no binning: the values are copied through unchanged.
    if (edges.empty()) {
        std::copy(values.begin(), values.end(), out.begin());
        return;
    }
    // A single edge still gives one bin, so every finite value takes the overall mean.
    const std::size_t bins = std::max<std::size_t>(edges.size() - 1, 1);
    // Each worker finds the bins of the slices it takes and sums their values
    // into bins of its own: exact sums merge into the same means whichever
    // worker took a slice. Workers are held to about 8 MB of bins.
    const row_slices slices = slice_rows(values.size());
    // Fewer workers are allowed as bins grow, so the per-worker copies of the bin sums stay near
    // the 8 MB budget. There are never more workers than slices or than worker_count(), and never
    // fewer than one.
    const std::size_t workers = std::clamp<std::size_t>((std::size_t(8) << 20) / (bins * sizeof(bin_mean)), 1,
                                                        std::min(worker_count(), slices.count));
    // The bin of each row is kept from the summing pass so the writing pass need not search again.
    // Sixteen bits hold every bin of a quantile binning, which is capped at most_bins.
    std::vector<std::uint16_t> bin_of(values.size());
    std::vector<std::vector<bin_mean>> sums(workers);
    sums[0].resize(bins);  // the calling thread's, which the others merge into
    for_each_slice(
        slices.count,
        [&](std::size_t slice, std::size_t worker) {
            std::vector<bin_mean> &bin = sums[worker];
            // Allocated on a worker's first slice, so a worker that receives no slice stays empty
            // and is skipped in the merge.
            if (bin.empty()) bin.resize(bins);
            for (std::size_t i = slices.begin(slice), end = slices.end(slice); i < end; ++i) {
                bin_of[i] = static_cast<std::uint16_t>(bin_index(edges, bins, values[i]));
                // Non-finite values still get a bin number but add nothing to any mean.
                if (std::isfinite(values[i])) bin[bin_of[i]].add(values[i]);
            }
        },
        workers);
    std::vector<double> mean(bins);
    for (std::size_t k = 0; k < bins; ++k) {
        // The sums of workers 1 and up are folded into worker 0's bins, then each bin's mean is
        // read once.
        for (std::size_t worker = 1; worker < workers; ++worker)
            if (!sums[worker].empty()) sums[0][k].merge(sums[worker][k]);
        mean[k] = sums[0][k].mean();
    }
    in_slices(values.size(), [&](std::size_t begin, std::size_t end) {
        // Non-finite values pass through unchanged; every finite value becomes the mean of its
        // bin.
        for (std::size_t i = begin; i < end; ++i) out[i] = std::isfinite(values[i]) ? mean[bin_of[i]] : values[i];
    });
}

void merge_range(std::span<const double> values, double low, double high, std::span<double> out) {
    // Both ends are inclusive. NaN is never inside, so it stays as it is.
    const auto inside = [low, high](double v) { return v >= low && v <= high; };
    // The one mean of all inside values: values {1, 4, 6, 9} with range [3, 7] give mean 5 and the
    // output {1, 5, 5, 9}.
    const double mean = kept_values(values, inside).mean();
    in_slices(values.size(), [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) out[i] = inside(values[i]) ? mean : values[i];
    });
}

namespace {

// Bins beyond this make a quantile binning no coarser than the data.
constexpr long long most_bins = 1000;

// The position of a numerical feature of the model; ValueError otherwise.
std::size_t numerical_feature(const model_data &model, py::handle feature) {
    for (std::size_t i = 0; i < py::len(model.feature_names); ++i) {
        // The first name equal to the feature decides. A later duplicate name is never looked at.
        if (!py::object(model.feature_names[i]).equal(feature)) continue;
        // A name with no matching type entry, past the end of feature_types, counts as not
        // numerical.
        if (i < py::len(model.feature_types) && text(model.feature_types[i]) == "numerical") return i;
        throw py::value_error("feature '" + text(feature) + "' is not numerical: only numerical features are rebinned");
    }
    throw py::value_error("'" + text(feature) + "' is not a feature of this model");
}

float_column feature_values(const model_data &model, py::handle feature) {
    return frame_float_column(model.features, feature, model.rows(), "feature " + text(feature));
}

bool is_empty_container(py::handle value) {
    try {
        // Any error from __len__ other than what pass_interrupts lets through makes the value
        // count as not empty, so open_config then judges it by its type.
        return py::hasattr(value, "__len__") && py::len(value) == 0;
    } catch (py::error_already_set &error) {
        pass_interrupts(error);
        return false;
    }
}

// "Clear All" may leave any empty container here: it holds no binning. A
// mapping of another kind is taken over as a dict.
py::dict open_config(fairness_service &service) {
    // A reference to the attribute, so replacing it here replaces it on the service.
    py::object &open = service.binning_dict;
    if (!py::isinstance<py::dict>(open)) {
        if (open.is_none() || is_empty_container(open))
            open = py::dict();
        else if (py::isinstance(open, py::module_::import("collections.abc").attr("Mapping")))
            open = py::dict(open);
        else
            throw py::type_error("binning_dict must be a dict (feature -> binning), not " +
                                 text(py::type::of(open).attr("__name__")));
    }
    // The dict returned is binning_dict itself, so a key written into it, as set_feature_bin does,
    // changes the service's state.
    return py::reinterpret_borrow<py::dict>(open);
}

py::list sequence_attribute(py::object &attribute, const char *name) {
    // None becomes a new empty list stored on the service.
    if (attribute.is_none()) attribute = py::list();
    // A list is returned as the attribute's own object, so appending to it changes the service's
    // state.
    if (py::isinstance<py::list>(attribute)) return py::reinterpret_borrow<py::list>(attribute);
    try {
        // Any other iterable is copied into a new list that is not stored; append_to stores it.
        return py::list(attribute);
    } catch (py::error_already_set &error) {
        pass_interrupts(error);
        throw py::type_error(std::string(name) + " must be a list");
    }
}

// Appends to the attribute's own list, or replaces a non-list sequence by a
// list with the item added.
void append_to(py::object &attribute, const char *name, py::handle item) {
    py::list items = sequence_attribute(attribute, name);
    items.append(item);
    // Only a copied sequence needs writing back; a real list was appended to in place.
    if (!attribute.is(items)) attribute = items;
}

// Every configuration to evaluate: the closed ones, then the open one.
std::vector<py::dict> all_configs(fairness_service &service) {
    std::vector<py::dict> configs;
    // Empty closed configurations are skipped. The number of the surviving configurations, counted
    // from 1, is their "Config" label in both get_binning_table and feature_rebinning.
    for (py::handle config : sequence_attribute(service.binning_list, "binning_list")) {
        if (!py::isinstance<py::dict>(config))
            throw py::type_error("binning_list must hold dicts (feature -> binning)");
        if (py::len(config) > 0) configs.push_back(py::reinterpret_borrow<py::dict>(config));
    }
    py::dict open = open_config(service);
    if (py::len(open) > 0) configs.push_back(open);
    return configs;
}

// quantile selects which fields matter: bins for a quantile binning, low and high for a merged
// range.
struct binning {
    py::object feature;
    bool quantile = true;
    std::size_t bins = 0;
    double low = 0.0, high = 0.0;

    std::string describe() const {
        // Reads, for instance, "3 quantile bins", or "[low, high] merged" for a range.
        if (quantile) return std::to_string(bins) + (bins == 1 ? " quantile bin" : " quantile bins");
        return "[" + drawing::setting_number(low) + ", " + drawing::setting_number(high) + "] merged";
    }
};

binning read_binning(py::handle feature, py::handle entry) {
    // Any entry that is not a dict with a "method" key is rejected with the same message as every
    // other bad entry.
    if (!py::isinstance<py::dict>(entry) || !entry.attr("__contains__")("method").cast<bool>())
        throw py::value_error("the binning of '" + text(feature) + "' is not one set by set_feature_bin");
    binning b;
    b.feature = py::reinterpret_borrow<py::object>(feature);
    const std::string method = text(entry["method"]);
    // The state attributes can be written by anyone: hold an entry to the
    // limits that set_feature_bin applies.
    try {
        if (method == "quantile") {
            // A negative or non-integer count fails this cast and falls through to the ValueError
            // below.
            b.bins = entry["bins"].cast<std::size_t>();
            if (b.bins >= 1 && b.bins <= static_cast<std::size_t>(most_bins)) return b;
        } else if (method == "customize") {
            b.quantile = false;
            // Any sequence is accepted as the range as long as it holds exactly two items.
            py::tuple range(entry["range"]);
            if (range.size() == 2) {
                b.low = range[0].cast<double>();
                b.high = range[1].cast<double>();
                if (std::isfinite(b.low) && std::isfinite(b.high) && b.low <= b.high) return b;
            }
        }
    } catch (py::error_already_set &error) {
        // A missing key or an unconvertible value ends here, and then raises the one ValueError
        // below.
        pass_interrupts(error);
    } catch (py::cast_error &) {
    }
    throw py::value_error("the binning of '" + text(feature) + "' is not one set by set_feature_bin");
}

std::vector<binning> read_config(py::dict config) {
    std::vector<binning> out;
    // Entries are read in the dict's insertion order, which is the order features were binned in.
    for (auto item : config) out.push_back(read_binning(item.first, item.second));
    return out;
}

std::string describe(const std::vector<binning> &config) {
    std::string out;
    for (const binning &b : config) {
        // Features are joined as "feature: setting; feature: setting".
        if (!out.empty()) out += "; ";
        out += text(b.feature);
        out += ": ";
        out += b.describe();
    }
    return out;
}

void set_feature_bin(fairness_service &service, py::handle feature, py::handle method_name, py::handle range,
                     py::handle bins) {
    const model_data &model = service.model();
    // The feature is checked before the method, so an unknown or non-numerical feature raises
    // first.
    numerical_feature(model, feature);
    // A method that is not a string becomes empty and is rejected at the final else.
    const std::string method = py::isinstance<py::str>(method_name) ? text(method_name) : "";
    py::dict entry;
    if (method == "quantile") {
        const std::optional<vexo::whole_number> number = vexo::as_whole_number(bins);
        if (!number) throw py::type_error("binning_num must be an integer, not " + repr_text(bins));
        const long long count = number->clamped();
        if (count < 1 || count > most_bins)
            throw py::value_error("binning_num must be between 1 and " + std::to_string(most_bins) + ", got " +
                                  repr_text(bins));
        entry["method"] = "quantile";
        entry["bins"] = count;
    } else if (method == "customize") {
        std::vector<double> bounds;
        try {
            // Items that are not numbers become NaN, and an unreadable range is emptied, so both
            // fail the single check below.
            for (py::handle v : range) bounds.push_back(as_float(v).value_or(std::nan("")));
        } catch (py::error_already_set &error) {
            pass_interrupts(error);
            bounds.clear();
        }
        if (bounds.size() != 2 || !std::isfinite(bounds[0]) || !std::isfinite(bounds[1]) || bounds[0] > bounds[1])
            throw py::value_error("binning_range must be two finite numbers (low, high) with low <= high, got " +
                                  repr_text(range));
        entry["method"] = "customize";
        entry["range"] = py::make_tuple(bounds[0], bounds[1]);
    } else {
        throw py::value_error("binning_method must be 'quantile' or 'customize', got " + repr_text(method_name));
    }
    // Binning a feature again replaces its earlier entry in the open configuration.
    open_config(service)[feature] = entry;
}

void add_new_config(fairness_service &service) {
    py::dict open = open_config(service);
    // The early return also means repeated calls close nothing further.
    if (py::len(open) == 0) return;  // an empty configuration would only repeat the baseline
    // The dict object itself moves into binning_list.
    append_to(service.binning_list, "binning_list", open);
    // A fresh dict is needed because the closed configuration is the old object: without it, later
    // set_feature_bin calls would edit the closed one.
    service.binning_dict = py::dict();
}

py::object get_binning_table(fairness_service &service) {
    text_table table({"Config", "Feature", "Method", "Setting"});
    const std::vector<py::dict> configs = all_configs(service);
    for (std::size_t c = 0; c < configs.size(); ++c)
        for (const binning &b : read_config(configs[c])) {
            table.values[0].append("Config " + std::to_string(c + 1));
            table.values[1].append(text(b.feature));
            table.values[2].append(b.quantile ? "quantile" : "customize");
            table.values[3].append(b.describe());
        }
    return table.frame();
}

py::tuple get_binning_bound(fairness_service &service, py::handle feature) {
    const model_data &model = service.model();
    numerical_feature(model, feature);
    // No finite value at all gives an empty range, which raises instead of returning a bound.
    const auto span = finite_range(feature_values(model, feature));
    if (!span) throw py::value_error("feature '" + text(feature) + "' has no values to bin");
    return py::make_tuple(span->first, span->second);
}

py::object feature_rebinning(fairness_service &service, const std::string &performance_metric,
                             const std::string &fairness_metric, py::handle favorable_class,
                             py::handle favorable_threshold) {
    const model_data &model = service.model();
    const evaluation_setting setting =
        make_evaluation_setting(service, performance_metric, fairness_metric, favorable_class, favorable_threshold);
    std::vector<std::vector<binning>> configs;
    py::list recorded;
    // Every configuration is read and checked before any evaluation runs, so an invalid one raises
    // before anything is appended to binning_result.
    for (const py::dict &config : all_configs(service)) {
        configs.push_back(read_config(config));
        for (const binning &b : configs.back()) numerical_feature(model, b.feature);
        // A copy of each dict, so later edits to binning_dict leave the recorded configuration as
        // it was evaluated.
        recorded.append(py::dict(config));
    }

    scenario_table table(setting, "Config", "Binning");
    table.add(baseline_name, "as registered", evaluate(model, setting, model.prediction));
    vexo::array_memory memory;
    for (std::size_t c = 0; c < configs.size(); ++c) {
        // All binned columns of one configuration replace their features together in a single
        // prediction.
        vexo::replaced_columns binned_columns;
        for (const binning &b : configs[c]) {
            const float_column values = feature_values(model, b.feature);
            py::array binned = memory.get(py::dtype::of<double>(), {static_cast<py::ssize_t>(values.size())});
            const std::span<double> out(static_cast<double *>(binned.mutable_data()), values.size());
            if (b.quantile)
                rebin_by_edges(values, quantile_edges(values, b.bins), out);
            else
                merge_range(values, b.low, b.high, out);
            binned_columns.emplace_back(b.feature, binned);
        }
        table.add("Config " + std::to_string(c + 1), describe(configs[c]),
                  evaluate(model, setting, predict(model, binned_columns, memory)));
    }
    py::dict result = scenario_result(setting, table.frame());
    result["configs"] = recorded;
    // The result is stored only after every configuration has been evaluated;
    // get_feature_rebinning_config reads it back from here.
    append_to(service.binning_result, "binning_result", result);
    return result;
}

py::object get_feature_rebinning_config(fairness_service &service, const std::string &performance_metric,
                                        const std::string &fairness_metric) {
    const py::list results = sequence_attribute(service.binning_result, "binning_result");
    // Scans from the newest result backwards, so the latest match for these metrics wins; entries
    // that are not dicts are skipped.
    for (std::size_t i = py::len(results); i-- > 0;) {
        py::handle r = results[i];
        if (!py::isinstance<py::dict>(r)) continue;
        py::dict result = py::reinterpret_borrow<py::dict>(r);
        if (result.contains("performance_metric") && result.contains("fairness_metric") &&
            text(result["performance_metric"]) == performance_metric &&
            text(result["fairness_metric"]) == fairness_metric)
            return py::dict(result);
    }
    throw py::value_error("no rebinning result for " + performance_metric + " and " + fairness_metric +
                          ": evaluate the configurations with feature_rebinning first");
}

}  // namespace

void bind_rebinning(py::class_<fairness_service> &cls) {
    // get_binning_table, add_new_config and get_feature_rebinning_config are bound directly; the
    // members that read the model's data go through on_model_now.
    cls.def("get_binning_table", &get_binning_table, "The binning configurations, one row per binned feature.");
    cls.def("get_binning_bound", on_model_now(&get_binning_bound), "feature"_a,
            "(low, high): the smallest and largest value of a numerical feature.");
    cls.def("set_feature_bin", on_model_now(&set_feature_bin), "binning_feature"_a, "binning_method"_a,
            "binning_range"_a = py::none(), "binning_num"_a = py::none(),
            "Records one feature's binning in the open configuration: 'quantile' with binning_num bins, or "
            "'customize' merging binning_range (low, high) into one bin.");
    cls.def("add_new_config", &add_new_config, "Closes the open configuration; the next binning opens a new one.");
    cls.def("feature_rebinning", on_model_now(&feature_rebinning), "performance_metric"_a, "fairness_metric"_a,
            "favorable_class"_a, "favorable_threshold"_a,
            "Evaluates every configuration beside the baseline and appends the result to binning_result.");
    cls.def("get_feature_rebinning_config", &get_feature_rebinning_config, "performance_metric"_a, "fairness_metric"_a,
            "The latest result for these metrics, for feature_rebinning_plot.");
    cls.def(
        "feature_rebinning_plot",
        [](fairness_service &service, py::object config) {
            // The chart is labelled by weighted_pair_labels of the service's current pairs, not by
            // anything stored in the result.
            draw_scenarios(config, "Rebinning", weighted_pair_labels(service.pairs().pairs()));
        },
        "config"_a, "Draws a result of get_feature_rebinning_config.");
}

}  // namespace fairness_api
