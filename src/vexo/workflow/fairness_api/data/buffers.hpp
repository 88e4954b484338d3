// Getting contiguous C++ data out of NumPy/pandas objects, with the size and
// type checks that keep a bad column from ever reaching a raw index; tables
// built row by row; and the common reader of Python values, which the whole
// service uses.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/python_values.hpp"

namespace fairness_api {

namespace py = pybind11;

using vexo::as_float;
using vexo::format;
using vexo::pass_interrupts;
using vexo::repr_text;
using vexo::text;

// A 1-d float64 array as C++ reads it: the NumPy array, which keeps the
// values alive, and a view of them.
struct float_column {
    py::object array;
    std::span<const double> values;

    std::size_t size() const { return values.size(); }
    const double *data() const { return values.data(); }
    operator std::span<const double>() const { return values; }
};

// An array-like (NumPy array, list, pandas Series) as float64 values: the
// very array when it is contiguous float64 already, a converted copy
// otherwise. Raises ValueError when it is not numeric or its length is not
// `expected`.
inline float_column to_float_column(py::handle values, std::size_t expected, const std::string &what) {
    // numpy.ascontiguousarray rather than array_t::ensure, which clears
    // whatever error the conversion raised, an interrupt included.
    py::object converted;
    try {
        converted = py::module_::import("numpy").attr("ascontiguousarray")(values, py::arg("dtype") = "float64");
    } catch (py::error_already_set &error) {
        pass_interrupts(error);
        throw py::value_error(what + " is not numeric");
    }
    auto array = py::array_t<double, py::array::c_style>::ensure(converted);
    if (!array) throw py::value_error(what + " is not numeric");
    if (array.ndim() != 1) throw py::value_error(what + " must be one-dimensional");
    if (static_cast<std::size_t>(array.shape(0)) != expected)
        throw py::value_error(what + " has " + std::to_string(array.shape(0)) + " values, expected " +
                              std::to_string(expected));
    return {array, std::span<const double>(array.data(), expected)};
}

// A pandas Series as float64 (missing values become NaN), without a copy
// when it holds float64 already.
inline float_column series_float_column(py::handle series, std::size_t expected, const std::string &what) {
    py::object numpy = py::module_::import("numpy");
    py::object values;
    try {
        const py::object float64 = numpy.attr("dtype")("float64");
        if (py::object(series.attr("dtype")).equal(float64))
            values = series.attr("to_numpy")();
        else
            values = series.attr("to_numpy")(py::arg("dtype") = numpy.attr("float64"),
                                             py::arg("na_value") = numpy.attr("nan"));
    } catch (py::error_already_set &e) {
        pass_interrupts(e);
        throw py::value_error(what + " is not numeric");
    }
    return to_float_column(values, expected, what);
}

// A column of a pandas frame as float64, as `series_float_column` reads it.
inline float_column frame_float_column(py::handle frame, py::handle column, std::size_t expected,
                                       const std::string &what) {
    return series_float_column(frame[column], expected, what);
}

// The smallest and largest finite value; nothing when there is none.
inline std::optional<std::pair<double, double>> finite_range(std::span<const double> values) {
    double lowest = INFINITY, highest = -INFINITY;
    for (double v : values)
        if (std::isfinite(v)) {
            lowest = std::min(lowest, v);
            highest = std::max(highest, v);
        }
    if (lowest > highest) return std::nullopt;
    return std::pair{lowest, highest};
}

// A pandas frame of `columns` (one sequence of cells each) under `labels`,
// built by position so that a label given twice (a performance metric named
// like another column) still makes a column of its own.
inline py::object frame_by_position(const py::list &labels, const py::list &columns) {
    py::object pandas = py::module_::import("pandas");
    py::dict by_position;
    for (std::size_t k = 0; k < py::len(columns); ++k) by_position[py::int_(k)] = columns[k];
    py::object frame = pandas.attr("DataFrame")(by_position);
    frame.attr("columns") = pandas.attr("Index")(labels, py::arg("dtype") = "object");
    return frame;
}

// A table built row by row into named columns and handed out as a pandas
// frame whose cells keep their Python objects (dtype object).
struct text_table {
    std::vector<std::string> names;
    std::vector<py::list> values;

    explicit text_table(std::vector<std::string> column_names)
        : names(std::move(column_names)), values(names.size()) {}

    py::object frame() const {
        py::dict columns;
        for (std::size_t i = 0; i < names.size(); ++i) columns[py::str(names[i])] = values[i];
        return py::module_::import("pandas").attr("DataFrame")(columns, py::arg("dtype") = "object");
    }
};

}  // namespace fairness_api
