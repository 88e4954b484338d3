// A fitted model registered with its data: what the dashboards and the
// fairness service read of it.
#pragma once

#include <pybind11/pybind11.h>

#include "checks.hpp"

namespace pipeline {

namespace py = pybind11;

// The data set of a registered model and the facts derived from it. Built
// once by register_pipeline; its members are read-only.
struct pipeline_dataset {
    py::dict scoring;         // display name -> scikit-learn scorer name
    py::list columns;         // every column of `data`, in frame order
    py::dict meta_info;       // column -> {"type": "categorical" | "numerical"}
    py::list feature_names;   // the model's input columns
    py::list feature_types;   // "numerical" / "categorical", aligned with feature_names
    py::object data;          // the rows, index 0..n-1, in sealed memory of its own (handed out, never shared)
    py::object target;        // name of the target column
    py::object train_index;   // read-only int64 array of row positions
    py::object test_index;    // read-only int64 array of row positions
};

struct registered_pipeline {
    py::object dataset;  // the PipelineDataset
    py::object estimator;
    // What the fairness services derive from the evaluated rows, made by the
    // first service over this registration and reused by every later one:
    // the model's predictions and the outcomes, with the fitted state of the
    // model they were made under; a refit in place replaces them.
    py::dict evaluated;

    // Fresh lists, so that a caller who edits one does not change the registration.
    py::list get_feature_names() const { return new_list(dataset.attr("feature_names")); }
    py::list get_feature_types() const { return new_list(dataset.attr("feature_types")); }
};

struct registration_request {
    py::object estimator;
    py::object data;
    py::object target;
    py::object features;
    py::object feature_types;
    py::object categorical;
    py::object scoring;
    py::object test_size;
    py::object random_state;
    py::object train_index;
    py::object test_index;
};

// Checks the request and builds the data set; ValueError / TypeError with a
// readable message for anything that does not fit together.
pipeline_dataset build_dataset(const registration_request &request);

}  // namespace pipeline
