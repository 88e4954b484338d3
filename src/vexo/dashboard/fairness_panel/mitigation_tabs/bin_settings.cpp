// The "Binning" tab's bin settings, which follow the chosen feature and method,
// and "APPLY", which records them in the service's open configuration.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "finite_values.hpp"
#include "interfaces/widget_helpers.hpp"
#include "mitigation_tabs/binning_tab.hpp"
#include "python_comparisons.hpp"

namespace fairness_panel::binning {

namespace {

// Whether the feature has no finite value in the model's data; false when
// that cannot be read, so that the service's own error stands.
bool without_finite_value(const binning_build &build, py::handle feature) {
    try {
        return !finite_bounds(build.service().get_df()[feature]);
    } catch (py::error_already_set &unread) {
        if (!unread.matches(PyExc_Exception)) throw;
        return false;
    }
}

// The service's two bounds of a feature, low then high; none for a feature
// without a finite value, which the service refuses to bound.
std::optional<std::pair<py::object, py::object>> feature_bounds(const binning_build &build, py::handle feature) {
    std::vector<py::object> bounds;
    try {
        for (py::handle bound : build.service().get_binning_bound(feature))
            bounds.push_back(py::reinterpret_borrow<py::object>(bound));
    } catch (py::error_already_set &refused) {
        if (refused.matches(PyExc_ValueError) && without_finite_value(build, feature)) return std::nullopt;
        throw;
    }
    if (bounds.size() != 2)
        throw py::value_error("get_binning_bound gave " + std::to_string(bounds.size()) +
                              " values instead of two (low, high)");
    return std::pair{bounds[0], bounds[1]};
}

void show_info(py::str text) { vx::show_notice(text.cast<std::string>().c_str(), "info"); }

}  // namespace

void show_bin_set(const binning_build &build, py::handle feature, py::handle type) {
    if (equals(type, "Quantile")) {
        display(build.bin_size_wid.get());
        return;
    }
    if (!equals(type, "Customize")) return;
    if (equals(feature, "Select Attribute")) {
        display(py::str("Please choose attribute first"));
        return;
    }
    const std::optional<std::pair<py::object, py::object>> bounds = feature_bounds(build, feature);
    // The area would keep the slider of the last run on show until this run
    // shows it again; on show, it would fit its old range into the new bounds
    // and send that back over the new range. Off the page, it takes the new
    // settings as they are.
    clear_output();
    if (!bounds) {
        show_info(py::str("{} has no finite values: there is no range to choose.").format(feature));
        return;
    }
    const auto &[low, high] = *bounds;
    py::object bin_range = build.bin_range.get();
    // A slider over a single value would get the step 0, which the front end
    // cannot move along: it keeps its step and is not offered.
    const bool single_value = equals(low, high);
    in_one_update(bin_range, [&] {
        set_range_bounds(bin_range, low, high);
        bin_range.attr("value") = py::make_tuple(low, high);
        if (!single_value) bin_range.attr("step") = hundredth_step(low.cast<double>(), high.cast<double>());
    });
    if (single_value) {
        show_info(py::str("All values of {} are {}: there is no range to choose.").format(feature, low));
        return;
    }
    display(bin_range);
}

void rebin_fea(const binning_build &build) {
    py::object method = build.rebin_type.get().attr("value");
    const char *binning_type = nullptr;
    if (equals(method, "Quantile")) {
        binning_type = "quantile";
    } else if (equals(method, "Customize")) {
        binning_type = "customize";
    } else {
        return;
    }
    py::object feature = build.rebin_feature.get().attr("value");
    if (equals(feature, "Select Attribute")) {
        show_in_cap_out(build, "Please select attribute first", "error");
        return;
    }
    try {
        build.service().set_feature_bin(feature, py::str(binning_type), build.bin_range.get().attr("value"),
                                      build.bin_size.get().attr("value"));
    } catch (py::error_already_set &refusal) {
        // The service refuses what it cannot record (a range or a bin count
        // out of its bounds) with a ValueError or TypeError that says why.
        if (!refusal.matches(PyExc_ValueError) && !refusal.matches(PyExc_TypeError)) throw;
        show_in_cap_out(build, py::str(refusal.value()), "error");
        return;
    }
    redraw_summary(build);
    show_in_cap_out(build, "Binning Applied", "info");
}

}  // namespace fairness_panel::binning
