// Reading the values that name a group: columns, ranges and weight columns.
#include "data/group_values.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "data/buffers.hpp"

namespace fairness_api {

py::object require_column(const model_data &model, py::handle column) {
    py::object label = model.column_label(column);
    if (label.is_none()) throw py::key_error("column '" + text(column) + "' is not in the data");
    return label;
}

range to_range(py::handle value, const std::string &column) {
    const std::string problem = "a numerical attribute takes a (low, high) range; got " + repr_text(value) +
                                " for '" + column + "'";
    if (py::isinstance<py::str>(value) || !py::hasattr(value, "__len__") || py::len(value) != 2)
        throw py::value_error(problem);
    const std::optional<double> low = as_float(value[py::int_(0)]);
    const std::optional<double> high = as_float(value[py::int_(1)]);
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
    for (double w : out.weights) {
        if (!(w >= 0) || !std::isfinite(w))
            throw py::value_error("weight column '" + name + "' must hold finite weights >= 0");
        out.largest = std::max(out.largest, w);
    }
    return out;
}

}  // namespace fairness_api
