// Module vexo.dashboard.util: notebook utilities called by the panel constructors.
#include <pybind11/pybind11.h>

#include "notebook_util.hpp"

namespace py = pybind11;

// Built as vexo.dashboard.util. Each def binds a free function of notebook_util, and no state is
// kept between calls.
PYBIND11_MODULE(util, m) {
    // The docstrings carry their own signature lines.
    py::options options;
    // Without this, pybind11 would put its own generated signature in front of each docstring,
    // next to the hand-written first line. The options object restores the previous settings when
    // it is destroyed at the end of this block.
    options.disable_function_signatures();

    m.doc() = "Notebook utilities for the vexo dashboards.";

    m.def("is_jupyter_notebook", &notebook_util::is_jupyter_notebook,
          "is_jupyter_notebook() -> bool\n\n"
          "True inside a Jupyter kernel (JupyterLab, Notebook, Colab); False in plain Python and in a\n"
          "terminal IPython.");
    // Takes no arguments. The sheet is shown again at every call, because it lives only in the
    // output of the cell it was displayed from.
    m.def("expand_notebook_scroll", &notebook_util::expand_notebook_scroll,
          "expand_notebook_scroll() -> None\n\n"
          "Displays the dashboards' style sheet (the CSS classes \"card\", \"card-with-tab\",\n"
          "\"narrow-tab-fairness\", \"inner-padding\", \"fix-img\", \"pbtn\") and lifts the height limit\n"
          "that makes long cell outputs scroll. Call it inside the notebook, once per cell that builds a panel.");
    // platform arrives as a handle, so a value that is not a string is not an error: the function
    // just returns without doing anything.
    m.def("expand_colab_cell_height", &notebook_util::expand_colab_cell_height, py::arg("platform"),
          "expand_colab_cell_height(platform) -> None\n\n"
          "On Colab (platform \"colab\" and google.colab importable) lets the cell's output frame grow\n"
          "with its content; does nothing for any other platform.");
}
