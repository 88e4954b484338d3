// On Colab each output cell is an iframe of limited height; let it grow with
// the dashboard. Anywhere else nothing happens.
#include "notebook_util.hpp"

namespace notebook_util {

void expand_colab_cell_height(py::handle platform) {
    if (!py::isinstance<py::str>(platform) || platform.cast<std::string>() != "colab") return;
    try {
        py::module_::import("google.colab");
    } catch (py::error_already_set &error) {
        // Asked for Colab but not running there: nothing to resize.
        if (!error.matches(PyExc_ImportError)) throw;
        return;
    }
    display(py::module_::import("IPython.display")
                .attr("Javascript")("google.colab.output.setIframeHeight(0, true, {maxHeight: 5000})"));
}

}  // namespace notebook_util
