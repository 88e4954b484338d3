// Private copies of a caller's rows, views of their rows, and what a user is
// handed of them.
#include "common/private_frames.hpp"

#include <cstdint>
#include <utility>

namespace vexo {

using namespace pybind11::literals;

// A held array is reused only when the reference in held_ is its only one, so no one else still
// holds it, and its dtype and shape match. Object-dtype arrays are never held, so every such
// request makes a new array.
py::array array_memory::get(const py::dtype &dtype, const std::vector<py::ssize_t> &shape) {
    for (const py::array &held : held_) {
        if (Py_REFCNT(held.ptr()) == 1 && held.dtype().equal(dtype) &&
            static_cast<std::size_t>(held.ndim()) == shape.size() &&
            std::equal(shape.begin(), shape.end(), held.shape()))
            return held;
    }
    py::array made(dtype, shape);
    if (dtype.kind() != 'O') held_.push_back(made);
    return made;
}

py::object private_copy(py::handle frame, py::handle labels, const row_selection &rows) {
    py::module_ numpy = py::module_::import("numpy"), pandas = py::module_::import("pandas");
    const bool taken = !rows.positions.is_none();
    // A negative end means the frame's length. Example: begin 10 and end -1 on 100 rows copy rows
    // 10 to 99, giving a count of 90; with positions, the count is their number.
    const py::ssize_t end = rows.end < 0 ? static_cast<py::ssize_t>(py::len(frame)) : rows.end;
    const py::ssize_t count = taken ? static_cast<py::ssize_t>(py::len(rows.positions)) : end - rows.begin;
    // Without labels, columns are taken by position through iloc, so repeated labels still give
    // one Series each; with labels, each is looked up by name.
    const py::object columns = labels.is_none()
                                   ? frame.attr("columns")
                                   : pandas.attr("Index")(py::list(py::reinterpret_borrow<py::object>(labels)));
    const py::object by_position = frame.attr("iloc");
    std::vector<py::object> series;
    for (py::ssize_t i = 0; i < static_cast<py::ssize_t>(py::len(columns)); ++i)
        series.push_back(labels.is_none() ? by_position[py::make_tuple(all_rows(), py::int_(i))]
                                          : frame[columns[py::int_(i)]]);
    const py::object take = numpy.attr("take");
    std::vector<frame_block> blocks = pandas_layout(
        series, count,
        [&](const py::array &row, py::handle values) {
            // The copy is written straight into the block's row through `out`, so no intermediate
            // array is made.
            if (taken)
                // The positions are checked: "clip" spares NumPy a buffered copy.
                take(values, rows.positions, "out"_a = row, "mode"_a = "clip");
            else
                copy_column(row, rows_of(values, rows.begin, end));
        },
        [](const py::array &block) { return kept_block(block); },
        [&](std::size_t, py::handle values) {
            return kept_extension(taken ? values.attr("take")(rows.positions)
                                        : rows_of(values, rows.begin, end).attr("copy")());
        });
    return frame_from_blocks(blocks, pandas.attr("RangeIndex")(count), columns);
}

// Each block is replaced by a view of rows [begin, end), and any block that is not a NumPy array
// goes through `refuse_item_writes`. The index restarts at 0 with end - begin rows.
py::object private_rows(py::handle frame, py::ssize_t begin, py::ssize_t end) {
    std::vector<frame_block> blocks = blocks_of(frame);
    for (frame_block &block : blocks) {
        block.values = rows_of(block.values, begin, end);
        if (!py::isinstance<py::array>(block.values)) refuse_item_writes(block.values);
    }
    return frame_from_blocks(blocks, py::module_::import("pandas").attr("RangeIndex")(end - begin),
                             frame.attr("columns"));
}

py::object with_column(py::handle frame, py::handle label, const py::array &values) {
    py::list labels(frame.attr("columns"));
    // place ends as the last position whose label equals `label`, or as the column count when none
    // does, in which case the label is appended as a new column.
    py::ssize_t place = static_cast<py::ssize_t>(labels.size());
    for (std::size_t i = 0; i < labels.size(); ++i)
        if (py::object(labels[i]).equal(py::reinterpret_borrow<py::object>(label))) place = static_cast<py::ssize_t>(i);
    std::vector<frame_block> blocks;
    for (const frame_block &block : blocks_of(frame)) {
        // The block that holds the column given way keeps its other columns, as views.
        auto positions = py::array_t<std::int64_t>::ensure(block.positions);
        const std::int64_t *at = positions.data();
        const py::ssize_t width = positions.shape(0);
        // Example: a block with positions [0, 1, 2] and place 1 is split into a view of columns
        // 0:1 with positions [0] and one of 2:3 with positions [2]; an empty side is dropped.
        const auto found = std::find(at, at + width, place) - at;
        if (found == width) {
            blocks.push_back(block);
            continue;
        }
        for (auto [from, to] : {std::pair{py::ssize_t{0}, found}, std::pair{found + 1, width}})
            if (from < to)
                blocks.push_back({block.values[py::slice(from, to, 1)], block.positions[py::slice(from, to, 1)]});
    }
    if (place == static_cast<py::ssize_t>(labels.size())) labels.append(label);
    // The new values are reshaped to (1, rows) to match the (columns, rows) layout of a block.
    blocks.push_back({values.attr("reshape")(1, py::len(values)), positions_array({place})});
    return frame_from_blocks(blocks, frame.attr("index"), py::module_::import("pandas").attr("Index")(labels));
}

// pandas 3 hands out a shallow copy and relies on copy-on-write; pandas 2 rebuilds the frame over
// each block's `handed_out_values`.
py::object handed_out(py::handle frame) {
    if (!pandas_2()) return frame.attr("copy")("deep"_a = false);
    std::vector<frame_block> blocks = blocks_of(frame);
    for (frame_block &block : blocks) block.values = handed_out_values(block.values);
    return frame_from_blocks(blocks, frame.attr("index"), frame.attr("columns"));
}

}  // namespace vexo
