// Reading the values that name a group: columns, ranges and weight columns.
#include "data/group_values.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "data/buffers.hpp"

namespace fairness_api {

// Returns the data's own label for `column`; a None label means the column is absent and raises
// KeyError.
py::object require_column(const model_data &model, py::handle column) {
    py::object label = model.column_label(column);
    if (label.is_none()) throw py::key_error("column '" + text(column) + "' is not in the data");
    return label;
}

range to_range(py::handle value, const std::string &column) {
    const std::string problem = "a numerical attribute takes a (low, high) range; got " + repr_text(value) +
                                " for '" + column + "'";
    // Text is refused here because a string has a length and could pass as two characters; equal
    // bounds pass, so (5, 5) gives an empty range.
    if (py::isinstance<py::str>(value) || !py::hasattr(value, "__len__") || py::len(value) != 2)
        throw py::value_error(problem);
    const std::optional<double> low = as_float(value[py::int_(0)]);
    const std::optional<double> high = as_float(value[py::int_(1)]);
    // A bound given as text is refused whatever as_float makes of it.
    if (!low || !high || py::isinstance<py::str>(value[py::int_(0)]) || py::isinstance<py::str>(value[py::int_(1)]))
        throw py::value_error(problem);
    const range r{*low, *high};
    if (!std::isfinite(r.low) || !std::isfinite(r.high))
        throw py::value_error("range bounds must be finite numbers; got " + repr_text(value) + " for '" + column + "'");
    if (r.low > r.high) throw py::value_error(problem);
    return r;
}

weight_values weight_column(const model_data &model, py::handle column) {
    const py::object label = require_column(model, column);
    const std::string name = text(label);
    weight_values out{model.numbers(label, "weight column '" + name + "'")};
    // One pass without a branch, in lanes that the compiler keeps in vector
    // registers: it runs at every evaluation. w * 0 is NaN for a missing or
    // infinite weight, and so is their sum.
    constexpr std::size_t lanes = 8;
    // Every lane starts at 0, so `smallest` ends at most 0 and `largest` at least 0. A negative
    // weight makes `smallest` negative and fails the `>= 0` test. A NaN leaves min and max at
    // their earlier value, so only `poison` catches it.
    double smallest[lanes] = {}, largest[lanes] = {}, poison[lanes] = {};
    const double *w = out.weights.data();
    const std::size_t n = out.weights.size();
    auto take = [&](std::size_t l, double v) {
        smallest[l] = std::min(smallest[l], v);
        largest[l] = std::max(largest[l], v);
        poison[l] += v * 0.0;
    };
    std::size_t i = 0;
    for (; i + lanes <= n; i += lanes)
        for (std::size_t l = 0; l < lanes; ++l) take(l, w[i + l]);
    // The leftover weights, fewer than eight, all go to lane 0.
    for (; i < n; ++i) take(0, w[i]);
    for (std::size_t l = 0; l < lanes; ++l)
        if (!(smallest[l] >= 0) || poison[l] != 0)
            throw py::value_error("weight column '" + name + "' must hold finite weights >= 0");
    // For an empty column, or one of only zeros, this is 0.
    out.largest = *std::max_element(largest, largest + lanes);
    return out;
}

}  // namespace fairness_api
