// `feature_select` and `feature_select_plot`. A feature's information is
// removed by replacing its column, over every evaluated row, with one neutral
// value: the mean for a numerical feature, the most frequent value for any
// other. The model still receives every column it expects, so pipelines with
// their own column handling work unchanged.
#include "mitigation/feature_removal.hpp"

#include <pybind11/numpy.h>

#include <algorithm>
#include <cmath>

#include "charts/number_texts.hpp"
#include "common/category_names.hpp"
#include "common/errors.hpp"
#include "compute/bin_mean.hpp"
#include "data/buffers.hpp"
#include "data/category_codes.hpp"
#include "mitigation/scenario_chart.hpp"
#include "mitigation/scenarios.hpp"

namespace fairness_api {

using namespace pybind11::literals;

double neutral_mean(std::span<const double> values) {
    return kept_values(values, [](double v) { return std::isfinite(v); }).mean();
}

namespace {

// How many rows hold each code; four tallies side by side, so that runs of
// one code do not wait on each other's increments.
std::vector<std::size_t> code_counts(const category_codes &codes) {
    const std::size_t distinct = py::len(codes.uniques);
    std::vector<std::size_t> lanes(4 * distinct, 0);
    const std::span<const std::int32_t> all = codes.codes;
    std::size_t i = 0;
    for (; i + 4 <= all.size(); i += 4)
        for (std::size_t lane = 0; lane < 4; ++lane)
            if (all[i + lane] >= 0) ++lanes[lane * distinct + static_cast<std::size_t>(all[i + lane])];
    for (; i < all.size(); ++i)
        if (all[i] >= 0) ++lanes[static_cast<std::size_t>(all[i])];
    std::vector<std::size_t> counts(distinct, 0);
    for (std::size_t lane = 0; lane < 4; ++lane)
        for (std::size_t code = 0; code < distinct; ++code) counts[code] += lanes[lane * distinct + code];
    return counts;
}

// The column `original`'s value at row `first`, on each row of `index`, as
// a Series of the column's own type. A column over NumPy objects (plain
// objects, or pandas' Python-backed text) gets them in one pass, one
// reference each; any other kind takes them through its array's `take`.
py::object repeated(py::handle original, py::ssize_t first, py::handle index) {
    py::module_ pandas = py::module_::import("pandas"), numpy = py::module_::import("numpy");
    const auto rows = static_cast<std::size_t>(py::len(index));
    py::object values = original.attr("array");
    py::object backing = py::getattr(values, "_ndarray", py::none());
    if (py::isinstance<py::array>(backing) && py::array(backing).ndim() == 1 &&
        py::array(backing).dtype().kind() == 'O') {
        py::object value = backing[py::int_(first)];
        // NumPy zero-fills a new array of objects: no row holds a reference yet.
        py::array column(py::array(backing).dtype(), std::vector<py::ssize_t>{static_cast<py::ssize_t>(rows)});
        auto **objects = static_cast<PyObject **>(column.mutable_data());
        for (std::size_t i = 0; i < rows; ++i) {
            Py_INCREF(value.ptr());
            objects[i] = value.ptr();
        }
        // A column of NumPy objects is handed to pandas as the array itself:
        // pandas 2 unwraps its own wrapper of one by asking every row
        // whether it is missing.
        if (py::isinstance(original.attr("dtype"), numpy.attr("dtype")))
            return pandas.attr("Series")(column, "index"_a = index, "dtype"_a = original.attr("dtype"),
                                         "copy"_a = false);
        return pandas.attr("Series")(values.attr("_from_backing_data")(column), "index"_a = index, "copy"_a = false);
    }
    // np.zeros leaves its pages to the kernel's zero page until written.
    py::object at_first = numpy.attr("zeros")(rows, "dtype"_a = "intp");
    return pandas.attr("Series")(values[py::slice(first, first + 1, 1)].attr("take")(at_first), "index"_a = index,
                                 "copy"_a = false);
}

struct replacement {
    py::object column;  // the neutral column, one value per evaluated row
    std::string text;   // the neutral value as the table shows it
};

replacement neutral_column(const model_data &model, py::handle feature, bool numerical) {
    py::object pandas = py::module_::import("pandas");
    py::object original = model.features[feature];
    py::object index = model.features.attr("index");
    const std::size_t rows = model.rows();
    if (numerical) {
        const double mean = neutral_mean(frame_float_column(model.features, feature, rows, "feature " + text(feature)));
        // One value seen on every row, no memory of its own: the predict's
        // frame copies it into its block of floats.
        py::object column = py::module_::import("numpy").attr("broadcast_to")(py::float_(mean), rows);
        return {pandas.attr("Series")(column, "index"_a = index, "dtype"_a = "float64", "copy"_a = false),
                std::isnan(mean) ? std::string("missing (no values)") : "mean " + drawing::setting_number(mean)};
    }
    // The most frequent values counted over the column's codes; pandas orders
    // the tied ones as its `mode` does. It warns when they do not compare (a
    // number beside a date) and keeps them in the order they appear; that
    // first one is as good as any, and the warning would otherwise be printed
    // into the user's chart area.
    const category_codes &codes = model.feature_categories(feature);
    const std::vector<std::size_t> counts = code_counts(codes);
    const std::size_t most = counts.empty() ? 0 : *std::max_element(counts.begin(), counts.end());
    if (most == 0) {
        return {pandas.attr("Series")(py::none(), "index"_a = index, "dtype"_a = original.attr("dtype")),
                "missing (no values)"};
    }
    py::list tied_codes;
    for (std::size_t code = 0; code < counts.size(); ++code)
        if (counts[code] == most) tied_codes.append(code);
    py::object tied =
        py::isinstance<py::list>(codes.uniques)
            ? py::object(py::module_::import("builtins").attr("map")(codes.uniques.attr("__getitem__"), tied_codes))
            : codes.uniques.attr("take")(tied_codes);
    py::module_ warnings = py::module_::import("warnings");
    py::object modes;
    vexo::with_context(warnings.attr("catch_warnings")(), [&] {
        warnings.attr("simplefilter")("ignore");
        modes =
            pandas.attr("Series")(py::list(tied), "dtype"_a = original.attr("dtype")).attr("mode")("dropna"_a = true);
    });
    py::object mode = modes.attr("iloc")[py::int_(0)];
    // The column's own type (a pandas category, say) for models that read
    // it from the dtype: the row that first holds the mode, repeated.
    std::int32_t chosen = -1;
    for (std::size_t code = 0; code < counts.size() && chosen < 0; ++code)
        if (counts[code] == most && py::object(codes.uniques[py::int_(code)]).equal(mode))
            chosen = static_cast<std::int32_t>(code);
    // Named as a group of the feature's categories would name it ('1' beside 1).
    const vexo::category_names names(codes.uniques);
    const std::string neutral_text = "most frequent " + names(mode);
    if (chosen < 0) return {pandas.attr("Series")(mode, "index"_a = index), neutral_text};
    const auto first =
        static_cast<py::ssize_t>(std::find(codes.codes.begin(), codes.codes.end(), chosen) - codes.codes.begin());
    return {repeated(original, first, index), neutral_text};
}

py::object feature_select(const fairness_service &service, const std::string &performance_metric,
                          const std::string &fairness_metric, py::handle favorable_class,
                          py::handle favorable_threshold) {
    const model_data &model = service.model();
    const evaluation_setting setting =
        make_evaluation_setting(service, performance_metric, fairness_metric, favorable_class, favorable_threshold);
    scenario_table table(setting, "Removed Feature", "Replaced By");
    table.add(baseline_name, "nothing removed", evaluate(model, setting, model.prediction));

    const std::size_t types = py::len(model.feature_types);
    vexo::array_memory memory;
    for (std::size_t i = 0; i < py::len(model.feature_names); ++i) {
        py::object feature = model.feature_names[i];
        const bool numerical = i < types && text(model.feature_types[i]) == "numerical";
        const replacement neutral = neutral_column(model, feature, numerical);
        table.add(text(feature), neutral.text,
                  evaluate(model, setting, predict(model, {{feature, neutral.column}}, memory)));
    }
    return scenario_result(setting, table.frame());
}

}  // namespace

void bind_feature_removal(py::class_<fairness_service> &cls) {
    cls.def("feature_select", on_model_now(&feature_select), "performance_metric"_a, "fairness_metric"_a,
            "favorable_class"_a, "favorable_threshold"_a,
            "Evaluates the model with each feature replaced by a neutral value (mean or most frequent value), "
            "beside the baseline; returns the result for feature_select_plot.");
    cls.def(
        "feature_select_plot",
        [](fairness_service &service, py::object result) {
            draw_scenarios(result, "Feature removal", weighted_pair_labels(service.pairs().pairs()));
        },
        "result"_a, "Draws a result of feature_select.");
}

}  // namespace fairness_api
