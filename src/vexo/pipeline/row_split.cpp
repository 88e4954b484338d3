// The rows a model was trained on and the rows it is evaluated on: a
// reproducible random split, or positions given by the caller. Every check
// and complement goes through a mark per row, so the cost stays linear in
// the rows however many there are.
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

// One mark per row, set for the rows listed (which must lie in 0..rows-1).
std::vector<std::uint8_t> marks_of(const positions &listed, py::ssize_t rows) {
    std::vector<std::uint8_t> marks(static_cast<std::size_t>(rows), 0);
    const std::int64_t *row = listed.data();
    for (py::ssize_t i = 0; i < listed.size(); ++i) marks[static_cast<std::size_t>(row[i])] = 1;
    return marks;
}

// The rows whose mark is `wanted`, in order.
positions rows_marked(const std::vector<std::uint8_t> &marks, std::uint8_t wanted) {
    std::size_t count = 0;
    for (std::uint8_t mark : marks) count += mark == wanted;
    positions out(static_cast<py::ssize_t>(count));
    std::int64_t *next = out.mutable_data();
    for (std::size_t row = 0; row < marks.size(); ++row)
        if (marks[row] == wanted) *next++ = static_cast<std::int64_t>(row);
    return out;
}

// The caller's positions, checked against the number of rows.
positions given_positions(py::handle given, py::ssize_t rows, const std::string &argument) {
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

    // (Unsigned positions beyond int64 wrap to negative ones, refused below.)
    positions copy = numpy().attr("array")(array, "dtype"_a = "int64", "copy"_a = true);
    const std::int64_t *row = copy.data();
    for (py::ssize_t i = 0; i < copy.size(); ++i)
        if (row[i] < 0 || row[i] >= rows)
            throw py::value_error(argument + " holds positions outside 0.." + std::to_string(rows - 1) +
                                  " (the data has " + std::to_string(rows) + " rows)");
    std::vector<std::uint8_t> seen(static_cast<std::size_t>(rows), 0);
    for (py::ssize_t i = 0; i < copy.size(); ++i) {
        std::uint8_t &mark = seen[static_cast<std::size_t>(row[i])];
        if (mark) throw py::value_error(argument + " lists a row more than once");
        mark = 1;
    }
    return copy;
}

}  // namespace

row_split split_rows(py::ssize_t rows, py::handle test_size, py::handle random_state, py::handle train_index,
                     py::handle test_index) {
    positions train, test;  // empty arrays until set
    if (train_index.is_none() && test_index.is_none()) {
        // train_test_split's own split (a ShuffleSplit, test_size None meaning
        // a quarter), without its gathering the rows by those positions.
        py::object splitter = py::module_::import("sklearn.model_selection")
                                  .attr("ShuffleSplit")("n_splits"_a = 1,
                                                        "test_size"_a = test_size.is_none() ? py::float_(0.25)
                                                                                           : py::reinterpret_borrow<py::object>(test_size),
                                                        "random_state"_a = random_state);
        py::object placeholder = numpy().attr("empty")(rows, "dtype"_a = "int8");  // only its length is read
        py::tuple parts = py::module_::import("builtins").attr("next")(splitter.attr("split")(placeholder));
        // Both sides in row order.
        const std::vector<std::uint8_t> in_test = marks_of(positions(py::object(parts[1])), rows);
        train = rows_marked(in_test, 0);
        test = rows_marked(in_test, 1);
    } else {
        if (!train_index.is_none()) train = given_positions(train_index, rows, "train_index");
        if (!test_index.is_none()) test = given_positions(test_index, rows, "test_index");
        // The side not given is every other row.
        if (train_index.is_none()) train = rows_marked(marks_of(test, rows), 0);
        if (test_index.is_none()) test = rows_marked(marks_of(train, rows), 0);
        if (train.size() == 0 || test.size() == 0)
            throw py::value_error("the split leaves no rows to " + std::string(train.size() == 0 ? "train" : "test") +
                                  " on");
        const std::vector<std::uint8_t> in_train = marks_of(train, rows);
        const std::int64_t *row = test.data();
        for (py::ssize_t i = 0; i < test.size(); ++i)
            if (in_train[static_cast<std::size_t>(row[i])]) throw py::value_error("train_index and test_index share rows");
    }
    return {read_only(train), read_only(test)};
}

}  // namespace pipeline
