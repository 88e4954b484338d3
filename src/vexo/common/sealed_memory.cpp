// Sealed memory, the kinds of column that this pandas cannot work with over
// read-only memory, and what a holder gets of each kept array.
#include "common/sealed_memory.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <system_error>
#include <thread>
#include <vector>

#include "common/pandas_blocks.hpp"

namespace vexo {

using namespace pybind11::literals;

namespace {

// Whether pandas does `attempt` over read-only memory: it refuses such
// memory with a ValueError. Tried once per process; a plain static, not a
// guarded one, since pandas may let another thread take the interpreter
// while it runs (two threads may both try, and agree).
template <class Attempt>
bool works_over_read_only(int &known, Attempt attempt) {
    if (known < 0) {
        try {
            attempt();
            known = 1;
        } catch (py::error_already_set &error) {
            if (!error.matches(PyExc_ValueError)) throw;
            known = 0;
        }
    }
    return known == 1;
}

// A Series over `values` themselves: with copy-on-write set, pandas 2 makes
// a Series of a copy of the NumPy array it is given, over which an attempt
// would tell nothing.
py::object series_over(const py::object &values) {
    return py::module_::import("pandas").attr("Series")(values, "copy"_a = false);
}

// pandas up to 2.1 compares NumPy objects with a value (`column == "a"`) in
// a kernel that takes writable memory only.
bool compares_read_only_objects() {
    static int known = -1;
    return works_over_read_only(known, [] {
        py::array objects = py::module_::import("numpy").attr("array")(py::make_tuple("a"), "dtype"_a = "object");
        series_over(sealed(objects)).attr("eq")("a");
    });
}

// pandas 2.0 hashes nullable numbers and booleans (factorize, unique,
// value_counts, a category made of them) in kernels that take writable
// memory only.
bool hashes_read_only_masked_arrays() {
    static int known = -1;
    return works_over_read_only(known, [] {
        py::object values = py::module_::import("pandas").attr("array")(py::make_tuple(1), "dtype"_a = "Int64");
        py::type::of(values)(sealed(values.attr("_data")), sealed(values.attr("_mask")), "copy"_a = false)
            .attr("unique")();
    });
}

// pandas up to 2.1 takes the median of floats by writing NaN over their gaps
// into the array it is given (gaps or none) where it has not copied it:
// a NumPy column's values, and a nullable column's (`Float64`, `Float32`).
// With bottleneck installed, pandas hands a NumPy column's median (gaps
// skipped) to bottleneck, which writes nothing; yet it takes its own path for
// a median that comes out infinite, and for every median once the user turns
// `compute.use_bottleneck` off. The try's median is infinite, so that it
// takes pandas' own path whatever is installed. A nullable column's median,
// which pandas takes with its mask, never goes to bottleneck.
bool takes_median_of_read_only_floats() {
    static int known = -1;
    return works_over_read_only(known, [] {
        const double infinity = std::numeric_limits<double>::infinity();
        py::array floats = py::module_::import("numpy").attr("array")(py::make_tuple(infinity));
        series_over(sealed(floats)).attr("median")();
    });
}

bool takes_median_of_read_only_nullable_floats() {
    static int known = -1;
    return works_over_read_only(known, [] {
        py::object values = py::module_::import("pandas").attr("array")(py::make_tuple(1.0), "dtype"_a = "Float64");
        series_over(py::type::of(values)(sealed(values.attr("_data")), sealed(values.attr("_mask")), "copy"_a = false))
            .attr("median")();
    });
}

bool float_array(py::handle values) {
    return py::isinstance<py::array>(values) && py::reinterpret_borrow<py::array>(values).dtype().kind() == 'f';
}

bool writable_array(py::handle values) {
    return py::isinstance<py::array>(values) && py::reinterpret_borrow<py::array>(values).writeable();
}

}  // namespace

py::array sealed(const py::array &owner) {
    void (*release)(void *) = [](void *held) { Py_DECREF(static_cast<PyObject *>(held)); };
    py::capsule keeper(static_cast<const void *>(owner.inc_ref().ptr()), release);
    std::vector<py::ssize_t> shape(owner.shape(), owner.shape() + owner.ndim());
    std::vector<py::ssize_t> strides(owner.strides(), owner.strides() + owner.ndim());
    py::array view(owner.dtype(), shape, strides, owner.data(), keeper);
    view.attr("flags").attr("writeable") = false;
    return view;
}

py::array kept_block(const py::array &block) {
    if (block.dtype().kind() == 'O' && !compares_read_only_objects()) return block;
    return sealed(block);
}

py::object kept_extension(const py::object &copied) {
    py::object result = copied;
    if (!py::hasattr(copied, "_pa_array")) {
        py::object data = py::getattr(copied, "_data", py::none()), mask = py::getattr(copied, "_mask", py::none());
        py::object backing = py::getattr(copied, "_ndarray", py::none());
        if (py::isinstance<py::array>(data) && py::isinstance<py::array>(mask)) {
            if (hashes_read_only_masked_arrays())
                result = py::type::of(copied)(sealed(data), sealed(mask), "copy"_a = false);
        } else if (py::isinstance<py::array>(backing)) {
            try {
                result = copied.attr("_from_backing_data")(sealed(backing));
            } catch (py::error_already_set &error) {
                // pandas up to 2.2 builds Python-backed text, and each slice
                // or take of it, through its constructor, which writes into
                // the array it is given (a missing value becomes <NA>) and so
                // refuses read-only memory.
                if (!error.matches(PyExc_ValueError)) throw;
            }
        } else {
            for (const char *name : {"_left", "_right", "_sparse_values"}) {
                py::object buffer = py::getattr(copied, name, py::none());
                if (py::isinstance<py::array>(buffer)) buffer.attr("flags").attr("writeable") = false;
            }
        }
    }
    refuse_item_writes(result);
    return result;
}

bool handed_out_as_copy(py::handle values) {
    // Kept floats stay sealed (the service reads them through NumPy); a
    // holder gets a copy where pandas cannot take their median over them.
    if (py::isinstance<py::array>(values))
        return writable_array(values) || (float_array(values) && !takes_median_of_read_only_floats());
    // Arrow memory is immutable (and its arrays warn of their old names).
    if (py::hasattr(values, "_pa_array")) return false;
    for (const char *name : {"_ndarray", "_data"})
        if (writable_array(py::getattr(values, name, py::none()))) return true;
    if (float_array(py::getattr(values, "_data", py::none())) &&
        py::isinstance<py::array>(py::getattr(values, "_mask", py::none())) &&
        !takes_median_of_read_only_nullable_floats())
        return true;
    if (!pandas_2()) return false;
    py::object arrays = py::module_::import("pandas").attr("arrays");
    for (const char *name : {"DatetimeArray", "TimedeltaArray", "PeriodArray", "IntervalArray"})
        if (py::isinstance(values, arrays.attr(name))) return true;
    return false;
}

py::object handed_out_values(py::handle values) {
    if (py::isinstance<py::array>(values)) {
        if (!handed_out_as_copy(values)) return py::reinterpret_borrow<py::object>(values);
        // NumPy copies a block of objects with a reference to each.
        return values.attr("copy")();
    }
    if (handed_out_as_copy(values)) return writable_copy(values);
    py::object view = values[all_rows()];
    refuse_item_writes(view);
    return view;
}

void copy_column(py::array row, py::handle values) {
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

py::object writable_copy(py::handle values) {
    py::object backing = py::getattr(values, "_ndarray", py::none());
    if (!py::isinstance<py::array>(backing) || py::array(backing).ndim() != 1 ||
        py::array(backing).dtype().kind() != 'O')
        return values.attr("copy")();
    py::array copied(py::array(backing).dtype(), std::vector<py::ssize_t>{py::array(backing).shape(0)});
    copy_column(copied, backing);
    return values.attr("_from_backing_data")(copied);
}

void refuse_item_writes(py::handle values) {
    if (py::hasattr(py::type::of(values), "_readonly")) values.attr("_readonly") = true;
}

}  // namespace vexo
