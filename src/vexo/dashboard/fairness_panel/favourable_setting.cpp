// The group-pair and favourable-setting checks, and the notice of a refusal.
#include "favourable_setting.hpp"

#include <cmath>

#include "common/python_values.hpp"
#include "interfaces/widget_helpers.hpp"
#include "python_comparisons.hpp"

namespace fairness_panel {

// Forwards the refusal's text and signal type to the notice helper, which displays into whatever
// output area is current at the call, so a call made from inside a tab's bound callback lands in
// that tab's chart area.
void show(const refusal &refused) { vx::show_notice(refused.text, refused.signal_type); }

std::optional<refusal> group_pair_refusal(const service_view &service) {
    // An empty reference collection, such as an empty list, counts as no group pair; only its
    // length is checked, not its contents.
    if (py::len(service.get_reference()) == 0) return refusal{"No group selected", "info"};
    return std::nullopt;
}

std::variant<favourable_setting, refusal> favourable_setting_of(const service_view &service) {
    // The class is read before the threshold, and both are read even when the threshold is later
    // refused.
    py::object fav_class = service.fav_class();
    py::object fav_threshold = service.fav_threshold();

    // Any stored class other than the two words passes through unchanged, so a stored 0 or 1
    // reaches the service as it is.
    py::object favorable_class = fav_class;
    if (equals(fav_class, "lower")) {
        favorable_class = py::int_(0);
    } else if (equals(fav_class, "higher")) {
        favorable_class = py::int_(1);
    }

    std::variant<py::object, refusal> favorable_threshold = favourable_threshold_of(fav_threshold);
    if (const refusal *refused = std::get_if<refusal>(&favorable_threshold)) return *refused;
    return favourable_setting{favorable_class, std::get<py::object>(std::move(favorable_threshold))};
}

std::variant<py::object, refusal> favourable_threshold_of(py::handle fav_threshold) {
    // "nan" and "inf" read as floats too, but no prediction can be compared
    // with them, so they are refused like any other word.
    const std::optional<double> number = vexo::as_float(fav_threshold);
    // For example, "0.5" gives 0.5, while "abc", "nan" or "inf" give the error refusal.
    if (!number || !std::isfinite(*number)) return refusal{"Threshold input should be numeric", "error"};
    return py::float_(*number);
}

std::optional<favourable_setting> check_favourable_setting(const service_view &service) {
    // The group check runs first, so with no pair and a threshold of "abc" only "No group
    // selected" is shown and the favourable setting is never read.
    if (std::optional<refusal> refused = group_pair_refusal(service)) {
        show(*refused);
        return std::nullopt;
    }
    std::variant<favourable_setting, refusal> setting = favourable_setting_of(service);
    if (const refusal *refused = std::get_if<refusal>(&setting)) {
        show(*refused);
        return std::nullopt;
    }
    return std::get<favourable_setting>(std::move(setting));
}

}  // namespace fairness_panel
