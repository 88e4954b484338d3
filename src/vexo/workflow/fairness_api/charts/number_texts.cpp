// Numbers for reading: rounded metric values, short scores and axis ticks,
// by Python's own formatting.
#include "charts/number_texts.hpp"

#include <cmath>

#include "common/python_values.hpp"
#include "common/tables.hpp"

namespace fairness_api::drawing {

using namespace pybind11::literals;

namespace {

// From 1e15 on, decimals would write every digit of the integer part (its
// rounding noise too): there a chart writes a number as the tables do.
bool past_decimals(double value) { return std::isfinite(value) && std::abs(value) >= 1e15; }

// Three significant digits, trailing zeros kept ("5.60", "37.6", "100").
std::string three_digits(double value) {
    std::string text = vexo::format("{:#.3g}", value);
    if (text.ends_with('.')) text.pop_back();
    return text;
}

}  // namespace

std::string with_minus_sign(std::string text) {
    if (!text.empty() && text[0] == '-') text.replace(0, 1, "\u2212");
    return text;
}

std::string rounded(metric_kind metric, double value) {
    if (past_decimals(value)) return vexo::table_number(value);
    return vexo::format(standardized(metric) ? "{:.1f}" : "{:.3f}", value);
}

std::string rounded(double value) {
    if (past_decimals(value)) return vexo::table_number(value);
    return vexo::format("{:.3f}", value);
}

std::string setting_number(double value) {
    if (past_decimals(value)) return py::repr(py::float_(value)).cast<std::string>();
    return vexo::format("{:.3f}", value);
}

std::string given_number(double value) {
    return past_decimals(value) ? vexo::table_number(value) : vexo::format("{:g}", value);
}

std::string threshold_number(double value, double step) {
    // Two values `step` apart round apart once a unit of the last digit is no
    // larger than the step. Up to 15 significant digits "{:g}" still writes
    // a number from 1e15 on with an exponent.
    if (past_decimals(value)) {
        const int exponent = static_cast<int>(std::floor(std::log10(std::abs(value))));
        int digits = 4;
        while (digits < 15 && std::isfinite(step) && step > 0.0 &&
               step < std::pow(10.0, exponent - digits + 1) * (1.0 - 1e-9))
            ++digits;
        return with_minus_sign(vexo::format(("{:." + std::to_string(digits) + "g}").c_str(), value));
    }
    int decimals = 3;
    while (decimals < 12 && std::isfinite(step) && step > 0.0 && step < std::pow(10.0, -decimals) * (1.0 - 1e-9))
        ++decimals;
    return with_minus_sign(vexo::format(("{:." + std::to_string(decimals) + "f}").c_str(), value));
}

std::string score_text(double value) {
    if (past_decimals(value)) return vexo::table_number(value);
    const double size = std::abs(value);
    // The bounds are where rounding would carry into the next unit (999,960
    // is "1.00M", not "1e+03k").
    if (!std::isfinite(value) || size >= 999.5e9) return vexo::format("{:.3g}", value);
    if (size >= 999.5e6) return three_digits(value / 1e9) + "G";
    if (size >= 999.5e3) return three_digits(value / 1e6) + "M";
    if (size >= 9999.5) return three_digits(value / 1e3) + "k";
    if (size >= 999.95) return vexo::format("{:,.0f}", value);
    if (size >= 99.9995) return vexo::format("{:.1f}", value);
    return vexo::format("{:.3f}", value);
}

void large_ticks(py::handle axis, double largest) {
    if (!past_decimals(largest)) return;
    py::module_ ticker = py::module_::import("matplotlib.ticker");
    py::cpp_function tick([](double x, py::object) -> std::string {
        return x == 0.0 ? std::string("0") : with_minus_sign(vexo::format("{:.4g}", x));
    });
    axis.attr("set_major_formatter")(ticker.attr("FuncFormatter")(tick));
    // Such numbers are wide: matplotlib spaces the ticks across an axis for
    // short ones, and these would run into each other.
    py::object locator = axis.attr("get_major_locator")();
    if (py::isinstance(axis, py::module_::import("matplotlib.axis").attr("XAxis")) &&
        py::isinstance(locator, ticker.attr("MaxNLocator")))
        locator.attr("set_params")("nbins"_a = 4);
}

void readable_ticks(py::handle axis, double largest) {
    largest = std::abs(largest);
    if (past_decimals(largest)) {
        large_ticks(axis, largest);
        return;
    }
    if (!std::isfinite(largest) || largest < 1e4 || largest >= 999.5e9) return;
    const double unit = largest >= 999.5e6 ? 1e9 : largest >= 999.5e3 ? 1e6 : 1e3;
    const std::string suffix = unit == 1e9 ? "G" : unit == 1e6 ? "M" : "k";
    // One unit for the whole axis, so that the ticks read as one scale.
    py::cpp_function tick([unit, suffix](double x, py::object) -> std::string {
        return x == 0.0 ? std::string("0") : with_minus_sign(vexo::format("{:g}", x / unit) + suffix);
    });
    axis.attr("set_major_formatter")(py::module_::import("matplotlib.ticker").attr("FuncFormatter")(tick));
}

}  // namespace fairness_api::drawing
