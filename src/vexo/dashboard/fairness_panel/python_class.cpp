// Argument binding and class creation for the panel classes.
#include "python_class.hpp"

#include <algorithm>

namespace fairness_panel {

namespace {

// Builds the "Class.method()" prefix that Python puts at the head of its argument errors;
// class_name "P" and name "show" give "P.show()".
std::string qualified(const method_info &method) {
    return std::string(method.class_name) + "." + method.name + "()";
}

[[noreturn]] void type_error(const std::string &message) { throw py::type_error(message); }

// Counts and pluralises a word as the error messages need it: n=1 gives "1 word", n=3 gives "3
// words".
std::string plural(size_t n, const char *word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

}  // namespace

// The "$self, /" opening makes self positional-only, as inspect expects. Each default is written
// as the repr of a fresh value from its factory, so a required x and a y defaulting to None give
// "($self, /, x, y=None)".
std::string method_info::text_signature() const {
    std::string sig = "($self, /";
    for (const parameter &p : params) {
        sig += ", ";
        sig += p.name;
        if (p.default_value != nullptr) {
            sig += "=";
            sig += py::repr(p.default_value()).cast<std::string>();
        }
    }
    return sig + ")";
}

// Binds in the interpreter's order: positionals first, then keywords, then defaults for whatever
// is still unset. That order decides which TypeError is raised when several rules are broken at
// once.
arguments bind_arguments(const method_info &method, PyObject *args, PyObject *kwargs) {
    const size_t count = method.params.size();
    arguments bound(count);
    std::vector<bool> given(count, false);

    const size_t positional = args == nullptr ? 0 : static_cast<size_t>(PyTuple_GET_SIZE(args));
    if (positional > count) {
        size_t required = std::count_if(method.params.begin(), method.params.end(),
                                        [](const parameter &p) { return p.default_value == nullptr; });
        // Counts add one for self, as Python's own messages do. With three parameters of which one
        // is required, five positionals give "takes from 2 to 4 positional arguments but 6 were
        // given".
        std::string takes = required == count ? std::to_string(count + 1)
                                              : "from " + std::to_string(required + 1) + " to " + std::to_string(count + 1);
        type_error(qualified(method) + " takes " + takes + " positional argument" + (count == 0 ? "" : "s") + " but " +
                   std::to_string(positional + 1) + (positional == 0 ? " was" : " were") + " given");
    }
    for (size_t i = 0; i < positional; ++i) {
        bound[i] = py::reinterpret_borrow<py::object>(PyTuple_GET_ITEM(args, i));
        given[i] = true;
    }

    if (kwargs != nullptr) {
        PyObject *key = nullptr;
        PyObject *value = nullptr;
        Py_ssize_t pos = 0;
        while (PyDict_Next(kwargs, &pos, &key, &value)) {
            if (!PyUnicode_Check(key)) {
                type_error(qualified(method) + " keywords must be strings");
            }
            std::string name = py::reinterpret_borrow<py::str>(key).cast<std::string>();
            auto it = std::find_if(method.params.begin(), method.params.end(),
                                   [&](const parameter &p) { return name == p.name; });
            if (it == method.params.end()) {
                type_error(qualified(method) + " got an unexpected keyword argument '" + name + "'");
            }
            size_t index = static_cast<size_t>(it - method.params.begin());
            // A keyword naming a parameter already filled, whether by position or by an earlier
            // keyword, is rejected as Python rejects it.
            if (given[index]) {
                type_error(qualified(method) + " got multiple values for argument '" + name + "'");
            }
            bound[index] = py::reinterpret_borrow<py::object>(value);
            given[index] = true;
        }
    }

    std::vector<std::string> missing;
    for (size_t i = 0; i < count; ++i) {
        if (given[i]) continue;
        if (method.params[i].default_value == nullptr) {
            missing.push_back(std::string("'") + method.params[i].name + "'");
        } else {
            // Calling the factory at each binding gives every call its own default object, so a
            // default is never shared between calls.
            bound[i] = method.params[i].default_value();
        }
    }
    if (!missing.empty()) {
        std::string names;
        for (size_t i = 0; i < missing.size(); ++i) {
            // Joins the names as Python does: two give "'a' and 'b'", three give "'a', 'b', and
            // 'c'".
            if (i > 0) names += (i + 1 == missing.size()) ? (missing.size() > 2 ? ", and " : " and ") : ", ";
            names += missing[i];
        }
        type_error(qualified(method) + " missing " + plural(missing.size(), "required positional argument") + ": " +
                   names);
    }
    return bound;
}

py::object define_class(py::handle module_dict, const char *name, const std::vector<PyMethodDef *> &methods) {
    py::dict namespace_;
    namespace_["__module__"] = module_dict["__name__"];
    namespace_["__qualname__"] = py::str(name);
    // Calling type with an empty bases tuple makes a plain class whose only base is object and
    // whose instances get an ordinary __dict__.
    py::object type = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject *>(&PyType_Type));
    py::object cls = type(py::str(name), py::make_tuple(), namespace_);
    for (PyMethodDef *def : methods) {
        // The descriptor keeps a pointer to def rather than a copy, which is why method_def keeps
        // its PyMethodDef static.
        py::object descriptor = py::reinterpret_steal<py::object>(
            PyDescr_NewMethod(reinterpret_cast<PyTypeObject *>(cls.ptr()), def));
        if (!descriptor) throw py::error_already_set();
        cls.attr(def->ml_name) = descriptor;
    }
    // Binding the class in the module namespace makes it importable and findable by name like a
    // class written in Python.
    module_dict[name] = cls;
    return cls;
}

py::object none_default() { return py::none(); }
py::object empty_text_default() { return py::str(""); }
py::object false_default() { return py::bool_(false); }
py::object jupyter_default() { return py::str("jupyter"); }
py::object select_model_default() { return py::str("Select Model"); }

}  // namespace fairness_panel
