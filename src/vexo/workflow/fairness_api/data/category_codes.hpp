// A column as category codes, the form in which the passes over the rows
// read a categorical column.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace fairness_api {

namespace py = pybind11;

// pandas.factorize's codes (-1 for a missing value) and the distinct values
// they index.
struct category_codes {
    py::object array;  // the codes' NumPy array (int32), which holds them
    std::span<const std::int32_t> codes;
    py::object uniques;
};

// The codes of a column of the frame, as pandas.factorize gives them (text
// is factorized in C++ where it can be). Raises ValueError when the column
// cannot be read as `rows` codes.
category_codes factorize_column(py::handle frame, py::handle column, std::size_t rows);

}  // namespace fairness_api
