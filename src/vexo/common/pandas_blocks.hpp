// A pandas frame as pandas holds it, in blocks of columns: taking a frame's
// blocks apart and making a frame over blocks without a copy. pandas 3 does
// it through `pandas.api.internals`, 2.x through its block manager.
#pragma once

#include <pybind11/pybind11.h>

#include <vector>

namespace vexo {

namespace py = pybind11;

// A block of a frame as pandas lays it out: a 2-D NumPy array of shape
// (columns, rows), each column contiguous, or an extension array (one
// column), holding the frame's columns at `positions`.
struct frame_block {
    py::object values;
    py::object positions;  // int64 NumPy array
};

// pandas 3 builds a frame from blocks through `pandas.api.internals` and
// protects shared memory by copy-on-write; 2.x (whatever its copy-on-write
// option) builds one through its block manager, and a frame over read-only
// memory refuses writes. This is the one place that tells them apart.
bool pandas_2();

// A frame over these blocks, no copy made. The blocks' positions together
// are 0..len(columns)-1.
py::object frame_from_blocks(const std::vector<frame_block> &blocks, py::handle index, py::handle columns);

// The blocks of a frame as pandas holds them.
std::vector<frame_block> blocks_of(py::handle frame);

// An int64 NumPy array of these positions.
py::object positions_array(const std::vector<py::ssize_t> &positions);

// Whether a column of this dtype lies in a NumPy block (else it is an
// extension array, a block of its own).
bool is_numpy_dtype(py::handle dtype);

inline py::object all_rows() { return py::slice(py::none(), py::none(), py::none()); }

// The rows [begin, end) of a block's values (1-D or 2-D), a view.
py::object rows_of(py::handle values, py::ssize_t begin, py::ssize_t end);

}  // namespace vexo
