// Category codes of a column as pandas.factorize gives them, and the code a
// category has among them; a column of Python strings is factorized in C++,
// by the objects' addresses first and their values second.
#include "data/category_codes.hpp"

#include <pybind11/numpy.h>

#include <array>
#include <climits>
#include <optional>
#include <vector>

#include "common/category_names.hpp"
#include "data/buffers.hpp"

namespace fairness_api {

namespace {

// Object columns and pandas' Python-backed text columns hold str objects
// that can be read directly.
bool holds_python_objects(py::handle series) {
    py::object dtype = series.attr("dtype");
    if (text(dtype.attr("kind")) == "O") return true;
    py::object string_dtype = py::module_::import("pandas").attr("StringDtype");
    return py::isinstance(dtype, string_dtype) && text(dtype.attr("storage")) == "python";
}

// Distinct strings by value: open addressing on Python's own string hash
// (kept in each object once computed), keeping the first object of each value.
class string_codes {
public:
    // The code of `text` (an exact str), a new one for a value not seen yet.
    std::int32_t code_of(PyObject *text) {
        const Py_hash_t hash = PyObject_Hash(text);
        if (hash == -1) throw py::error_already_set();
        for (std::size_t slot = static_cast<std::size_t>(hash) & mask_;; slot = (slot + 1) & mask_) {
            entry &e = table_[slot];
            if (e.object == nullptr) {
                e = {hash, text, static_cast<std::int32_t>(distinct_.size())};
                distinct_.push_back(text);
                if (2 * distinct_.size() > table_.size()) grow();
                return static_cast<std::int32_t>(distinct_.size() - 1);
            }
            if (e.hash == hash && (e.object == text || PyUnicode_Compare(e.object, text) == 0)) return e.code;
        }
    }

    // The distinct values in order of first appearance.
    py::list values() const {
        py::list out;
        for (PyObject *text : distinct_) out.append(py::handle(text));
        return out;
    }

private:
    struct entry {
        Py_hash_t hash = 0;
        PyObject *object = nullptr;
        std::int32_t code = 0;
    };

    void grow() {
        std::vector<entry> old(table_.size() * 2);
        old.swap(table_);
        mask_ = table_.size() - 1;
        for (const entry &e : old)
            if (e.object != nullptr) {
                std::size_t slot = static_cast<std::size_t>(e.hash) & mask_;
                while (table_[slot].object != nullptr) slot = (slot + 1) & mask_;
                table_[slot] = e;
            }
    }

    std::vector<entry> table_ = std::vector<entry>(64);
    std::size_t mask_ = 63;
    std::vector<PyObject *> distinct_;
};

// pandas.factorize of a column of Python strings, done in C++ (codes in
// order of first appearance, as pandas gives them). Rows holding the same
// string object, as data made from a few repeated values do, are told apart
// by the object's address alone; other rows by value. Nothing when a value
// is not a str: pandas then decides what counts as missing.
std::optional<category_codes> factorize_strings(py::handle series, std::size_t rows) {
    if (!holds_python_objects(series)) return std::nullopt;
    py::array values = py::module_::import("numpy").attr("ascontiguousarray")(
        series.attr("to_numpy")(py::arg("dtype") = "object"));
    if (values.ndim() != 1 || static_cast<std::size_t>(values.shape(0)) != rows || values.dtype().kind() != 'O')
        return std::nullopt;
    PyObject *const *objects = static_cast<PyObject *const *>(values.data());

    // NumPy's allocation: large arrays are given huge pages, so filling
    // tens of megabytes does not fault on every 4 KB.
    py::array_t<std::int32_t> codes(static_cast<py::ssize_t>(rows));
    std::int32_t *code = codes.mutable_data();
    string_codes by_value;
    // A few recent objects by address: most rows end here.
    std::array<std::pair<PyObject *, std::int32_t>, 64> recent{};
    for (std::size_t row = 0; row < rows; ++row) {
        PyObject *object = objects[row];
        auto &slot = recent[(reinterpret_cast<std::uintptr_t>(object) >> 4) % recent.size()];
        if (slot.first != object) {
            if (!PyUnicode_CheckExact(object)) return std::nullopt;
            slot = {object, by_value.code_of(object)};
        }
        code[row] = slot.second;
    }
    return category_codes{codes, std::span<const std::int32_t>(code, rows), by_value.values()};
}

}  // namespace

category_codes factorize_column(py::handle frame, py::handle column, std::size_t rows) {
    py::object series = frame[column];
    if (std::optional<category_codes> fast = factorize_strings(series, rows)) return std::move(*fast);
    py::tuple result = py::module_::import("pandas").attr("factorize")(series);
    if (py::len(result[1]) >= static_cast<std::size_t>(INT32_MAX))
        throw py::value_error("column " + text(column) + " has too many distinct values");
    auto codes = py::array_t<std::int32_t, py::array::c_style | py::array::forcecast>::ensure(result[0]);
    if (!codes || codes.ndim() != 1 || static_cast<std::size_t>(codes.shape(0)) != rows)
        throw py::value_error("cannot read the values of column " + text(column));
    return category_codes{codes, std::span<const std::int32_t>(codes.data(), rows), result[1]};
}

std::int32_t code_of(const category_codes &column, py::handle category) {
    if (vexo::is_missing_category(category)) return -1;
    const std::size_t distinct = py::len(column.uniques);
    for (std::size_t i = 0; i < distinct; ++i)
        if (vexo::same_value(column.uniques[py::int_(i)], category)) return static_cast<std::int32_t>(i);
    const std::string wanted_text = text(category);
    for (std::size_t i = 0; i < distinct; ++i)
        if (text(column.uniques[py::int_(i)]) == wanted_text) return static_cast<std::int32_t>(i);
    return -2;
}

}  // namespace fairness_api
