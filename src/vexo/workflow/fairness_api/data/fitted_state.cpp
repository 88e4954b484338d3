// Recording and comparing an estimator's fitted state. One walk serves both:
// recording appends what it meets, matching compares it with what was
// recorded in the same order and stops at the first difference.
#include "data/fitted_state.hpp"

#include <unordered_map>
#include <utility>

#include "common/python_values.hpp"

namespace fairness_api {

namespace {

using slot = fitted_state::slot;
using slot_kind = fitted_state::slot_kind;

// Estimators nested deeper, and containers nested deeper inside one
// attribute, are not walked into: the estimator, or a fitted attribute's
// container, is recorded as one object.
constexpr int deepest_estimator = 32;
constexpr int deepest_container = 4;

// A container of more plain values than this is recorded as one object
// rather than value by value, so that a vocabulary of a million words is not
// walked at every check; it holds no model array to keep alive.
constexpr Py_ssize_t walked_plain_values = 64;

bool plain_value(PyObject *value) {
    return value == Py_None || PyBool_Check(value) || PyLong_CheckExact(value) || PyFloat_CheckExact(value) ||
           PyUnicode_CheckExact(value) || PyBytes_CheckExact(value) || PyComplex_CheckExact(value);
}

bool takes_weak_reference(PyObject *value) { return Py_TYPE(value)->tp_weaklistoffset != 0; }

bool is_container(PyObject *value) { return PyList_Check(value) || PyTuple_Check(value) || PyDict_Check(value); }

Py_ssize_t size_of(PyObject *container) {
    if (PyList_Check(container)) return PyList_GET_SIZE(container);
    if (PyTuple_Check(container)) return PyTuple_GET_SIZE(container);
    return PyDict_Size(container);
}

// The elements of a list or tuple, the keys and values of a dict, taken
// before any Python code can run and change the container.
std::vector<py::object> elements_of(PyObject *container) {
    std::vector<py::object> out;
    if (PyDict_Check(container)) {
        out.reserve(2 * static_cast<std::size_t>(PyDict_Size(container)));
        Py_ssize_t position = 0;
        PyObject *key = nullptr, *value = nullptr;
        while (PyDict_Next(container, &position, &key, &value)) {
            out.push_back(py::reinterpret_borrow<py::object>(key));
            out.push_back(py::reinterpret_borrow<py::object>(value));
        }
        return out;
    }
    const Py_ssize_t n = size_of(container);
    out.reserve(static_cast<std::size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i)
        out.push_back(py::reinterpret_borrow<py::object>(PyList_Check(container) ? PyList_GET_ITEM(container, i)
                                                                                 : PyTuple_GET_ITEM(container, i)));
    return out;
}

// Read in place: no Python code runs while it reads.
bool holds_plain_values_only(PyObject *container) {
    if (PyDict_Check(container)) {
        Py_ssize_t position = 0;
        PyObject *key = nullptr, *value = nullptr;
        while (PyDict_Next(container, &position, &key, &value))
            if (!plain_value(key) || !plain_value(value)) return false;
        return true;
    }
    const Py_ssize_t n = size_of(container);
    for (Py_ssize_t i = 0; i < n; ++i)
        if (!plain_value(PyList_Check(container) ? PyList_GET_ITEM(container, i) : PyTuple_GET_ITEM(container, i)))
            return false;
    return true;
}

// What scikit-learn's `clone` takes for an estimator. An attribute lookup
// that fails (a property raising) counts as none; an interrupt is the user's.
bool is_estimator(PyObject *value) {
    static PyObject *const get_params = PyUnicode_InternFromString("get_params");
    if (PyType_Check(value)) return false;
#if PY_VERSION_HEX >= 0x030D0000
    const int found = PyObject_HasAttrWithError(value, get_params);
#else
    PyObject *attribute = nullptr;
    const int found = _PyObject_LookupAttr(value, get_params, &attribute);
    Py_XDECREF(attribute);
#endif
    if (found < 0) {
        if (!PyErr_ExceptionMatches(PyExc_Exception)) throw py::error_already_set();
        PyErr_Clear();
        return false;
    }
    return found == 1;
}

// Whether the weak reference `ref` still refers to `object`.
bool refers_to(PyObject *ref, PyObject *object) {
#if PY_VERSION_HEX >= 0x030D0000
    PyObject *target = nullptr;
    if (PyWeakref_GetRef(ref, &target) < 0) {
        PyErr_Clear();
        return false;
    }
    const bool same = target != nullptr && target == object;
    Py_XDECREF(target);
    return same;
#else
    PyObject *target = PyWeakref_GetObject(ref);  // borrowed; None once the object is gone
    return target != Py_None && target == object;
#endif
}

// The instance attributes of an estimator as (name, value) pairs, in the
// order they were first set; none for an object without a `__dict__`.
std::vector<std::pair<py::object, py::object>> attributes_of(PyObject *estimator) {
    std::vector<std::pair<py::object, py::object>> out;
    PyObject *dict = PyObject_GetAttrString(estimator, "__dict__");
    if (dict == nullptr) {
        // An interrupt is the user's; any other error means no attributes to read.
        if (!PyErr_ExceptionMatches(PyExc_Exception)) throw py::error_already_set();
        PyErr_Clear();
        return out;
    }
    const py::object held = py::reinterpret_steal<py::object>(dict);
    if (!PyDict_Check(dict)) return out;
    Py_ssize_t position = 0;
    PyObject *key = nullptr, *value = nullptr;
    while (PyDict_Next(dict, &position, &key, &value))
        out.emplace_back(py::reinterpret_borrow<py::object>(key), py::reinterpret_borrow<py::object>(value));
    return out;
}

py::object no_names() { return py::frozenset(py::tuple()); }

// The names of the parameters of an estimator's constructor, read from the
// signatures of the `__init__` of its class and the classes it derives
// from (XGBoost's classifier takes its base's parameters as keyword
// arguments), not by calling `get_params`, which may run the model's code
// (XGBoost's draws from a RandomState it was given). None where no
// signature can be read, so that all its attributes count as fitted.
py::object parameter_names(PyObject *estimator) {
    py::set names;
    py::object signature = py::module_::import("inspect").attr("signature");
    py::object parameter_kind = py::module_::import("inspect").attr("Parameter");
    const py::object named[] = {parameter_kind.attr("POSITIONAL_OR_KEYWORD"), parameter_kind.attr("KEYWORD_ONLY")};
    const py::object mro = py::type::of(py::handle(estimator)).attr("__mro__");
    for (py::handle type : mro) {
        if (type.ptr() == reinterpret_cast<PyObject *>(&PyBaseObject_Type)) continue;
        const py::object init = type.attr("__dict__").attr("get")("__init__");
        if (init.is_none()) continue;
        try {
            for (py::handle parameter : signature(init).attr("parameters").attr("values")()) {
                const py::object kind = parameter.attr("kind");
                if (kind.equal(named[0]) || kind.equal(named[1])) names.add(parameter.attr("name"));
            }
        } catch (py::error_already_set &error) {
            if (!error.matches(PyExc_Exception)) throw;  // an interrupt is the user's
        }
    }
    names.attr("discard")("self");
    return py::frozenset(names);
}

// What an instance attribute holds: a constructor's parameter, a fitted
// attribute by scikit-learn's convention, or other state (a private name, a
// public one outside both).
enum class attribute_role { skipped, parameter, fitted, other };

attribute_role role_of(PyObject *name, PyObject *parameters) {
    if (!PyUnicode_Check(name)) return attribute_role::skipped;
    const int parameter = PySet_Contains(parameters, name);
    if (parameter < 0) throw py::error_already_set();
    if (parameter == 1) return attribute_role::parameter;
    const Py_ssize_t length = PyUnicode_GetLength(name);
    if (length <= 0) return attribute_role::other;
    const bool fitted = PyUnicode_ReadChar(name, 0) != '_' && PyUnicode_ReadChar(name, length - 1) == '_';
    return fitted ? attribute_role::fitted : attribute_role::other;
}

class recording {
public:
    explicit recording(std::vector<slot> &slots) : slots_(slots) {}
    bool failed() const { return false; }

