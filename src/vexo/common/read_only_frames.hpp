// Frames over data that no one may change: a registration's data and a
// service's evaluated rows are kept as columns that refuse writes, and what a
// user is handed of them costs no copy of the rows and cannot be used to
// change them.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <string>
#include <vector>

namespace vexo {

namespace py = pybind11;

// Whether pandas copies a frame's data before writing to memory that another
// frame shares: always from pandas 3, on 2.x when its option asks for it.
inline bool copy_on_write() {
    py::module_ pandas = py::module_::import("pandas");
    if (py::str(pandas.attr("__version__")).cast<std::string>().rfind("2.", 0) != 0) return true;
    try {
        return pandas.attr("get_option")("mode.copy_on_write").is(py::bool_(true));
    } catch (py::error_already_set &error) {
        if (!error.matches(PyExc_Exception)) throw;
        return false;  // a pandas 2 that predates the option
    }
}

namespace detail {

inline bool is_extension_array(py::handle values) {
    return py::isinstance(values, py::module_::import("pandas.api.extensions").attr("ExtensionArray"));
}

// The NumPy arrays that hold an extension array's values (the one of
// NumPy-backed arrays, categories' codes, dates; the values and the mask of
// nullable numbers; the bounds of intervals, which may be extension arrays
// themselves). An Arrow-backed array holds Arrow memory, which is immutable.
inline void refuse_writes_inside(py::handle values) {
    if (py::hasattr(values, "_pa_array")) return;
    for (const char *name : {"_ndarray", "_data", "_mask", "_left", "_right", "_sparse_values"}) {
        py::object buffer = py::getattr(values, name, py::none());
        if (py::isinstance<py::array>(buffer))
            buffer.attr("flags").attr("writeable") = false;
        else if (is_extension_array(buffer))
            refuse_writes_inside(buffer);
    }
}

inline bool accepts_writes_inside(py::handle values) {
    if (py::isinstance<py::array>(values)) return values.attr("flags").attr("writeable").cast<bool>();
    if (py::hasattr(values, "_pa_array")) return false;
    for (const char *name : {"_ndarray", "_data", "_mask", "_left", "_right", "_sparse_values"}) {
        py::object buffer = py::getattr(values, name, py::none());
        if ((py::isinstance<py::array>(buffer) || is_extension_array(buffer)) && accepts_writes_inside(buffer))
            return true;
    }
    return false;
}

}  // namespace detail

// A new array object over the memory of `values` (a NumPy array or a pandas
// extension array) that refuses writes; its own flag, so no other object over
// that memory changes. pandas' wrapper of a NumPy array comes back as the
// NumPy array.
inline py::object read_only_view(py::handle values) {
    if (py::isinstance<py::array>(values)) {
        py::object view = values.attr("view")();
        view.attr("flags").attr("writeable") = false;
        return view;
    }
    // A slice of the whole is a new array object over the same memory.
    py::object view = values[py::slice(py::none(), py::none(), py::none())];
    detail::refuse_writes_inside(view);
    // Its subclasses (pandas' Python-backed text) keep their own dtype; pandas
    // 2.0 names it PandasArray.
    py::module_ arrays = py::module_::import("pandas.arrays");
    py::object wrapper = py::getattr(arrays, "NumpyExtensionArray", py::none());
    if (wrapper.is_none()) wrapper = py::getattr(arrays, "PandasArray", py::none());
    if (py::type::of(view).is(wrapper)) return view.attr("_ndarray");
    return view;
}

// Whether a column's values can still be written through some object, so
// that a frame sharing them would change with them.
inline bool accepts_writes(py::handle values) { return detail::accepts_writes_inside(values); }

// A frame over these arrays, in this order, under these labels and index,
// that copies none of them (pandas would copy and join arrays of one dtype).
inline py::object frame_of(const std::vector<py::object> &arrays, py::handle labels, py::handle index) {
    using namespace pybind11::literals;
    py::module_ pandas = py::module_::import("pandas");
    if (arrays.empty()) return pandas.attr("DataFrame")("index"_a = index, "columns"_a = labels);
    py::dict columns;
    for (std::size_t i = 0; i < arrays.size(); ++i)
        // The dtype given keeps an object column from being read as text.
        columns[py::int_(i)] = pandas.attr("Series")(arrays[i], "index"_a = index, "dtype"_a = arrays[i].attr("dtype"),
                                                     "copy"_a = false);
    py::object frame = pandas.attr("DataFrame")(columns, "copy"_a = false);
    frame.attr("columns") = labels;
    return frame;
}

// The columns of `frame`, each a read-only view.
inline std::vector<py::object> read_only_columns(py::handle frame) {
    std::vector<py::object> arrays;
    const py::object by_position = frame.attr("iloc");
    const std::size_t width = py::len(frame.attr("columns"));
    for (std::size_t i = 0; i < width; ++i)
        arrays.push_back(read_only_view(
            by_position[py::make_tuple(py::slice(py::none(), py::none(), py::none()), py::int_(i))].attr("array")));
    return arrays;
}

// `frame` over read-only views of its columns.
inline py::object read_only_frame(py::handle frame) {
    return frame_of(read_only_columns(frame), frame.attr("columns"), frame.attr("index"));
}

// The rows of `frame`, index 0..n-1, over columns that refuse writes and that
// no later write to `frame` changes. With copy-on-write they share `frame`'s
// memory, and `link`, a shallow copy that pandas knows to share it, must live
// as long as they do: pandas copies before the caller's next write to
// `frame`. Without copy-on-write each column is copied once.
struct detached_rows {
    py::object frame;
    py::object link;
};

inline detached_rows detached_copy(py::handle frame) {
    py::object index = py::module_::import("pandas").attr("RangeIndex")(py::len(frame));
    if (copy_on_write()) {
        py::object link = frame.attr("copy")(py::arg("deep") = false);
        return {frame_of(read_only_columns(link), frame.attr("columns"), index), link};
    }
    std::vector<py::object> arrays;
    const py::object by_position = frame.attr("iloc");
    const std::size_t width = py::len(frame.attr("columns"));
    for (std::size_t i = 0; i < width; ++i)
        arrays.push_back(read_only_view(
            by_position[py::make_tuple(py::slice(py::none(), py::none(), py::none()), py::int_(i))]
                .attr("array")
                .attr("copy")()));
    return {frame_of(arrays, frame.attr("columns"), index), py::none()};
}

// What a user is handed of a frame whose columns refuse writes: with
// copy-on-write a shallow copy, which pandas copies before the user's first
// write; without it new views of the columns, so that a write raises and a
// new column goes into this frame alone.
inline py::object handed_out(py::handle frame) {
    if (copy_on_write()) return frame.attr("copy")(py::arg("deep") = false);
    return read_only_frame(frame);
}

}  // namespace vexo
