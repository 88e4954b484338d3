// The three services as C++ classes: FairnessAPI (and FairnessAPI_ziriv) over
// one registered model, FairnessCompareAPI over two or three; each holds the
// models' evaluated data and the group-pair table.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "data/group_pairs.hpp"
#include "data/model_data.hpp"

namespace fairness_api {

namespace py = pybind11;

struct mitigation_state;  // mitigation/thresholds.hpp

// FairnessAPI (and, as a subclass, FairnessAPI_ziriv).
class fairness_service {
public:
    fairness_service(py::object pipeline, py::object original_scale);
    virtual ~fairness_service() = default;

    const model_data &model() const { return *model_; }
    const pair_table &pairs() const { return pairs_; }
    pair_table &pairs() { return pairs_; }

    // The model as the service holds it, for members that read the
    // registered columns only: held while they run, as another thread may
    // refresh the service meanwhile.
    std::shared_ptr<const model_data> held_model() const { return model_; }

    // The model as it is now: after a refit in place, predicted again (see
    // as_fitted_now), and the mitigation state, cut over the old predictions,
    // dropped. Every member that reads the predictions or predicts calls it
    // first and holds the model it returns while it runs.
    std::shared_ptr<const model_data> refreshed();

    // Plain attributes, written by the panel with any value.
    py::object fav_threshold;
    py::object fav_class;
    py::object original_scale;
    py::object binning_result;  // list
    py::object binning_list;    // list
    py::object binning_dict;    // dict

    // State of the mitigation members, owned by them (created on first use).
    std::shared_ptr<mitigation_state> mitigation;

private:
    std::shared_ptr<const model_data> model_;
    pair_table pairs_;
};

// A FairnessAPI member that reads the predictions or predicts, bound so that
// it starts from the model as it is now and holds that model and the
// mitigation state while it runs: a refresh by another thread meanwhile frees
// neither.
template <class Service, class Result, class... Args>
auto on_model_now(Result (*member)(Service &, Args...)) {
    static_assert(std::is_same_v<std::remove_const_t<Service>, fairness_service>);
    return [member](fairness_service &service, Args... args) -> Result {
        const std::shared_ptr<const model_data> model = service.refreshed();
        const std::shared_ptr<mitigation_state> state = service.mitigation;
        return member(service, std::forward<Args>(args)...);
    };
}

class ziriv_service : public fairness_service {
public:
    using fairness_service::fairness_service;
};

// FairnessCompareAPI: the same pairs evaluated on two or three models.
class compare_service {
public:
    compare_service(py::object pipelines, py::object output_permission);

    const std::vector<std::shared_ptr<const model_data>> &models() const { return models_; }
    const pair_table &pairs() const { return pairs_; }
    pair_table &pairs() { return pairs_; }
    bool is_regressor() const;

    // The models as they are now (see fairness_service::refreshed).
    std::vector<std::shared_ptr<const model_data>> refreshed();

    py::object fav_threshold;
    py::object fav_class;
    py::object output_permission;

private:
    std::vector<std::shared_ptr<const model_data>> models_;
    pair_table pairs_;
};

}  // namespace fairness_api
