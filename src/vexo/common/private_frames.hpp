// Frames over rows that this package alone holds: a registration's copy of
// the caller's rows and a service's evaluated rows live in sealed memory,
// which no holder of a view can make writable again, grouped into pandas'
// blocks as pandas groups a frame of its own; a predict gets a frame over
// that memory, and a model that writes into its input a writable frame of
// its own.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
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

namespace detail {

// pandas 3 builds a frame from blocks through `pandas.api.internals` and
// protects shared memory by copy-on-write; 2.x (whatever its copy-on-write
// option) builds one through its block manager, and a frame over sealed
// memory refuses writes. This is the one place that tells them apart.
inline bool pandas_2() {
    return py::str(py::module_::import("pandas").attr("__version__")).cast<std::string>().rfind("2.", 0) == 0;
}

inline py::object positions_array(const std::vector<py::ssize_t> &positions) {
    py::array_t<std::int64_t> array(static_cast<py::ssize_t>(positions.size()));
    for (std::size_t i = 0; i < positions.size(); ++i) array.mutable_at(static_cast<py::ssize_t>(i)) = positions[i];
    return array;
}

inline bool is_numpy_dtype(py::handle dtype) {
    return py::isinstance(dtype, py::module_::import("numpy").attr("dtype"));
}

inline py::object all_rows() { return py::slice(py::none(), py::none(), py::none()); }

// The rows [begin, end) of a block's values (1-D or 2-D), a view.
inline py::object rows_of(py::handle values, py::ssize_t begin, py::ssize_t end) {
    py::slice rows(begin, end, 1);
    if (values.attr("ndim").cast<int>() == 2) return values[py::make_tuple(all_rows(), rows)];
    return values[rows];
}

// Copies a column into its row of a new block. A contiguous column of the
// block's dtype is copied by several threads (plain values) or in one pass
// that takes a reference to each object; NumPy's assignment does the rest.
// A row of objects must hold no reference yet (a block NumPy zero-filled).
inline void copy_column(py::array row, py::handle values) {
    const bool contiguous =
        py::isinstance<py::array>(values) && row.ndim() == 1 && (row.flags() & py::array::c_style) != 0;
    py::array source = contiguous ? py::reinterpret_borrow<py::array>(values) : py::array();
    if (!contiguous || source.ndim() != 1 || source.shape(0) != row.shape(0) ||
        (source.flags() & py::array::c_style) == 0 || !source.dtype().equal(row.dtype())) {
        py::module_::import("numpy").attr("copyto")(row, values);
        return;
    }
    const std::size_t bytes = static_cast<std::size_t>(row.nbytes());
    auto *to = static_cast<char *>(row.mutable_data());
    const auto *from = static_cast<const char *>(source.data());
    if (row.dtype().kind() == 'O') {
        std::memcpy(to, from, bytes);
        auto **objects = reinterpret_cast<PyObject **>(to);
        for (py::ssize_t i = 0; i < row.shape(0); ++i) Py_XINCREF(objects[i]);
        return;
    }
    // Fresh memory is slow to fill from one thread (the kernel maps each page
    // as it is first written); large copies are split among threads.
    constexpr std::size_t least_share = std::size_t{8} << 20;
    const std::size_t threads = std::clamp<std::size_t>(
        bytes / least_share, 1, std::max(1u, std::min(8u, std::thread::hardware_concurrency())));
    py::gil_scoped_release release;
    if (threads == 1) {
        std::memcpy(to, from, bytes);
        return;
    }
    const std::size_t share = (bytes + threads - 1) / threads;
    auto copy_share = [=](std::size_t t) {
        const std::size_t begin = std::min(bytes, t * share), end = std::min(bytes, begin + share);
        std::memcpy(to + begin, from + begin, end - begin);
    };
    std::vector<std::thread> workers;
    std::size_t started = 1;
    try {
        for (; started < threads; ++started) workers.emplace_back(copy_share, started);
    } catch (const std::system_error &) {
        // No thread to be had: this one copies the shares left.
    }
    for (std::size_t t = started; t < threads; ++t) copy_share(t);
    copy_share(0);
    for (std::thread &worker : workers) worker.join();
}

// A writable copy of an extension array; one backed by a NumPy array of
// objects (pandas' Python-backed text) is copied as a block's column is.
inline py::object writable_copy(py::handle values) {
    py::object backing = py::getattr(values, "_ndarray", py::none());
    if (!py::isinstance<py::array>(backing) || py::array(backing).ndim() != 1 ||
        py::array(backing).dtype().kind() != 'O')
        return values.attr("copy")();
    py::array copied(py::array(backing).dtype(), std::vector<py::ssize_t>{py::array(backing).shape(0)});
    copy_column(copied, backing);
    return values.attr("_from_backing_data")(copied);
}

// An extension array's own writes (`series.array[i] = v`) refuse to run on
// pandas that knows the flag; the writes of copy-on-write go to a copy.
inline void refuse_item_writes(py::handle values) {
    if (py::hasattr(py::type::of(values), "_readonly")) values.attr("_readonly") = true;
}

// A new extension array over the buffers of a kept one, refusing item
// writes: a write of pandas into an Arrow array replaces the memory of the
// array written to, which is then this one and not the kept one.
inline py::object over_same_buffers(py::handle values) {
    py::object view = values[all_rows()];
    refuse_item_writes(view);
    return view;
}

}  // namespace detail

