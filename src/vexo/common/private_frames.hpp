// Frames over rows that this package alone holds: a registration's copy of
// the caller's rows and a service's evaluated rows live in memory of their
// own (see sealed_memory.hpp), grouped into pandas' blocks as pandas groups a
// frame of its own; what a user is handed of them.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <vector>

#include "common/pandas_blocks.hpp"
#include "common/sealed_memory.hpp"

namespace vexo {

namespace py = pybind11;

// Which rows of a frame to take: all of them, a run [begin, end), or the
// int64 positions (checked by the caller to lie inside the frame).
struct row_selection {
    py::ssize_t begin = 0, end = -1;    // end -1: every row
    py::object positions = py::none();  // or int64 positions
};

// Memory for the new arrays of a run of predicts (a mitigation's scenarios),
// reused from one predict to the next: the kernel zeroes each page of fresh
// memory before its first write, which at millions of rows costs as much as
// filling it. An array is handed out again only once nothing but this holds
// it (no frame, view or model kept it), and never one of objects, whose
// references a new block must not hold yet.
class array_memory {
public:
    py::array get(const py::dtype &dtype, const std::vector<py::ssize_t> &shape);

private:
    std::vector<py::array> held_;
};

// Blocks laid out as pandas lays out a frame it made: the NumPy columns of
// one dtype in one 2-D block at their positions (so that reading several
// columns at once, as `np.asarray(frame)` and scikit-learn's column selections
// do, costs no interleaving), each extension column a block of its own.
// `kept(members)` may give a block that holds the columns `members` (indices
// into `columns`, one dtype) already, or None; otherwise `fill(row, values)`
// writes each NumPy column (`values` as `to_numpy()` gives it) into its row
// of a new block, and `finish(block)` gives the block to keep.
// `extension(i, array)` gives the extension array to keep of column i. New
// blocks come from `memory` where one is given.
template <class Fill, class Finish, class Extension, class Kept>
std::vector<frame_block> pandas_layout(const std::vector<py::object> &columns, py::ssize_t count, Fill fill,
                                       Finish finish, Extension extension, Kept kept, array_memory *memory) {
    struct dtype_group {
        py::object dtype;
        std::vector<py::ssize_t> positions;
    };
    std::vector<dtype_group> groups;
    std::vector<frame_block> blocks;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        py::object dtype = columns[i].attr("dtype");
        const auto position = static_cast<py::ssize_t>(i);
        if (!is_numpy_dtype(dtype)) {
            blocks.push_back({extension(i, columns[i].attr("array")), positions_array({position})});
            continue;
        }
        auto group =
            std::find_if(groups.begin(), groups.end(), [&](const dtype_group &g) { return g.dtype.equal(dtype); });
        if (group == groups.end()) group = groups.insert(groups.end(), dtype_group{dtype, {}});
        group->positions.push_back(position);
    }
    for (const dtype_group &group : groups) {
        py::object block = kept(group.positions);
        if (block.is_none()) {
            // NumPy zero-fills a new block of objects: no row holds a reference yet.
            const py::dtype dtype = py::dtype::from_args(group.dtype);
            const std::vector<py::ssize_t> shape{static_cast<py::ssize_t>(group.positions.size()), count};
            py::array made = memory ? memory->get(dtype, shape) : py::array(dtype, shape);
            for (std::size_t row = 0; row < group.positions.size(); ++row)
                fill(py::array(made[py::int_(row)]),
                     columns[static_cast<std::size_t>(group.positions[row])].attr("to_numpy")());
            block = finish(made);
        }
        blocks.push_back({block, positions_array(group.positions)});
    }
    return blocks;
}

template <class Fill, class Finish, class Extension>
std::vector<frame_block> pandas_layout(const std::vector<py::object> &columns, py::ssize_t count, Fill fill,
                                       Finish finish, Extension extension) {
    return pandas_layout(
        columns, count, fill, finish, extension,
        [](const std::vector<py::ssize_t> &) { return py::object(py::none()); }, nullptr);
}

// The columns `labels` of `frame` (None: every column, by position) and the
// rows `rows`, copied once into memory of their own in pandas' layout, as a
// kept frame holds them (`kept_block`, `kept_extension`). Index 0..n-1.
py::object private_copy(py::handle frame, py::handle labels, const row_selection &rows);

// The rows [begin, end) of a frame over memory of its own, index 0..n-1:
// views of its blocks, kept as they are.
py::object private_rows(py::handle frame, py::ssize_t begin, py::ssize_t end);

// `frame` (over memory of its own) with one more column, `values` (a sealed
// 1-D NumPy array), named `label`; a column of `frame` named so gives way to
// it.
py::object with_column(py::handle frame, py::handle label, const py::array &values);

// What a user is handed of a frame over memory of its own, without a copy of
// its rows: on pandas 3 a shallow copy, which copy-on-write copies before a
// write (pandas 3 works with every kind of column over sealed memory); on
// pandas 2 a new frame over the same blocks, so that a write into them
// raises and a new column stays in it, each block as `handed_out_values`
// gives it (the columns that it copies are the frame's own: a write into
// them stays there).
py::object handed_out(py::handle frame);

}  // namespace vexo
