// Entry point of vexo.dashboard.fairness_panel: multi-phase initialisation whose
// exec step binds the module-level names, in order, then defines the two panels.
#include <pybind11/pybind11.h>

#include <initializer_list>

#include "common/errors.hpp"
#include "comparison_dashboard/compare_panel_class.hpp"
#include "module_names.hpp"
#include "single_model_dashboard/fairness_panel_class.hpp"

namespace fairness_panel {
namespace {

// `import <module> as <alias>`
void import_module_as(py::dict ns, const char *module, const char *alias) {
    ns[alias] = py::module_::import(module);
}

// `from <module> import <names...>`, relative at `level` against the module's
// own package; each name is bound as soon as it is taken.
void import_names(py::dict ns, const char *module, std::initializer_list<const char *> names, int level = 0) {
    py::list fromlist;
    for (const char *name : names) fromlist.append(name);
    py::object imported = py::reinterpret_steal<py::object>(
        PyImport_ImportModuleLevel(module, ns.ptr(), nullptr, fromlist.ptr(), level));
    if (!imported) throw py::error_already_set();
    for (const char *name : names) {
        PyObject *value = PyObject_GetAttrString(imported.ptr(), name);
        if (value == nullptr) {
            if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::error_already_set();
            PyErr_Clear();
            py::str missing(name);
            PyErr_Format(PyExc_ImportError, "cannot import name %S", missing.ptr());
            throw py::error_already_set();
        }
        ns[name] = py::reinterpret_steal<py::object>(value);
    }
}

int exec_module(PyObject *module) {
    try {
        py::dict ns = py::reinterpret_borrow<py::dict>(PyModule_GetDict(module));
        import_module_as(ns, "ipywidgets", "widgets");
        import_names(ns, "vexo.dashboard.widgets", {"VxWidget"});
        import_module_as(ns, "numpy", "np");
        import_module_as(ns, "pandas", "pd");
        import_names(ns, "IPython.display", {"clear_output", "display", "HTML"});
        import_names(ns, "sklearn.base", {"is_regressor"});
        import_names(ns, "vexo.dashboard.util", {"expand_colab_cell_height", "expand_notebook_scroll", "is_jupyter_notebook"});
        import_names(ns, "workflow.fairness_api", {"FairnessAPI_ziriv", "FairnessAPI", "FairnessCompareAPI"}, 2);
        // Only a load that got all its names becomes the one the methods read;
        // a load that failed on the way leaves the working one in place.
        set_module_namespace(ns);
        define_fairness_panel(ns);
        define_compare_panel(ns);
        return 0;
    } catch (...) {
        vexo::set_error_from_current_exception();
        return -1;
    }
}

PyModuleDef_Slot slots[] = {
    {Py_mod_exec, reinterpret_cast<void *>(&exec_module)},
#if PY_VERSION_HEX >= 0x030C0000
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
#endif
    {0, nullptr},
};

PyModuleDef definition = {
    PyModuleDef_HEAD_INIT, "fairness_panel", nullptr, 0, nullptr, slots, nullptr, nullptr, nullptr,
};

}  // namespace
}  // namespace fairness_panel

extern "C" PYBIND11_EXPORT PyObject *PyInit_fairness_panel() {
    return PyModuleDef_Init(&fairness_panel::definition);
}
