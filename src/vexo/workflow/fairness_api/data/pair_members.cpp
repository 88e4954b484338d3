// Group membership for the passes: category codes, range bounds and weight
// columns of every pair, read from the model's kept columns.
#include "data/pair_members.hpp"

#include "common/missing_category.hpp"
#include "data/unit_scale.hpp"
#include "data/buffers.hpp"
#include "data/group_values.hpp"

namespace fairness_api {

namespace {

// `a == b` as a yes or no; a comparison that cannot answer (pandas' NA answers
// NA, a date refuses some types) counts as "not equal".
bool same_value(py::handle a, py::handle b) {
    const int result = PyObject_RichCompareBool(a.ptr(), b.ptr(), Py_EQ);
    if (result < 0) {
        if (!PyErr_ExceptionMatches(PyExc_Exception)) throw py::error_already_set();
        PyErr_Clear();
        return false;
    }
    return result == 1;
}

// Position of a category among the distinct values of a factorized column;
// -1 (pandas' code of a missing value) for a missing category, -2 when it is
// not there. The value is looked up as Python compares it; a category handed
// over as text (e.g. "1" for the value 1) matches by its text.
std::int32_t code_of(const category_codes &column, py::handle category) {
    if (vexo::is_missing_category(category)) return -1;
    const std::size_t distinct = py::len(column.uniques);
    for (std::size_t i = 0; i < distinct; ++i)
        if (same_value(column.uniques[py::int_(i)], category)) return static_cast<std::int32_t>(i);
    const std::string wanted_text = text(category);
    for (std::size_t i = 0; i < distinct; ++i)
        if (text(column.uniques[py::int_(i)]) == wanted_text) return static_cast<std::int32_t>(i);
    return -2;
}

}  // namespace

std::vector<pair_members> members_of(const model_data &model, const std::vector<group_pair> &pairs) {
    std::vector<pair_members> out;
    for (const group_pair &pair : pairs) {
        pair_members m;
        m.kind = pair.kind;
        switch (pair.kind) {
            case pair_kind::weighted: {
                const weight_values reference = weight_column(model, pair.reference);
                const weight_values protected_group = weight_column(model, pair.protected_group);
                m.reference_weights = reference.weights.data();
                m.protected_weights = protected_group.weights.data();
                m.reference_scale = unit_scale(reference.largest);
                m.protected_scale = unit_scale(protected_group.largest);
                break;
            }
            case pair_kind::categorical: {
                const category_codes &column = model.categories(require_column(model, pair.column));
                m.codes = column.codes.data();
                m.reference_code = code_of(column, pair.reference);
                m.protected_code = code_of(column, pair.protected_group);
                break;
            }
            case pair_kind::numerical: {
                const py::object label = require_column(model, pair.column);
                m.values = model.numbers(label, "column '" + text(label) + "'").data();
                const range reference = to_range(pair.reference, pair.attribute);
                const range protected_group = to_range(pair.protected_group, pair.attribute);
                m.reference_low = reference.low;
                m.reference_high = reference.high;
                m.protected_low = protected_group.low;
                m.protected_high = protected_group.high;
                break;
            }
        }
        out.push_back(m);
    }
    return out;
}

}  // namespace fairness_api
