// Group membership for the passes: category codes, range bounds and weight
// columns of every pair, read from the model's kept columns.
#include "data/pair_members.hpp"

#include "data/unit_scale.hpp"
#include "data/buffers.hpp"
#include "data/group_values.hpp"

namespace fairness_api {

// One entry per pair, in the pairs' order. A KeyError or ValueError from any pair stops the whole
// call, so no partial list is returned. Codes and numbers point into columns the model reads once
// and keeps.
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
                // Each group gets its own scale from its own largest weight, so two weight columns
                // of very different size are each brought near 1 as they are read.
                m.reference_scale = unit_scale(reference.largest);
                m.protected_scale = unit_scale(protected_group.largest);
                break;
            }
            case pair_kind::categorical: {
                const category_codes &column = model.categories(require_column(model, pair.column));
                m.codes = column.codes.data();
                // Either code may be -1 (rows without a value) or -2 (a category absent from the
                // rows); counted() takes a pair of two -2 codes as sharing no row.
                m.reference_code = code_of(column, pair.reference);
                m.protected_code = code_of(column, pair.protected_group);
                break;
            }
            case pair_kind::numerical: {
                const py::object label = require_column(model, pair.column);
                m.values = model.numbers(label, "column '" + text(label) + "'").data();
                // A pair whose bounds are not a finite (low, high) with low <= high raises
                // ValueError naming the pair's attribute, not the column label.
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
