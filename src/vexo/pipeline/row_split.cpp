// The rows a model was trained on and the rows it is evaluated on: a
// reproducible random split, or positions given by the caller.
#include <algorithm>
#include <cstdint>
#include <vector>

#include <pybind11/numpy.h>

#include "checks.hpp"

namespace pipeline {

namespace {

using namespace pybind11::literals;
using positions = py::array_t<std::int64_t, py::array::c_style>;

py::module_ numpy() { return py::module_::import("numpy"); }

py::object read_only(py::object array) {
    array.attr("flags").attr("writeable") = false;
    return array;
}

// The caller's positions, checked against the number of rows.
py::object given_positions(py::handle given, py::ssize_t rows, const std::string &argument) {
    py::object array = numpy().attr("asarray")(given);
    if (py::len(array.attr("shape")) != 1)
        throw py::value_error(argument + " must be a one-dimensional list of row positions");
    std::string kind = py::str(array.attr("dtype").attr("kind")).cast<std::string>();
    if (kind == "b")
        throw py::type_error(argument + " holds booleans; give row positions instead (numpy.flatnonzero(mask))");
    if (py::len(array) == 0) throw py::value_error(argument + " is empty: the model needs rows on both sides");
    if (kind != "i" && kind != "u")
        throw py::type_error(argument + " must hold integer row positions, not values of dtype " +
                             py::str(array.attr("dtype")).cast<std::string>());

    positions copy = numpy().attr("array")(array, "dtype"_a = "int64", "copy"_a = true);
    std::vector<std::int64_t> sorted(copy.data(), copy.data() + copy.size());
    std::sort(sorted.begin(), sorted.end());
    if (sorted.front() < 0 || sorted.back() >= rows)
        throw py::value_error(argument + " holds positions outside 0.." + std::to_string(rows - 1) +
                              " (the data has " + std::to_string(rows) + " rows)");
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
        throw py::value_error(argument + " lists a row more than once");
    return copy;
}

// The rows not in `taken`, in order.
py::object complement(py::handle taken, py::ssize_t rows) {
    return numpy().attr("setdiff1d")(numpy().attr("arange")(rows, "dtype"_a = "int64"), taken).attr("astype")("int64");
}

}  // namespace

row_split split_rows(py::ssize_t rows, py::handle test_size, py::handle random_state, py::handle train_index,
                     py::handle test_index) {
    py::object train, test;
    if (train_index.is_none() && test_index.is_none()) {
        py::object all_rows = numpy().attr("arange")(rows, "dtype"_a = "int64");
        py::list parts = py::module_::import("sklearn.model_selection")
                              .attr("train_test_split")(all_rows, "test_size"_a = test_size,
                                                        "random_state"_a = random_state);
        train = numpy().attr("sort")(parts[0]);
        test = numpy().attr("sort")(parts[1]);
    } else {
        if (!train_index.is_none()) train = given_positions(train_index, rows, "train_index");
        if (!test_index.is_none()) test = given_positions(test_index, rows, "test_index");
        if (!train) train = complement(test, rows);
        if (!test) test = complement(train, rows);
        if (py::len(train) == 0 || py::len(test) == 0)
            throw py::value_error("the split leaves no rows to " + std::string(py::len(train) == 0 ? "train" : "test") +
                                  " on");
        if (py::len(numpy().attr("intersect1d")(train, test)) != 0)
            throw py::value_error("train_index and test_index share rows");
    }
    return {read_only(train), read_only(test)};
}

}  // namespace pipeline
