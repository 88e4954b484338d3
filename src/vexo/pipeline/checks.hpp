// Small helpers shared by the registration checks.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "common/python_values.hpp"

namespace pipeline {

namespace py = pybind11;

inline std::string type_name_of(py::handle value) {
    return py::str(py::type::of(value).attr("__name__")).cast<std::string>();
}

// Python's `value in container`.
inline bool contains(py::handle container, py::handle value) {
    int found = PySequence_Contains(container.ptr(), value.ptr());
    if (found < 0) throw py::error_already_set();
    return found == 1;
}

// A new list holding the items of `items` (py::list(x) would hand back x itself
// when x is already a list).
inline py::list new_list(py::handle items) {
    PyObject *list = PySequence_List(items.ptr());
    if (list == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::list>(list);
}

// A list of column names from any iterable of names; a lone string is refused,
// since iterating it would yield its letters.
py::list names_list(py::handle names, const std::string &argument);

// The row positions to train and to test on, as read-only int64 arrays.
struct row_split {
    py::object train_index;
    py::object test_index;
};
row_split split_rows(py::ssize_t rows, py::handle test_size, py::handle random_state, py::handle train_index,
                     py::handle test_index);

}  // namespace pipeline
