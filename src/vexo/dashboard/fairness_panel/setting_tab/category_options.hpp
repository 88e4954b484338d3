// The categories the "Setting" tab offers for a column and their names, and
// how its selectors find a column and compare a choice with their options.
#pragma once

#include <pybind11/pybind11.h>

#include "common/category_names.hpp"

namespace fairness_panel {

namespace py = pybind11;

// The distinct values of a column in ascending order, as NumPy's `unique`
// gives them; in a column whose values do not all compare, missing values go
// last and the rest is grouped by type, in an order that does not depend on
// the order of the rows.
py::list category_options(py::handle column);
// How the service names the categories of a column in its labels.
vexo::category_names category_names_of(py::handle column);
// The options of a category drop-down for a column: `category_options`, which
// the drop-down names by their text; where two categories read alike,
// (label, value) pairs in the same order that name each category as the
// service does.
py::list labelled_options(py::handle column);
// The column of `frame` at the first position of `name` among `columns`.
py::object column_values(py::handle frame, py::handle columns, py::handle name);
// Whether a chosen category is this option: the same object, or equal where
// the two compare (a missing value is an option like any other).
bool same_option(py::handle a, py::handle b);
// `same_option` for a selection widget's `equals`.
py::object option_equals();

}  // namespace fairness_panel
