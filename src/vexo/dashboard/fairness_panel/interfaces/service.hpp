// Typed view of the fairness analysis service (FairnessAPI, FairnessAPI_ziriv,
// FairnessCompareAPI). The only place that knows the service's member names;
// the tabs call these functions. A view is made from the panel at each use.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>

#include "module_names.hpp"

namespace fairness_panel {

namespace py = pybind11;
using namespace pybind11::literals;

// Holds one service object and looks up every member by name on each call, so a value reassigned
// on the service is seen at the next call; the view itself caches nothing.
class service_view {
public:
    // Keeps a reference to the Python object rather than a copy, so setters made through the view
    // change the object the panel holds.
    explicit service_view(py::object service) : service_(std::move(service)) {}

    // The panel attribute holding the service object, read afresh.
    static service_view of(py::handle panel, const char *attribute) {
        // Reading the attribute at each use means a panel that has replaced its service is
        // answered by the new one; a missing attribute raises AttributeError.
        return service_view(panel.attr(attribute));
    }

    // The three factories return the bare service object, not a view; the caller stores it on the
    // panel and later wraps it with `of`.
    static py::object make_fairness_api(py::handle pipeline, py::handle original_scale) {
        return module_name("FairnessAPI")("pipeline"_a = pipeline, "original_scale"_a = original_scale);
    }
    static py::object make_fairness_api_ziriv(py::handle pipeline, py::handle original_scale) {
        return module_name("FairnessAPI_ziriv")("pipeline"_a = pipeline, "original_scale"_a = original_scale);
    }
    static py::object make_compare_api(py::handle pipelines, py::handle output_permission) {
        return module_name("FairnessCompareAPI")("pipelines"_a = pipelines, "output_permission"_a = output_permission);
    }

    // The wrapped object, for passing to Python code that takes the service itself.
    const py::object &object() const { return service_; }

    // Data and group pairs.
    py::object get_df() const { return service_.attr("get_df")(); }
    py::object get_group_df() const { return service_.attr("get_group_df")(); }
    py::object get_categories() const { return service_.attr("get_categories")(); }
    py::object get_reference() const { return service_.attr("get_reference")(); }
    // Indexes the fairness object's `reference_dict` by the attribute; an attribute with no entry
    // raises the dict's KeyError.
    py::object reference_label(py::handle attribute) const {
        return service_.attr("fairness").attr("reference_dict")[attribute];
    }
    void add_reference(py::handle column, py::handle reference) const {
        service_.attr("add_reference")("column"_a = column, "reference"_a = reference);
    }
    void add_protected(py::handle column, py::handle protected_) const {
        service_.attr("add_protected")("column"_a = column, "protected"_a = protected_);
    }
    // Unlike the other pair calls, the arguments go by position, in the order reference,
    // protected, name.
    void add_weighted_pair(py::handle reference, py::handle protected_, py::handle name) const {
        service_.attr("add_weighted_pair")(reference, protected_, name);
    }
    // The index is passed under the keyword `remove_id`.
    void remove_pair(py::handle index) const { service_.attr("remove_pair")("remove_id"_a = index); }
    // An attribute, not a call; the segmented tab indexes it by column and then by "type".
    py::object meta_info() const { return service_.attr("meta_info"); }

    // The model.
    py::object estimator() const { return service_.attr("estimator"); }
    py::object target_name() const { return service_.attr("target_name"); }
    // Converted by Python truth testing, so None or an empty value reads as false.
    bool is_regressor_flag() const { return py::bool_(service_.attr("is_regressor")); }
    bool uninstalled() const { return py::bool_(service_.attr("uninstalled")); }
    py::object metrics_list() const { return service_.attr("metrics_list"); }

    // Favourable setting, stored as given.
    py::object fav_threshold() const { return service_.attr("fav_threshold"); }
    py::object fav_class() const { return service_.attr("fav_class"); }
    void set_fav_threshold(py::handle value) const { service_.attr("fav_threshold") = value; }
    // Both setters store the value unconverted, so a threshold typed as the text "0.5" stays text
    // until `favourable_setting_of` turns it into a float.
    void set_fav_class(py::handle value) const { service_.attr("fav_class") = value; }

