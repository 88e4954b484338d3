// The group pairs a service compares: each a reference and a protected group
// of one attribute (two categories, two ranges of a numerical column) or two
// weight columns, kept in the table the three services share.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <utility>
#include <vector>

#include "data/model_data.hpp"

namespace fairness_api {

namespace py = pybind11;

enum class pair_kind { categorical, numerical, weighted };

struct group_pair {
    pair_kind kind = pair_kind::categorical;
    std::string attribute;        // column (categorical, numerical) or pair name (weighted), as text
    py::object column;            // categorical, numerical: the frame's label of the attribute
    py::object reference;         // category, (low, high) tuple, or reference weight column
    py::object protected_group;   // category, (low, high) tuple, or protected weight column
    std::string reference_label;  // as recorded in fairness.reference_dict
    std::string protected_label;
};

class pair_table {
public:
    void add_reference(const model_data &model, py::handle column, py::handle reference);
    void add_protected(const model_data &model, py::handle column, py::handle protected_group);
    void add_weighted(const model_data &model, py::handle reference_column, py::handle protected_column,
                      py::handle name);
    void remove(py::handle remove_id);  // None: nothing; outside the table: IndexError

    const std::vector<group_pair> &pairs() const { return pairs_; }
    py::object group_df() const;        // pandas frame, one row per pair
    py::list categories() const;        // attributes that have categorical/numerical pairs
    py::list references() const;        // reference label per pair
    py::dict reference_dict() const;    // attribute -> reference label of its first pair

private:
    std::vector<group_pair> pairs_;
    // column (model_data::column_key of its label) -> reference awaiting its protected group
    std::vector<std::pair<std::string, py::object>> pending_;
};

// The label of a group pair: "protected vs reference", the attribute first
// for a weighted pair ("attribute: protected vs reference").
std::string pair_label(const group_pair &pair);

// The labels of the group pairs for charts and tables, numbered when two
// pairs would read alike.
std::vector<std::string> pair_labels(const std::vector<group_pair> &pairs);

// The labels the weighted pairs among `pairs` are shown under, numbered or
// not: only these start with the pair's name and ": ".
std::vector<std::string> weighted_pair_labels(const std::vector<group_pair> &pairs);

}  // namespace fairness_api
