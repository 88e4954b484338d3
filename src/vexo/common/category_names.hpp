// How the categories of a column are named wherever a group is written: in
// pair labels, the group table, the results tables, the charts, the segments
// and the "Setting" tab's drop-downs; among them the category of the rows
// without a value, one name whichever missing value (None, NaN, pandas' <NA>,
// NaT) named it.
#pragma once

#include <pybind11/pybind11.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "common/python_values.hpp"

namespace vexo {

namespace py = pybind11;

inline constexpr const char *missing_label = "missing";

// Whether a category is a missing value as pandas sees one. A list-like
// category gives an array: a value, not a missing one.
inline bool is_missing_category(py::handle category) {
    py::object missing = py::module_::import("pandas").attr("isna")(category);
    return missing.ptr() == Py_True;
}

// A category as a label shows it: "missing" for a missing value, else its
// `str`.
inline std::string category_text(py::handle category) {
    return is_missing_category(category) ? std::string(missing_label) : text(category);
}

// The names of the categories of one column: `category_text`, except where two
// distinct categories of the column read alike (the text "1" and the number 1;
// a text "missing" in a column with missing values), each of those reads as
// its `repr` ('1' and 1, 'missing'), so that a reader can tell them apart.
class category_names {
public:
    // `distinct`: the column's distinct values, as pandas tells them apart,
    // missing values among them or not; `has_missing`: whether the column has
    // missing values besides.
    explicit category_names(py::handle distinct, bool has_missing = false) {
        // Most columns have no text that two values read as, nor the text
        // "missing": their values are read once, and pandas is not asked
        // which of them are missing (a call for each).
        std::unordered_map<std::string, int> readers;
        for (py::handle value : py::iter(distinct)) ++readers[text(value)];
        const bool repeated = std::ranges::any_of(readers, [](const auto &entry) { return entry.second > 1; });
        if (!repeated && !readers.contains(missing_label)) return;

        readers.clear();
        for (py::handle value : py::iter(distinct)) {
            if (is_missing_category(value))
                has_missing = true;
            else
                ++readers[text(value)];
        }
        if (has_missing) ++readers[missing_label];
        for (const auto &[name, count] : readers)
            if (count > 1) shared_.insert(name);
    }

    std::string operator()(py::handle category) const {
        std::string name = category_text(category);
        // "missing" is shared with a text "missing" only; the missing values keep it.
        if (shared_.contains(name) && !is_missing_category(category)) return repr_text(category);
        return name;
    }

    // Whether every category reads as its plain text.
    bool all_plain() const { return shared_.empty(); }

private:
    std::unordered_set<std::string> shared_;  // the texts that two or more categories read as
};

}  // namespace vexo
