// The categories the "Setting" tab offers for a column and their names, and
// how its selectors find a column and compare a choice with their options.
#include <pybind11/numpy.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/python_values.hpp"
#include "module_names.hpp"
#include "setting_tab/category_options.hpp"

namespace fairness_panel {

using namespace pybind11::literals;

namespace {

bool is_python_exception(const py::error_already_set &error) { return error.matches(PyExc_Exception); }

// Python's `sorted`, or nothing when the values do not all compare.
std::optional<py::list> sorted_if_comparable(const py::list &values) {
    try {
        return py::list(module_name("sorted")(values));
    } catch (py::error_already_set &error) {
        if (!is_python_exception(error)) throw;
        return std::nullopt;
    }
}

std::string type_name(py::handle value) {
    py::handle type = py::type::handle_of(value);
    return py::str(type.attr("__module__")).cast<std::string>() + "." +
           py::str(type.attr("__qualname__")).cast<std::string>();
}

// Values of one type side by side, the types in order of their names; values
// of a type that do not compare (complex numbers) in the order of their texts,
// so that the order never depends on the order of the rows.
void append_by_type(py::list &out, const py::list &values) {
    std::map<std::string, py::list> by_type;
    for (py::handle value : values) by_type[type_name(value)].append(value);
    for (const auto &[name, group] : by_type) {
        std::optional<py::list> sorted = sorted_if_comparable(group);
        if (!sorted) sorted = py::list(module_name("sorted")(group, "key"_a = module_name("repr")));
        for (py::handle value : *sorted) out.append(value);
    }
}

// Sorted together where they compare, else type by type.
void append_sorted(py::list &out, const py::list &values) {
    std::optional<py::list> sorted = sorted_if_comparable(values);
    if (!sorted) return append_by_type(out, values);
    for (py::handle value : *sorted) out.append(value);
}

// Values that do not sort together: numbers first (booleans among them, as
// they compare with numbers), then text, then every other type by its name.
py::list grouped_by_type(const py::list &values) {
    py::object numbers = py::module_::import("numbers").attr("Number");
    py::object numpy_bool = module_name("np").attr("bool_");
    py::list number, text, other;
    for (py::handle value : values) {
        if (py::isinstance(value, numbers) || py::isinstance(value, numpy_bool))
            number.append(value);
        else if (py::isinstance<py::str>(value))
            text.append(value);
        else
            other.append(value);
    }
    py::list out;
    append_sorted(out, number);
    append_sorted(out, text);
    append_by_type(out, other);
    return out;
}

// The Python objects a column holds, read where they are: an object column
// or pandas' Python-backed text; nothing for any other column.
std::optional<py::array> python_objects(py::handle column) {
    py::object dtype = column.attr("dtype");
    const bool objects = py::isinstance(dtype, module_name("np").attr("dtype")) &&
                         py::str(dtype.attr("kind")).cast<std::string>() == "O";
    const bool python_text = py::isinstance(dtype, module_name("pd").attr("StringDtype")) &&
                             py::str(dtype.attr("storage")).cast<std::string>() == "python";
    if (!objects && !python_text) return std::nullopt;
    py::array values = module_name("np").attr("ascontiguousarray")(column.attr("array"));
    if (values.ndim() != 1 || values.dtype().kind() != 'O') return std::nullopt;
    return values;
}

// An object array with the same values in the same order of first
// appearance, for pandas to tell apart by value. Where equal values share one
// object (pandas shares them when it reads text from Arrow), repeats of an
// object are dropped by address alone, which reads no value and leaves pandas
// a short list. Where they do not (NumPy's `astype(object)` makes one object
// per row), that costs more than it saves: when no object repeats among the
// first rows, the array goes to pandas as it is; once the distinct objects
// pass one in 64 rows, pandas gets them followed by the rows not read yet, so
// that no row is read twice.
py::array unique_candidates(const py::array &values) {
    constexpr std::size_t sample_rows = 1024;
    constexpr std::size_t rows_per_distinct = 64;
    PyObject *const *objects = static_cast<PyObject *const *>(values.data());
    const auto rows = static_cast<std::size_t>(values.shape(0));
    const std::size_t most_distinct = rows / rows_per_distinct;
    std::vector<PyObject *> distinct;
    std::unordered_set<PyObject *> seen;
    // A repeated value mostly repeats its object: the objects met last, one
    // per slot, spare most rows the look-up in `seen`.
    std::array<PyObject *, 64> recent{};
    std::size_t row = 0;
    for (; row < rows; ++row) {
        if (row == sample_rows && distinct.size() == row) break;
        PyObject *object = objects[row];
        PyObject *&last = recent[(reinterpret_cast<std::uintptr_t>(object) >> 4) % recent.size()];
        if (last == object) continue;
        last = object;
        if (!seen.insert(object).second) continue;
        if (distinct.size() == most_distinct) break;
        distinct.push_back(object);
    }
    // Every row read so far brought an object of its own: the array itself
    // holds them in that order.
    if (row < rows && distinct.size() == row) return values;

    py::array out = module_name("np").attr("empty")(distinct.size() + (rows - row), "dtype"_a = "object");
    PyObject **to = static_cast<PyObject **>(out.mutable_data());
    auto put = [&to](PyObject *object) {
        Py_XINCREF(object);
        Py_XDECREF(*to);
        *to++ = object;
    };
    for (PyObject *object : distinct) put(object);
    for (; row < rows; ++row) put(objects[row]);
    return out;
}

// The distinct values of a column in the order the drop-downs list them, and
// how the service names them.
struct column_categories {
    py::list values;
    vexo::category_names names;
};

// NumPy's `unique` sorts every row; here the distinct values are found first
// by hashing (Python objects by their addresses, then by value) and only they
// are sorted, which gives the same list. Python objects (text, mixed columns)
// are sorted by Python's own sort, several times faster than NumPy's on
// objects and in the same order. Where the values do not
// all compare (missing text, mixed types), missing values go last and the
// others are grouped by type.
column_categories sorted_categories(py::handle column) {
    py::object np = module_name("np");
    const std::optional<py::array> objects = python_objects(column);
    py::object distinct =
        np.attr("asarray")(module_name("pd").attr("unique")(objects ? unique_candidates(*objects) : column));
    // Numbers and dates: NaN and NaT already sort last, and no two values of
    // one dtype read alike.
    if (py::str(distinct.attr("dtype").attr("kind")).cast<std::string>() != "O")
        return {py::list(np.attr("unique")(distinct)), vexo::category_names(py::list())};

    py::list values = distinct.attr("tolist")();  // an object array's own elements
    py::list is_missing = module_name("pd").attr("isna")(distinct).attr("tolist")();
    py::list present, missing;
    for (std::size_t i = 0; i < values.size(); ++i) (is_missing[i].cast<bool>() ? missing : present).append(values[i]);
    std::optional<py::list> sorted = sorted_if_comparable(present);
    py::list options = sorted ? *sorted : grouped_by_type(present);
    append_by_type(options, missing);
    return {options, vexo::category_names(present)};
}

}  // namespace

py::list category_options(py::handle column) { return sorted_categories(column).values; }

vexo::category_names category_names_of(py::handle column) { return sorted_categories(column).names; }

py::list labelled_options(py::handle column) {
    column_categories categories = sorted_categories(column);
    if (categories.names.all_plain()) return categories.values;
    py::list options;
    for (py::handle category : categories.values)
        options.append(py::make_tuple(categories.names(category), category));
    return options;
}

py::object column_values(py::handle frame, py::handle columns, py::handle name) {
    py::list names(py::reinterpret_borrow<py::object>(columns));
    auto position = [&](bool (*same)(py::handle, py::handle)) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < names.size(); ++i)
            if (same(names[i], name)) return i;
        return std::nullopt;
    };
    // The drop-down hands back the column's own name object; equality is the
    // fallback for a name given otherwise.
    std::optional<std::size_t> found = position([](py::handle a, py::handle b) { return a.is(b); });
    if (!found) found = position(vexo::same_value);
    if (!found) throw py::key_error(py::repr(name).cast<std::string>() + " is not a column of the model's data");
    py::slice all{py::none(), py::none(), py::none()};
    return frame.attr("iloc")[py::make_tuple(all, *found)];
}

bool same_option(py::handle a, py::handle b) { return a.is(b) || vexo::same_value(a, b); }

py::object option_equals() {
    return py::cpp_function([](py::handle a, py::handle b) { return same_option(a, b); }, py::arg("x"),
                            py::arg("y"));
}

}  // namespace fairness_panel
