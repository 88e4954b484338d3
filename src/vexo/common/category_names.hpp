// How the categories of a column are named wherever a group is written: in
// pair labels, the group table, the results tables, the charts, the segments
// and the "Setting" tab's drop-downs; among them the category of the rows
// without a value, one name whichever missing value (None, NaN, pandas' <NA>,
// NaT) named it.
#pragma once

#include <pybind11/pybind11.h>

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

// The names of the categories of one column: `category_text`, except where
// two categories read alike (the text "1" and the number 1; a text "missing",
// which reads like the missing category whether or not the column has
// missing values, so that it reads the same in every pair and every tab).
// Among those, a text reads as its repr ('1', 'missing') and any other value
// keeps its plain text, which does not depend on how a library writes its
// values (NumPy 2 writes its 1 as np.int64(1)); only where values other than
// texts still read alike (a date and a period of that day) do those read as
// their repr.
class category_names {
public:
    // `distinct`: the column's distinct values, as pandas tells them apart,
    // missing values among them or not.
    explicit category_names(py::handle distinct) {
        if (!may_share_names(distinct)) return;

        struct name_readers {
            int texts = 0;
            int others = 0;  // the missing category among them
        };
        std::unordered_map<std::string, name_readers> by_name;
        // Texts first: pandas calls no text missing, and asking it costs a
        // call a value.
        for (py::handle value : py::iter(distinct)) {
            if (is_text(value))
                ++by_name[text(value)].texts;
            else if (!is_missing_category(value))
                ++by_name[text(value)].others;
        }
        ++by_name[missing_label].others;
        for (const auto &[name, count] : by_name) {
            if (count.texts + count.others > 1) shared_.insert(name);
            if (count.others > 1) shared_by_others_.insert(name);
        }
    }

    std::string operator()(py::handle category) const {
        if (shared_.empty()) return category_text(category);
        if (is_text(category)) {
            // A text's own repr, not its type's (NumPy's str_ writes np.str_('1')).
            std::string name = text(category);
            return shared_.contains(name) ? repr_text(py::str(category)) : name;
        }
        // "missing" is shared with texts only; the missing values keep it.
        if (is_missing_category(category)) return missing_label;
        std::string name = text(category);
        if (!shared_.contains(name)) return name;
        return shared_by_others_.contains(name) ? repr_text(category) : name;
    }

    // Whether every category reads as its plain text.
    bool all_plain() const { return shared_.empty(); }

private:
    // Whether two of the values may read alike or one may read "missing":
    // most columns have neither, and pandas is not asked which of their
    // values are missing (a call for each). Distinct texts (str itself) never
    // read alike: a column of a million of them is read once, and its texts
    // are then looked up, by the hash each already holds, among the texts of
    // its other values, if it has any.
    static bool may_share_names(py::handle distinct) {
        py::set others;  // the texts of the values that are not str
        std::size_t other_values = 0;
        for (py::handle value : py::iter(distinct)) {
            if (!PyUnicode_CheckExact(value.ptr())) {
                if (PySet_Add(others.ptr(), py::str(value).ptr()) != 0) throw py::error_already_set();
                ++other_values;
            } else if (PyUnicode_CompareWithASCIIString(value.ptr(), missing_label) == 0) {
                return true;
            }
        }
        if (py::len(others) < other_values || others.contains(missing_label)) return true;
        if (other_values == 0) return false;
        for (py::handle value : py::iter(distinct)) {
            if (!PyUnicode_CheckExact(value.ptr())) continue;
            const int found = PySet_Contains(others.ptr(), value.ptr());
            if (found < 0) throw py::error_already_set();
            if (found == 1) return true;
        }
        return false;
    }

    // A Python text (str or a subclass of it); bytes are not.
    static bool is_text(py::handle value) { return PyUnicode_Check(value.ptr()) != 0; }

    std::unordered_set<std::string> shared_;            // the texts that two or more categories read as
    std::unordered_set<std::string> shared_by_others_;  // those that two or more non-texts read as
};

}  // namespace vexo
