// A model's input frames, over the kept rows or of its own.
#include "common/predict_frames.hpp"

#include <pybind11/numpy.h>

#include <cstdint>
#include <optional>

namespace vexo {

using namespace pybind11::literals;

namespace {

// The columns `labels` of `frame`, those in `replaced` as Series of their values.
std::vector<py::object> predict_columns(py::handle frame, const py::list &labels, const replaced_columns &replaced) {
    // Each label is checked against every replaced entry with no break, so when two entries equal
    // one label the later one is used; Series(copy=False) wraps the replacement.
    py::object series_type = py::module_::import("pandas").attr("Series");
    std::vector<py::object> columns;
    for (py::handle label : labels) {
        py::object column;
        for (const auto &[replaced_label, values] : replaced)
            if (replaced_label.equal(label)) column = series_type(values, "copy"_a = false);
        columns.push_back(column ? column : frame[label]);
    }
    return columns;
}

}  // namespace

// Copies every column into fresh blocks through `copy_column`, keeps each NumPy block as made and
// gives extension columns a `writable_copy`; the index is a new RangeIndex, so the frame's own
// index labels are dropped.
py::object writable_predict_frame(py::handle frame, const py::list &labels, const replaced_columns &replaced) {
    py::module_ pandas = py::module_::import("pandas");
    std::vector<frame_block> blocks = pandas_layout(
        predict_columns(frame, labels, replaced), static_cast<py::ssize_t>(py::len(frame)), copy_column,
        [](const py::array &block) { return block; },
        [](std::size_t, py::handle values) { return writable_copy(values); });
    return frame_from_blocks(blocks, pandas.attr("RangeIndex")(py::len(frame)), pandas.attr("Index")(labels));
}

predict_input shared_predict_frame(py::handle frame, const py::list &labels, const replaced_columns &replaced,
                                   array_memory &memory) {
    py::module_ pandas = py::module_::import("pandas");
    const std::vector<frame_block> kept = blocks_of(frame);
    // Where each of `frame`'s columns lies: its block and its row there.
    std::vector<std::pair<std::size_t, py::ssize_t>> place(py::len(frame.attr("columns")));
    for (std::size_t b = 0; b < kept.size(); ++b) {
        auto positions = py::array_t<std::int64_t>::ensure(kept[b].positions);
        for (py::ssize_t row = 0; row < positions.shape(0); ++row)
            place[static_cast<std::size_t>(positions.at(row))] = {b, row};
    }
    // Each label's place, where it names one column of `frame` and is not replaced.
    std::vector<std::optional<std::pair<std::size_t, py::ssize_t>>> source;
    const py::object columns = frame.attr("columns");
    for (py::handle label : labels) {
        bool is_replaced = false;
        for (const auto &entry : replaced) is_replaced = is_replaced || entry.first.equal(label);
        // get_loc gives an int only for a unique label (a repeated one gives a slice or a mask),
        // and bool is excluded because it is an int subclass in Python. Replaced or repeated
        // labels therefore get no source.
        py::object at = is_replaced ? py::none() : columns.attr("get_loc")(label);
        if (py::isinstance<py::int_>(at) && !py::isinstance<py::bool_>(at))
            source.emplace_back(place[at.cast<std::size_t>()]);
        else
            source.emplace_back(std::nullopt);
    }
    // A dtype group is served from `frame`'s memory only if its members come from one NumPy block,
    // in order, on consecutive rows. Example: sources (1, 5) and (1, 6) give rows 5:7 of block 1,
    // while (1, 5) and (1, 7) give None and the group gets a new block.
    auto kept_run = [&](const std::vector<py::ssize_t> &members) -> py::object {
        const auto &first = source[static_cast<std::size_t>(members.front())];
        if (!first || !py::isinstance<py::array>(kept[first->first].values) ||
            handed_out_as_copy(kept[first->first].values))
            return py::none();
        for (std::size_t k = 0; k < members.size(); ++k) {
            const auto &at = source[static_cast<std::size_t>(members[k])];
            if (!at || at->first != first->first || at->second != first->second + static_cast<py::ssize_t>(k))
                return py::none();
        }
        const py::ssize_t begin = first->second, end = begin + static_cast<py::ssize_t>(members.size());
        return kept[first->first].values[py::slice(begin, end, 1)];
    };
    // Columns with no source (replaced, or repeated labels) are passed on as the values they
    // already are; only columns that come from `frame` go through `handed_out_values`.
    auto extension = [&](std::size_t i, py::handle values) -> py::object {
        if (!source[i]) return py::reinterpret_borrow<py::object>(values);
        return handed_out_values(values);
    };
    std::vector<frame_block> blocks =
        pandas_layout(predict_columns(frame, labels, replaced), static_cast<py::ssize_t>(py::len(frame)), copy_column,
                      [](const py::array &block) { return block; }, extension, kept_run, &memory);
    py::object made =
        frame_from_blocks(blocks, pandas.attr("RangeIndex")(py::len(frame)), pandas.attr("Index")(labels));
    // On pandas 3 the model gets a shallow copy, and `made` is kept as its parent so that the
    // memory is shared and copy-on-write copies before any write.
    if (pandas_2()) return {made};
    return {made.attr("copy")("deep"_a = false), made};
}

// A refused write is recognised only by a ValueError whose message contains "read-only" or
// "WRITEABLE"; every other error gives false.
bool refused_write(py::error_already_set &error) {
    if (!error.matches(PyExc_ValueError)) return false;
    const std::string cause = py::str(error.value()).cast<std::string>();
    return cause.find("read-only") != std::string::npos || cause.find("WRITEABLE") != std::string::npos;
}

void explain_read_only_input(py::error_already_set &error, const std::string &model) {
    if (!refused_write(error)) return;
    const std::string cause = py::str(error.value()).cast<std::string>();
    const std::string message =
        model + " writes into a read-only array of the frame it predicts on (" + cause +
        "): pandas hands NumPy read-only views of a frame's memory; have the model write through pandas "
        "(X.loc[...] = ..., X.fillna(..., inplace=True)) or copy its input first (X = X.copy())";
    // raise_from sets a new ValueError with `error` as its cause, and the throw carries that
    // Python error out as a C++ exception.
    py::raise_from(error, PyExc_ValueError, message.c_str());
    throw py::error_already_set();
}

}  // namespace vexo
