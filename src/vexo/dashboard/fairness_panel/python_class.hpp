// Plain interpreter classes with methods written in C++.
//
// The panels must behave like classes written in Python: `type(cls) is type`,
// only `object` as base, instances with an ordinary `__dict__`, methods that bind
// like Python functions and take positional-or-keyword arguments with defaults.
// Each method is a method descriptor of its class over a static `PyMethodDef`;
// its arguments are bound by `bind_arguments` with Python's own rules.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

#include "common/errors.hpp"

namespace fairness_panel {

namespace py = pybind11;

struct parameter {
    const char *name;
    py::object (*default_value)();  // nullptr: the argument is required
};

// The arguments after `self`, in declaration order, defaults filled in.
using arguments = std::vector<py::object>;

struct method_info {
    const char *class_name;
    const char *name;
    std::vector<parameter> params;
    py::object (*body)(py::handle self, const arguments &args);
    const char *doc = "";  // one line, shown by help() under the signature
    // Python's text signature, for `inspect.signature`.
    std::string text_signature() const;
};

// Binds `args`/`kwargs` to the parameters of `method` the way the interpreter
// binds a Python function's; raises the usual TypeError otherwise.
arguments bind_arguments(const method_info &method, PyObject *args, PyObject *kwargs);

template <const method_info *Method>
PyObject *method_entry(PyObject *self, PyObject *args, PyObject *kwargs) {
    return vexo::guarded([&]() -> py::object {
        arguments bound = bind_arguments(*Method, args, kwargs);
        return Method->body(self, bound);
    });
}

// The static method definition of `Method`: it must outlive the class.
template <const method_info *Method>
PyMethodDef *method_def() {
    static const std::string doc = std::string(Method->name) + Method->text_signature() + "\n--\n\n" + Method->doc;
    static PyMethodDef def = {Method->name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&method_entry<Method>)),
                              METH_VARARGS | METH_KEYWORDS, doc.c_str()};
    return &def;
}

// Creates `name` as `type(name, (object,), {...})` in `module_dict`, then adds
// the methods in order.
py::object define_class(py::handle module_dict, const char *name, const std::vector<PyMethodDef *> &methods);

// The body of a tab builder or entry method that takes nothing besides the panel.
template <py::object (*Builder)(py::handle)>
py::object no_arguments(py::handle self, const arguments &) {
    return Builder(self);
}

// Default-value factories for the parameter tables.
py::object none_default();
py::object empty_text_default();
py::object false_default();
py::object jupyter_default();
py::object select_model_default();

}  // namespace fairness_panel
