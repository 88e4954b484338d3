// A column as category codes, the form in which the passes over the rows
// read a categorical column, and which of them a category picks.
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

// Position of a category among the distinct values of a factorized column;
// -1 (pandas' code of a missing value) for a missing category, -2 when it is
// not there. The value is looked up as Python compares it; a category handed
// over as text (e.g. "1" for the value 1) matches by its text.
std::int32_t code_of(const category_codes &column, py::handle category);

}  // namespace fairness_api
