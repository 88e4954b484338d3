// The three services as C++ classes: FairnessAPI (and FairnessAPI_ziriv) over
// one registered model, FairnessCompareAPI over two or three; each holds the
// models' evaluated data and the group-pair table.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>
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

    const model_data &model() const { return model_; }
    const pair_table &pairs() const { return pairs_; }
    pair_table &pairs() { return pairs_; }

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
    model_data model_;
    pair_table pairs_;
};

class ziriv_service : public fairness_service {
public:
    using fairness_service::fairness_service;
};

// FairnessCompareAPI: the same pairs evaluated on two or three models.
class compare_service {
public:
    compare_service(py::object pipelines, py::object output_permission);

    const std::vector<model_data> &models() const { return models_; }
    const pair_table &pairs() const { return pairs_; }
    pair_table &pairs() { return pairs_; }
    bool is_regressor() const;

    py::object fav_threshold;
    py::object fav_class;
    py::object output_permission;

private:
    std::vector<model_data> models_;
    pair_table pairs_;
};

}  // namespace fairness_api