// A read-only array over the memory of `owner`, whose base is a capsule
// holding the owner. NumPy lets a holder make a view writable again only
// when the chain of bases ends in an array or a writable buffer; a capsule
// is neither, and Python cannot take the owner back out of it. `owner` must
// not be handed to anyone else.
inline py::array sealed(const py::array &owner) {
    void (*release)(void *) = [](void *held) { Py_DECREF(static_cast<PyObject *>(held)); };
    py::capsule keeper(static_cast<const void *>(owner.inc_ref().ptr()), release);
    std::vector<py::ssize_t> shape(owner.shape(), owner.shape() + owner.ndim());
    std::vector<py::ssize_t> strides(owner.strides(), owner.strides() + owner.ndim());
    py::array view(owner.dtype(), shape, strides, owner.data(), keeper);
    view.attr("flags").attr("writeable") = false;
    return view;
}

// A copy of an extension array whose NumPy buffers are sealed: nullable
// numbers and booleans through their public constructor, arrays backed by
// one NumPy array (categories' codes, dates with or without a time zone,
// periods, pandas' Python-backed text) over a sealed copy of it. Arrow
// memory is immutable and needs no seal. Another kind keeps its buffers
// read-only but not sealed.
inline py::object sealed_extension(const py::object &copied) {
    py::object result = copied;
    if (!py::hasattr(copied, "_pa_array")) {
        py::object data = py::getattr(copied, "_data", py::none()), mask = py::getattr(copied, "_mask", py::none());
        py::object backing = py::getattr(copied, "_ndarray", py::none());
        if (py::isinstance<py::array>(data) && py::isinstance<py::array>(mask)) {
            result = py::type::of(copied)(sealed(data), sealed(mask), py::arg("copy") = false);
        } else if (py::isinstance<py::array>(backing)) {
            py::array kept = sealed(backing);
            try {
                result = copied.attr("_from_backing_data")(kept);
            } catch (py::error_already_set &error) {
                // pandas up to 2.2 builds Python-backed text through its
                // constructor, whose check cannot read read-only memory; the
                // base class wraps the array as it is.
                if (!error.matches(PyExc_ValueError)) throw;
                result = py::module_::import("pandas._libs.arrays")
                             .attr("NDArrayBacked")
                             .attr("_from_backing_data")(copied, kept);
            }
        } else {
            for (const char *name : {"_left", "_right", "_sparse_values"}) {
                py::object buffer = py::getattr(copied, name, py::none());
                if (py::isinstance<py::array>(buffer)) buffer.attr("flags").attr("writeable") = false;
            }
        }
    }
    detail::refuse_item_writes(result);
    return result;
}

