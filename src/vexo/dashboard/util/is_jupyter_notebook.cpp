// Telling a Jupyter kernel (JupyterLab, Notebook, Colab) from plain Python and
// from a terminal IPython, neither of which renders widgets.
#include "notebook_util.hpp"

namespace notebook_util {

bool is_jupyter_notebook() {
    py::object ipython;
    try {
        ipython = py::module_::import("IPython");
    } catch (py::error_already_set &error) {
        if (!error.matches(PyExc_ImportError)) throw;
        return false;
    }
    py::object shell = ipython.attr("get_ipython")();
    if (shell.is_none()) return false;

    // A kernel's shell is a ZMQInteractiveShell or a subclass of it (Colab's);
    // matched by name so that ipykernel need not be importable here.
    for (py::handle cls : py::type::of(shell).attr("__mro__"))
        if (py::str(cls.attr("__name__")).cast<std::string>() == "ZMQInteractiveShell") return true;
    // Other kernels built on IPython carry their kernel object on the shell.
    return !py::getattr(shell, "kernel", py::none()).is_none();
}

}  // namespace notebook_util
