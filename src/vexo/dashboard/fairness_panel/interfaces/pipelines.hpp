// Typed view of a registered pipeline and its data set, as the caller gives them.
#pragma once

#include <pybind11/pybind11.h>

namespace fairness_panel {

namespace py = pybind11;

class pipeline_view {
public:
    explicit pipeline_view(py::object pipeline) : pipeline_(std::move(pipeline)) {}

    const py::object &object() const { return pipeline_; }

    // Each fact reads `dataset` afresh.
    py::object scoring() const { return pipeline_.attr("dataset").attr("scoring"); }
    py::object columns() const { return pipeline_.attr("dataset").attr("columns"); }
    py::object meta_info() const { return pipeline_.attr("dataset").attr("meta_info"); }
    py::object dataset_feature_names() const { return pipeline_.attr("dataset").attr("feature_names"); }
    py::object dataset_feature_types() const { return pipeline_.attr("dataset").attr("feature_types"); }
    py::object get_feature_names() const { return pipeline_.attr("get_feature_names")(); }
    py::object get_feature_types() const { return pipeline_.attr("get_feature_types")(); }

private:
    py::object pipeline_;
};

// The names offered by every model drop-down: "Select Model", then the keys.
inline py::list model_options(py::handle registered_pipeline) {
    py::list options;
    options.append("Select Model");
    for (py::handle key : registered_pipeline.attr("keys")()) options.append(key);
    return options;
}

}  // namespace fairness_panel