// A frame over these blocks, no copy made. The blocks' positions together
// are 0..len(columns)-1.
inline py::object frame_from_blocks(const std::vector<frame_block> &blocks, py::handle index, py::handle columns) {
    using namespace pybind11::literals;
    py::module_ pandas = py::module_::import("pandas");
    if (!detail::pandas_2()) {
        py::list listed;
        for (const frame_block &block : blocks) listed.append(py::make_tuple(block.values, block.positions));
        return py::module_::import("pandas.api.internals")
            .attr("create_dataframe_from_blocks")(listed, "index"_a = index, "columns"_a = columns);
    }
    py::object make_block = py::module_::import("pandas.core.internals.api").attr("make_block");
    py::list made;
    for (const frame_block &block : blocks) made.append(make_block(block.values, block.positions, "ndim"_a = 2));
    py::object manager = py::module_::import("pandas.core.internals")
                             .attr("BlockManager")(py::tuple(made), py::list(py::make_tuple(columns, index)));
    py::object frame_type = pandas.attr("DataFrame");
    if (py::hasattr(frame_type, "_from_mgr"))
        return frame_type.attr("_from_mgr")(manager, "axes"_a = manager.attr("axes"));
    return frame_type(manager);  // pandas 2.0
}

// The blocks of a frame as pandas holds them.
inline std::vector<frame_block> blocks_of(py::handle frame) {
    std::vector<frame_block> blocks;
    for (py::handle block : frame.attr("_mgr").attr("blocks"))
        blocks.push_back({block.attr("values"), block.attr("mgr_locs").attr("as_array")});
    return blocks;
}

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
    py::array get(const py::dtype &dtype, const std::vector<py::ssize_t> &shape) {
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
        if (!detail::is_numpy_dtype(dtype)) {
            blocks.push_back({extension(i, columns[i].attr("array")), detail::positions_array({position})});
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
        blocks.push_back({block, detail::positions_array(group.positions)});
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
// rows `rows`, copied once into sealed memory in pandas' layout. Index
// 0..n-1.
inline py::object private_copy(py::handle frame, py::handle labels, const row_selection &rows) {
    using namespace pybind11::literals;
    py::module_ numpy = py::module_::import("numpy"), pandas = py::module_::import("pandas");
    const bool taken = !rows.positions.is_none();
    const py::ssize_t end = rows.end < 0 ? static_cast<py::ssize_t>(py::len(frame)) : rows.end;
    const py::ssize_t count = taken ? static_cast<py::ssize_t>(py::len(rows.positions)) : end - rows.begin;
    const py::object columns = labels.is_none()
                                   ? frame.attr("columns")
                                   : pandas.attr("Index")(py::list(py::reinterpret_borrow<py::object>(labels)));
    const py::object by_position = frame.attr("iloc");
    std::vector<py::object> series;
    for (py::ssize_t i = 0; i < static_cast<py::ssize_t>(py::len(columns)); ++i)
        series.push_back(labels.is_none() ? by_position[py::make_tuple(detail::all_rows(), py::int_(i))]
                                          : frame[columns[py::int_(i)]]);
    const py::object take = numpy.attr("take");
    std::vector<frame_block> blocks = pandas_layout(
        series, count,
        [&](const py::array &row, py::handle values) {
            if (taken)
                // The positions are checked: "clip" spares NumPy a buffered copy.
                take(values, rows.positions, "out"_a = row, "mode"_a = "clip");
            else
                detail::copy_column(row, detail::rows_of(values, rows.begin, end));
        },
        [](const py::array &block) { return sealed(block); },
        [&](std::size_t, py::handle values) {
            return sealed_extension(taken ? values.attr("take")(rows.positions)
                                          : detail::rows_of(values, rows.begin, end).attr("copy")());
        });
    return frame_from_blocks(blocks, pandas.attr("RangeIndex")(count), columns);
}

// The rows [begin, end) of a frame over sealed memory, index 0..n-1: views
// of its blocks, sealed as they are.
inline py::object private_rows(py::handle frame, py::ssize_t begin, py::ssize_t end) {
    std::vector<frame_block> blocks = blocks_of(frame);
    for (frame_block &block : blocks) {
        block.values = detail::rows_of(block.values, begin, end);
        if (!py::isinstance<py::array>(block.values)) detail::refuse_item_writes(block.values);
    }
    return frame_from_blocks(blocks, py::module_::import("pandas").attr("RangeIndex")(end - begin),
                             frame.attr("columns"));
}

// `frame` (over sealed memory) with one more column, `values` (a sealed 1-D
// NumPy array), named `label`; a column of `frame` named so gives way to it.
inline py::object with_column(py::handle frame, py::handle label, const py::array &values) {
    py::list labels(frame.attr("columns"));
    py::ssize_t place = static_cast<py::ssize_t>(labels.size());
    for (std::size_t i = 0; i < labels.size(); ++i)
        if (py::object(labels[i]).equal(py::reinterpret_borrow<py::object>(label))) place = static_cast<py::ssize_t>(i);
    std::vector<frame_block> blocks;
    for (const frame_block &block : blocks_of(frame)) {
        // The block that holds the column given way keeps its other columns, as views.
        auto positions = py::array_t<std::int64_t>::ensure(block.positions);
        const std::int64_t *at = positions.data();
        const py::ssize_t width = positions.shape(0);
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
    blocks.push_back({values.attr("reshape")(1, py::len(values)), detail::positions_array({place})});
    return frame_from_blocks(blocks, frame.attr("index"), py::module_::import("pandas").attr("Index")(labels));
}

// What a user is handed of a frame over sealed memory, without a copy of
// its rows: on pandas 3 a shallow copy, which copy-on-write copies before a
// write; on pandas 2 a new frame over the same blocks, so that a write into
// them raises and a new column stays in it (extension arrays are new objects
// over the same buffers: an Arrow array's write replaces its memory).
inline py::object handed_out(py::handle frame) {
    if (!detail::pandas_2()) return frame.attr("copy")(py::arg("deep") = false);
    std::vector<frame_block> blocks = blocks_of(frame);
    for (frame_block &block : blocks)
        if (!py::isinstance<py::array>(block.values)) block.values = detail::over_same_buffers(block.values);
    return frame_from_blocks(blocks, frame.attr("index"), frame.attr("columns"));
}

// The columns put in place of a frame's own for one predict: (label, values).
using replaced_columns = std::vector<std::pair<py::object, py::object>>;

namespace detail {

// The columns `labels` of `frame`, those in `replaced` as Series of their values.
inline std::vector<py::object> predict_columns(py::handle frame, const py::list &labels,
                                               const replaced_columns &replaced) {
    using namespace pybind11::literals;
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

}  // namespace detail

// A frame of its own for one predict: the columns `labels` of `frame`, with
// the columns in `replaced` in place of theirs, in fresh writable memory in
// pandas' layout. What the model writes into it stays there.
inline py::object writable_predict_frame(py::handle frame, const py::list &labels,
                                         const replaced_columns &replaced = {}) {
    py::module_ pandas = py::module_::import("pandas");
    std::vector<frame_block> blocks = pandas_layout(
        detail::predict_columns(frame, labels, replaced), static_cast<py::ssize_t>(py::len(frame)), detail::copy_column,
        [](const py::array &block) { return block; },
        [](std::size_t, py::handle values) { return detail::writable_copy(values); });
    return frame_from_blocks(blocks, pandas.attr("RangeIndex")(py::len(frame)), pandas.attr("Index")(labels));
}

// A frame for one predict and what has to live while the model holds it.
struct predict_input {
    py::object frame;
    py::object parent = py::none();  // pandas 3: the frame `frame` is a shallow copy of
};

// A frame for one predict over `frame`'s own sealed memory, in the layout of
// `writable_predict_frame` and at no copy for the columns that are not
// replaced: a dtype group that is a run of one block of `frame` is a view of
// that block, an extension column a new array over the same buffers; a group
// holding a replaced column is a new block (from `memory`), and a replaced
// extension column is the replacement itself (made for this predict).
// pandas 3 writes into it through a copy of its own (the frame is a shallow
// copy of another, so copy-on-write copies first); pandas 2 and every other
// holder are refused, and such a model predicts on `writable_predict_frame`
// instead.
inline predict_input shared_predict_frame(py::handle frame, const py::list &labels, const replaced_columns &replaced,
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
        py::object at = is_replaced ? py::none() : columns.attr("get_loc")(label);
        if (py::isinstance<py::int_>(at) && !py::isinstance<py::bool_>(at))
            source.emplace_back(place[at.cast<std::size_t>()]);
        else
            source.emplace_back(std::nullopt);
    }
    auto kept_run = [&](const std::vector<py::ssize_t> &members) -> py::object {
        const auto &first = source[static_cast<std::size_t>(members.front())];
        if (!first || !py::isinstance<py::array>(kept[first->first].values)) return py::none();
        for (std::size_t k = 0; k < members.size(); ++k) {
            const auto &at = source[static_cast<std::size_t>(members[k])];
            if (!at || at->first != first->first || at->second != first->second + static_cast<py::ssize_t>(k))
                return py::none();
        }
        const py::ssize_t begin = first->second, end = begin + static_cast<py::ssize_t>(members.size());
        return kept[first->first].values[py::slice(begin, end, 1)];
    };
    auto extension = [&](std::size_t i, py::handle values) -> py::object {
        if (!source[i]) return py::reinterpret_borrow<py::object>(values);
        return detail::over_same_buffers(values);
    };
    std::vector<frame_block> blocks = pandas_layout(
        detail::predict_columns(frame, labels, replaced), static_cast<py::ssize_t>(py::len(frame)), detail::copy_column,
        [](const py::array &block) { return block; }, extension, kept_run, &memory);
    py::object made =
        frame_from_blocks(blocks, pandas.attr("RangeIndex")(py::len(frame)), pandas.attr("Index")(labels));
    if (detail::pandas_2()) return {made};
    return {made.attr("copy")(py::arg("deep") = false), made};
}

// Whether a model's error is a refused write into read-only memory.
inline bool refused_write(py::error_already_set &error) {
    if (!error.matches(PyExc_ValueError)) return false;
    const std::string cause = py::str(error.value()).cast<std::string>();
    return cause.find("read-only") != std::string::npos || cause.find("WRITEABLE") != std::string::npos;
}

// A model that writes through NumPy into the frame it is handed fails where
// pandas hands NumPy read-only views of a frame (copy-on-write does, whoever
// made the frame): raises a ValueError from `error` that names `model` and
// the way out, and does nothing for another error.
inline void explain_read_only_input(py::error_already_set &error, const std::string &model) {
    if (!refused_write(error)) return;
    const std::string cause = py::str(error.value()).cast<std::string>();
    const std::string message =
        model + " writes into a read-only array of the frame it predicts on (" + cause +
        "): pandas hands NumPy read-only views of a frame's memory; have the model write through pandas "
        "(X.loc[...] = ..., X.fillna(..., inplace=True)) or copy its input first (X = X.copy())";
    py::raise_from(error, PyExc_ValueError, message.c_str());
    throw py::error_already_set();
}

}  // namespace vexo
