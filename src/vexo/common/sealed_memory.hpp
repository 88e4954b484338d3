// The memory of the rows that this package alone holds: sealed, so that no
// holder of a view can make it writable again, or, for a kind of column that
// this pandas cannot work with over read-only memory, writable memory that
// only the kept frame holds and of which every holder gets a copy.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

namespace vexo {

namespace py = pybind11;

// A read-only array over the memory of `owner`, whose base is a capsule
// holding the owner. NumPy lets a holder make a view writable again only
// when the chain of bases ends in an array or a writable buffer; a capsule
// is neither, and Python cannot take the owner back out of it. `owner` must
// not be handed to anyone else.
py::array sealed(const py::array &owner);

// A new NumPy block (columns, rows) of a kept frame, made for it alone, as
// the kept frame holds it: sealed, or, for NumPy objects that this pandas
// cannot compare with a value over read-only memory (up to 2.1), as it is.
py::array kept_block(const py::array &block);

// A copy of an extension array, made for a kept frame alone, as the kept
// frame holds it: its NumPy buffers sealed (nullable numbers and booleans
// through their public constructor; arrays backed by one NumPy array, such
// as categories' codes, dates with or without a time zone, periods and
// pandas' Python-backed text, over a sealed copy of it), or the copy as it
// is where this pandas cannot build the kind over read-only memory (text up
// to 2.2) or hash it there (nullable numbers and booleans on 2.0). Arrow
// memory is immutable and needs no seal. Another kind keeps its buffers
// read-only but not sealed.
py::object kept_extension(const py::object &copied);

// What a holder gets of a kept block's values (a NumPy block or an extension
// array), without a copy where that is safe: NumPy memory as it is (sealed),
// an extension array as a new array over the same buffers that refuses item
// writes (a write of pandas into an Arrow array replaces the memory of the
// array written to, which is then this one and not the kept one). A kept
// array in writable memory is handed out as a writable copy; so are floats,
// NumPy's or nullable ones, where this pandas cannot take their median over
// read-only memory (up to 2.1), and, on pandas 2, dates, durations, periods
// and intervals: pandas 2 takes a write into their read-only memory for a
// value of another dtype and recurses (2.0) or fails an assertion of its own
// (2.1 on) instead of refusing it.
py::object handed_out_values(py::handle values);

// Whether `handed_out_values` copies these values.
bool handed_out_as_copy(py::handle values);

// A writable copy of an extension array; one backed by a NumPy array of
// objects (pandas' Python-backed text) is copied as a block's column is.
py::object writable_copy(py::handle values);

// Copies a column into its row of a new block. A contiguous column of the
// block's dtype is copied by several threads (plain values) or in one pass
// that takes a reference to each object; NumPy's assignment does the rest.
// A row of objects must hold no reference yet (a block NumPy zero-filled).
void copy_column(py::array row, py::handle values);

// An extension array's own writes (`series.array[i] = v`) refuse to run on
// pandas that knows the flag; the writes of copy-on-write go to a copy.
void refuse_item_writes(py::handle values);

}  // namespace vexo