    void object(PyObject *value) {
        if (takes_weak_reference(value)) {
            if (PyObject *ref = PyWeakref_NewRef(value, nullptr)) {
                slots_.push_back({slot_kind::weak, py::reinterpret_steal<py::object>(ref)});
                return;
            }
            PyErr_Clear();
        }
        slots_.push_back({slot_kind::same, py::reinterpret_borrow<py::object>(value)});
    }

    void name(PyObject *key) { slots_.push_back({slot_kind::name, py::reinterpret_borrow<py::object>(key)}); }

    // The parameter names of the estimator just recorded, kept in its slot;
    // read once per class in a walk (a forest holds a hundred trees).
    py::object parameters(PyObject *estimator) {
        py::object &names = by_class_[Py_TYPE(estimator)];
        if (!names) names = parameter_names(estimator);
        return slots_.back().parameters = names;
    }

    // Whether to walk into a container that takes no weak reference.
    bool open(PyObject *container) {
        const Py_ssize_t n = size_of(container);
        if (n > walked_plain_values && holds_plain_values_only(container)) {
            slots_.push_back({slot_kind::same, py::reinterpret_borrow<py::object>(container)});
            return false;
        }
        slots_.push_back({slot_kind::count, py::object(), static_cast<std::size_t>(n)});
        return true;
    }

private:
    std::vector<slot> &slots_;
    // The estimators' classes live while the walk holds their estimators.
    std::unordered_map<PyTypeObject *, py::object> by_class_;
};

class matching {
public:
    explicit matching(const std::vector<slot> &slots) : slots_(slots) {}
    bool failed() const { return failed_; }
    bool complete() const { return !failed_ && next_ == slots_.size(); }