    // Evaluation: both draw into the current output area.
    void performance(py::handle metric, py::handle favorable_class, py::handle favorable_threshold,
                     py::handle metric_threshold, py::handle figsize) const {
        // Every argument goes by keyword, so the order of this wrapper's parameters need not match
        // the service's.
        service_.attr("performance")("metric"_a = metric, "favorable_class"_a = favorable_class,
                                     "favorable_threshold"_a = favorable_threshold,
                                     "metric_threshold"_a = metric_threshold, "figsize"_a = figsize);
    }
    void marginal(py::handle segmented_feature, py::handle favorable_class, py::handle favorable_threshold,
                  py::handle metric_threshold, py::handle bins, py::handle metric) const {
        service_.attr("marginal")("segmented_feature"_a = segmented_feature, "favorable_class"_a = favorable_class,
                                  "favorable_threshold"_a = favorable_threshold,
                                  "metric_threshold"_a = metric_threshold, "bins"_a = bins, "metric"_a = metric);
    }

    // Mitigation: thresholds.
    py::object cal_cut_off(py::handle performance_metric, py::handle fairness_metric, py::handle favorable_class,
                           py::handle favorable_threshold_bins) const {
        // The result is returned as the service gives it, unread here.
        return service_.attr("cal_cut_off")("performance_metric"_a = performance_metric,
                                            "fairness_metric"_a = fairness_metric,
                                            "favorable_class"_a = favorable_class,
                                            "favorable_threshold_bins"_a = favorable_threshold_bins);
    }
    // An attribute read, not a call.
    py::object grid_step() const { return service_.attr("grid_step"); }
    py::object choose_cut_off(py::handle favorable_threshold) const {
        return service_.attr("choose_cut_off")("favorable_threshold"_a = favorable_threshold);
    }

    // Mitigation: feature removal and rebinning.
    py::object feature_select(py::handle performance_metric, py::handle fairness_metric, py::handle favorable_class,
                              py::handle favorable_threshold) const {
        return service_.attr("feature_select")("performance_metric"_a = performance_metric,
                                               "fairness_metric"_a = fairness_metric,
                                               "favorable_class"_a = favorable_class,
                                               "favorable_threshold"_a = favorable_threshold);
    }
    // Takes whatever `feature_select` returned and hands it straight back to the service for
    // drawing.
    py::object feature_select_plot(py::handle result) const { return service_.attr("feature_select_plot")(result); }
    py::object feature_rebinning(py::handle performance_metric, py::handle fairness_metric,
                                 py::handle favorable_class, py::handle favorable_threshold) const {
        return service_.attr("feature_rebinning")("performance_metric"_a = performance_metric,
                                                  "fairness_metric"_a = fairness_metric,
                                                  "favorable_class"_a = favorable_class,
                                                  "favorable_threshold"_a = favorable_threshold);
    }
    py::object get_feature_rebinning_config(py::handle performance_metric, py::handle fairness_metric) const {
        return service_.attr("get_feature_rebinning_config")("performance_metric"_a = performance_metric,
                                                             "fairness_metric"_a = fairness_metric);
    }
    py::object feature_rebinning_plot(py::handle config) const {
        return service_.attr("feature_rebinning_plot")(config);
    }
    py::object get_binning_table() const { return service_.attr("get_binning_table")(); }
    py::object get_binning_bound(py::handle feature) const { return service_.attr("get_binning_bound")(feature); }
    py::object set_feature_bin(py::handle feature, py::handle method, py::handle range, py::handle number) const {
        // The wrapper's short names map onto the service's `binning_` keywords.
        return service_.attr("set_feature_bin")("binning_feature"_a = feature, "binning_method"_a = method,
                                                "binning_range"_a = range, "binning_num"_a = number);
    }
    py::object add_new_config() const { return service_.attr("add_new_config")(); }
    py::object binning_result() const { return service_.attr("binning_result"); }
    // The performance metric the last rebinning evaluation was computed for:
    // the seventh column label of its "value" table; nothing before the first
    // evaluation (or after a clear).
    std::optional<py::object> last_binning_metric() const {
        py::object results = binning_result();
        // An empty list means no evaluation is stored.
        if (py::len(results) == 0) return std::nullopt;
        // For example, with three stored results index -1 picks the third, and column label 6 of
        // its "value" table is the seventh.
        return results[py::int_(-1)][py::str("value")].attr("columns")[py::int_(6)];
    }
    void clear_binning() const {
        // The three attributes are replaced by fresh empty containers, so `last_binning_metric`
        // returns nothing afterwards.
        service_.attr("binning_result") = py::list();
        service_.attr("binning_list") = py::list();
        service_.attr("binning_dict") = py::dict();
    }

private:
    // The single object that every accessor and setter reaches through.
    py::object service_;
};

}  // namespace fairness_panel
