// The fitted state of an estimator, by identity: the estimator, every
// estimator inside it and their fitted attributes. A refit in place replaces
// those attributes, so a state that no longer matches tells that the model's
// predictions are of another model.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <vector>

namespace fairness_api {

namespace py = pybind11;

class fitted_state {
public:
    // The state of `estimator` as it is now. Walks the estimator and the
    // estimators inside it (in its parameters, such as a Pipeline's steps, and
    // in what a fit set, such as `estimators_`), recording each estimator
    // object and everything a fit sets: every instance attribute that is not
    // one of its constructor's parameters (named by the signatures of its
    // class's `__init__` and its bases'; `get_params` is not called), private
    // names included, since boosting libraries keep their fitted model under
    // such names (`_Booster`, `_learning_rate`). An attribute named by
    // scikit-learn's convention for fitted ones (ending in "_", not starting
    // with "_") is recorded with the containers in it, element by element,
    // as a warm start grows a list in place; any other by the object it
    // holds, so that a list a model appends to as it predicts is no refit.
    // An object that takes a weak reference is recorded by one, so that a
    // replaced object is told apart even where its `id` is reused and the old
    // model is not kept alive; others (numbers, text) by a reference compared
    // by identity.
    explicit fitted_state(py::handle estimator);

    // Whether `estimator` holds the very objects recorded: false once it or
    // an estimator inside it was refitted, or a step was replaced.
    bool matches(py::handle estimator) const;

    // Records the state of `estimator` as it is now, in place of the one
    // recorded: after a predict of the service's own, which is no refit but
    // may set an attribute (a cache, the model's last input).
    void record_again(py::handle estimator);

    enum class slot_kind : unsigned char { weak, same, count, name };
    struct slot {
        slot_kind kind;
        py::object object;        // weak: the weak reference; same, name: the object
        std::size_t size = 0;     // count: the size of a container walked into
        py::object parameters{};  // an estimator's: the names of its constructor's parameters
    };

private:
    std::vector<slot> slots_;
};

}  // namespace fairness_api