    void object(PyObject *value) {
        const slot *s = take();
        if (s == nullptr) return;
        if (s->kind == slot_kind::weak)
            failed_ = !refers_to(s->object.ptr(), value);
        else
            failed_ = s->kind != slot_kind::same || s->object.ptr() != value;
    }

    void name(PyObject *key) {
        const slot *s = take();
        if (s == nullptr) return;
        if (s->kind != slot_kind::name) {
            failed_ = true;
        } else if (s->object.ptr() != key) {
            failed_ = !vexo::same_value(s->object, key);  // an interrupt is the user's
        }
    }

    // The parameter names recorded for the estimator just matched: the same
    // object, so the same constructor. An object recorded as no estimator
    // then is another state.
    py::object parameters(PyObject *) {
        if (!failed_ && !slots_[next_ - 1].parameters) failed_ = true;
        if (failed_) return no_names();
        return slots_[next_ - 1].parameters;
    }

    bool open(PyObject *container) {
        const slot *s = take();
        if (s == nullptr) return false;
        if (s->kind == slot_kind::same) {
            failed_ = s->object.ptr() != container;
            return false;
        }
        failed_ = s->kind != slot_kind::count || s->size != static_cast<std::size_t>(size_of(container));
        return !failed_;
    }

private:
    const slot *take() {
        if (failed_ || next_ >= slots_.size()) {
            failed_ = true;
            return nullptr;
        }
        return &slots_[next_++];
    }

    const std::vector<slot> &slots_;
    std::size_t next_ = 0;
    bool failed_ = false;
};

template <class Sink>
class walk {
public:
    explicit walk(Sink &sink) : sink_(sink) {}

    void estimator(PyObject *est) {
        if (seen_.count(est) > 0) return;
        sink_.object(est);
        if (level_ >= deepest_estimator || sink_.failed()) return;
        const py::object parameters = sink_.parameters(est);
        seen_.emplace(est, py::reinterpret_borrow<py::object>(est));
        ++level_;
        for (const auto &[name, attribute] : attributes_of(est)) {
            if (sink_.failed()) break;
            switch (role_of(name.ptr(), parameters.ptr())) {
                case attribute_role::parameter:
                    value(attribute.ptr(), 0, recorded::estimators);
                    break;
                case attribute_role::fitted:
                    sink_.name(name.ptr());
                    value(attribute.ptr(), 0, recorded::whole);
                    break;
                case attribute_role::other:
                    sink_.name(name.ptr());
                    value(attribute.ptr(), 0, recorded::object);
                    break;
                case attribute_role::skipped:
                    break;
            }
        }
        --level_;
    }

private:
    // How much of a value is recorded: a fitted attribute's with the
    // containers in it element by element (`whole`); other state by the
    // object it holds (`object`); in a parameter only the estimators
    // (`estimators`: a Pipeline's steps, a meta-estimator's estimator), so
    // that a parameter the estimator changes as it predicts (a list it
    // appends to) is no refit. The estimators inside a value are walked in
    // every case.
    enum class recorded { whole, object, estimators };

    void value(PyObject *v, int depth, recorded how) {
        if (sink_.failed()) return;
        if (plain_value(v)) {
            if (how != recorded::estimators) sink_.object(v);
            return;
        }
        if (is_estimator(v)) return estimator(v);
        const bool container = is_container(v);
        if (how == recorded::whole && container && !takes_weak_reference(v)) {
            if (depth >= deepest_container)
                sink_.object(v);
            else if (sink_.open(v))
                for (const py::object &element : elements_of(v)) value(element.ptr(), depth + 1, recorded::whole);
            return;
        }
        if (how != recorded::estimators) sink_.object(v);
        // A container recorded as one object (scikit-learn's Bunch of named
        // estimators, a list of other state) or a parameter: the estimators
        // in it are still walked.
        if (container && depth < deepest_container && !holds_plain_values_only(v))
            for (const py::object &element : elements_of(v)) value(element.ptr(), depth + 1, recorded::estimators);
    }

    Sink &sink_;
    std::unordered_map<PyObject *, py::object> seen_;  // the estimators met in this walk, held for its length
    int level_ = 0;
};

}  // namespace

fitted_state::fitted_state(py::handle estimator) { record_again(estimator); }

void fitted_state::record_again(py::handle estimator) {
    std::vector<slot> slots;
    recording sink(slots);
    walk<recording>(sink).estimator(estimator.ptr());
    slots_ = std::move(slots);
}

bool fitted_state::matches(py::handle estimator) const {
    matching sink(slots_);
    walk<matching>(sink).estimator(estimator.ptr());
    return sink.complete();
}

}  // namespace fairness_api
