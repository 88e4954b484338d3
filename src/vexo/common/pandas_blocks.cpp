// Frames over blocks and the blocks of frames, on pandas 2 and 3.
#include "common/pandas_blocks.hpp"

#include <pybind11/numpy.h>

#include <cstdint>
#include <string>

namespace vexo {

using namespace pybind11::literals;

// Only the prefix "2." of pandas.__version__ is checked (rfind at position 0 is a starts-with
// test): "2.2.3" gives true, "3.0.1" false, and every version that does not start with "2." takes
// the pandas 3 path.
bool pandas_2() {
    return py::str(py::module_::import("pandas").attr("__version__")).cast<std::string>().rfind("2.", 0) == 0;
}

py::object positions_array(const std::vector<py::ssize_t> &positions) {
    py::array_t<std::int64_t> array(static_cast<py::ssize_t>(positions.size()));
    for (std::size_t i = 0; i < positions.size(); ++i) array.mutable_at(static_cast<py::ssize_t>(i)) = positions[i];
    return array;
}

bool is_numpy_dtype(py::handle dtype) {
    return py::isinstance(dtype, py::module_::import("numpy").attr("dtype"));
}

// A 2-D block is laid out (columns, rows), so the row slice goes on the second axis with every
// column kept; a 1-D extension array is sliced directly. A step of 1 keeps it a basic slice, which
// NumPy answers with a view.
py::object rows_of(py::handle values, py::ssize_t begin, py::ssize_t end) {
    py::slice rows(begin, end, 1);
    if (values.attr("ndim").cast<int>() == 2) return values[py::make_tuple(all_rows(), rows)];
    return values[rows];
}

py::object frame_from_blocks(const std::vector<frame_block> &blocks, py::handle index, py::handle columns) {
    py::module_ pandas = py::module_::import("pandas");
    if (!pandas_2()) {
        py::list listed;
        for (const frame_block &block : blocks) listed.append(py::make_tuple(block.values, block.positions));
        return py::module_::import("pandas.api.internals")
            .attr("create_dataframe_from_blocks")(listed, "index"_a = index, "columns"_a = columns);
    }
    // make_block is told ndim=2 for every block, extension arrays included, and the manager's axes
    // go [columns, index] because blocks hold columns along their first axis.
    py::object make_block = py::module_::import("pandas.core.internals.api").attr("make_block");
    py::list made;
    for (const frame_block &block : blocks) made.append(make_block(block.values, block.positions, "ndim"_a = 2));
    py::object manager = py::module_::import("pandas.core.internals")
                             .attr("BlockManager")(py::tuple(made), py::list(py::make_tuple(columns, index)));
    py::object frame_type = pandas.attr("DataFrame");
    // Where DataFrame has `_from_mgr`, the frame is built through it with the manager's own axes;
    // otherwise the constructor takes the manager.
    if (py::hasattr(frame_type, "_from_mgr"))
        return frame_type.attr("_from_mgr")(manager, "axes"_a = manager.attr("axes"));
    return frame_type(manager);  // pandas 2.0
}

std::vector<frame_block> blocks_of(py::handle frame) {
    std::vector<frame_block> blocks;
    // Each block's `mgr_locs.as_array` gives the positions of its columns in the frame.
    for (py::handle block : frame.attr("_mgr").attr("blocks"))
        blocks.push_back({block.attr("values"), block.attr("mgr_locs").attr("as_array")});
    return blocks;
}

}  // namespace vexo
