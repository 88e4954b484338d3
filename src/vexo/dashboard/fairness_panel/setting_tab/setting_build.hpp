// What the files of the "Setting" tab share: the controls of one build, and
// the callbacks that the builder binds to them.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "dashboard_variant.hpp"
#include "interfaces/service.hpp"
#include "widget_tree.hpp"

namespace fairness_panel {

namespace py = pybind11;

// The controls of one build, shared by that build's callbacks.
struct setting_build {
    py::object panel;
    const dashboard_variant *dashboard = nullptr;

    weak_control select_col, select_weighted_ref, select_weighted_pro, category_name;
    weak_control select_class_ref, value_range_ref, select_class_pro, value_range_pro;
    weak_control remove_index, target_fav, target_threshold, air_output, ref_label, pro_label;

    // The service object, looked up on the panel at each use.
    service_view service() const { return dashboard->service(panel); }
};

// The selector row and its range readout.
void class_name(const setting_build &build, py::handle select_col);

// Python's own text for a float: the shortest text that reads back the same
// (a NumPy float is written as the plain float it holds).
inline std::string float_text(py::handle value) {
    double number = PyFloat_AsDouble(value.ptr());
    if (number == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    return py::repr(py::float_(number)).cast<std::string>();
}

// A range bound as the readout and the reference label write it: "{:.2e}" in
// exponent form, else rounded to 2 places and written as the interpreter
// writes a float. Who chooses the form differs: the readout by the
// attribute's maximum, the label by each bound's own value.
std::string range_bound_text(py::handle bound, bool exponent_form);

// The pair submission and the ADD handler.
void get_pair(const setting_build &build, py::handle select_col, py::handle ref_select_class_,
              py::handle ref_value_range, py::handle pro_select_class_, py::handle pro_value_range,
              py::handle weighted_reference, py::handle weighted_protected, py::handle category_name);
void click_add(const setting_build &build);

// The favourable setting, the deletion and the DEL handler.
void get_fav(const setting_build &build, py::handle fav_threshold, py::handle fav_class);
void delete_pair(const setting_build &build, py::handle index);
void click_delete(const setting_build &build);

// Shows the group table in the current output area (emptied first when asked,
// once the table is in hand) and offers its row positions for deletion.
void show_group_table(const setting_build &build, bool clear_first);

}  // namespace fairness_panel
