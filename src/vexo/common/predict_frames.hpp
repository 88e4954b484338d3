// The frames a model predicts on: one over the kept rows' own memory, and,
// for a model that writes into its input, a writable frame of its own.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <utility>
#include <vector>

#include "common/private_frames.hpp"

namespace vexo {

namespace py = pybind11;

// The columns put in place of a frame's own for one predict: (label, values).
using replaced_columns = std::vector<std::pair<py::object, py::object>>;

// A frame of its own for one predict: the columns `labels` of `frame`, with
// the columns in `replaced` in place of theirs, in fresh writable memory in
// pandas' layout. What the model writes into it stays there.
py::object writable_predict_frame(py::handle frame, const py::list &labels, const replaced_columns &replaced = {});

// A frame for one predict and what has to live while the model holds it.
struct predict_input {
    py::object frame;
    py::object parent = py::none();  // pandas 3: the frame `frame` is a shallow copy of
};

// A frame for one predict over `frame`'s own memory, in the layout of
// `writable_predict_frame` and at no copy for the columns that are not
// replaced: a dtype group that is a run of one sealed block of `frame` is a
// view of that block, an extension column what `handed_out_values` gives of
// it; a group holding a replaced column, or one that a holder gets as a copy
// (`handed_out_as_copy`), is a new block (from `memory`), and a replaced
// extension column is the replacement itself (made for this predict). pandas
// 3 writes into it through a copy of its own (the frame is a shallow copy of
// another, so copy-on-write copies first); pandas 2 and every other holder
// are refused, and such a model predicts on `writable_predict_frame` instead.
predict_input shared_predict_frame(py::handle frame, const py::list &labels, const replaced_columns &replaced,
                                   array_memory &memory);

// Whether a model's error is a refused write into read-only memory.
bool refused_write(py::error_already_set &error);

// A model that writes through NumPy into the frame it is handed fails where
// pandas hands NumPy read-only views of a frame (copy-on-write does, whoever
// made the frame): raises a ValueError from `error` that names `model` and
// the way out, and does nothing for another error.
void explain_read_only_input(py::error_already_set &error, const std::string &model);

}  // namespace vexo
