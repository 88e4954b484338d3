// Building the shown form of a results table and its caption.
#include "charts/result_tables.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "charts/output_area.hpp"
#include "common/python_values.hpp"
#include "common/tables.hpp"

namespace fairness_api::drawing {

using namespace pybind11::literals;

namespace {

// A cell of a number column: a number, or a text of one ("698", "493.69",
// kept as written); anything else (the text "not defined") is missing.
py::object as_number(py::handle cell) {
    if (py::isinstance<py::bool_>(cell) || cell.is_none()) return py::none();
    if (!py::isinstance<py::str>(cell)) {
        if (py::isinstance(cell, py::module_::import("numbers").attr("Real")))
            return py::reinterpret_borrow<py::object>(cell);
        return py::none();
    }
    const std::optional<double> value = vexo::as_float(cell);
    if (!value || !std::isfinite(*value)) return py::none();
    return py::reinterpret_borrow<py::object>(cell);
}

// A value stated in the caption: a pair as it reads, a number by the table's
// rule after the column's name.
std::string caption_part(const shown_column &column, const std::string &header, py::handle value) {
    if (column.pair) return vexo::text(value);
    if (column.number) {
        const py::object number = as_number(value);
        if (number.is_none()) return header + " not defined";
        return header + " " + (py::isinstance<py::str>(number) ? vexo::text(number) : vexo::table_cell_text(number));
    }
    return header + " " + vexo::text(value);
}

}  // namespace

std::size_t position_of(py::handle frame, const std::string &label) {
    std::size_t position = 0;
    for (py::handle column : frame.attr("columns")) {
        if (vexo::text(column) == label) return position;
        ++position;
    }
    throw py::value_error("the results have no column '" + label + "'");
}

py::tuple pair_pieces(const std::string &label, bool weighted) {
    // The pair's own separators: the last " vs " (between the protected and
    // the reference group) and, before it, a weighted pair's first ": " (after
    // its name); a name or a group may hold either too. A weighted pair's
    // name is the user's own words, free to wrap at its spaces: a long one
    // ("White vs Black (weights):") would otherwise set the column's least
    // width, and push the columns after it out of a narrow box.
    const std::size_t vs = label.rfind(" vs ");
    const std::size_t colon = weighted ? label.find(": ") : std::string::npos;
    py::list pieces;
    std::size_t start = 0;
    if (colon != std::string::npos && (vs == std::string::npos || colon < vs)) {
        for (std::size_t word = 0; word <= colon;) {
            const std::size_t end = std::min(label.find(' ', word), colon + 1);
            if (end > word) pieces.append(label.substr(word, end - word));
            word = end + 1;
        }
        start = colon + 2;
    }
    if (vs != std::string::npos && vs >= start) {
        if (vs > start) pieces.append(label.substr(start, vs - start));
        pieces.append(label.substr(vs + 1));
    } else if (start < label.size()) {
        pieces.append(label.substr(start));
    }
    return py::tuple(pieces);
}

void show_results(py::handle frame, const std::vector<shown_column> &columns, const std::string &caption,
                  const std::vector<std::string> &weighted_pairs) {
    auto pieces = [&](const std::string &label) {
        return pair_pieces(label, std::ranges::find(weighted_pairs, label) != weighted_pairs.end());
    };
    const std::size_t rows = py::len(frame);
    // The cells column by column, read out of the frame in one step.
    py::list kept = frame.attr("to_numpy")("dtype"_a = "object").attr("T").attr("tolist")();
    py::dict shown;  // by position: headers may repeat
    py::list headers;
    std::vector<std::size_t> one_line;
    std::string full_caption = caption;
    for (const shown_column &column : columns) {
        const std::string header =
            column.header.empty() ? vexo::text(frame.attr("columns")[py::int_(column.position)]) : column.header;
        if (column.position >= py::len(kept))
            throw py::index_error("the results have no column at " + std::to_string(column.position));
        py::list values = kept[column.position];
        bool constant = rows > 0;
        for (std::size_t r = 1; r < rows && constant; ++r) constant = values[r].equal(values[0]);
        if (column.caption == in_caption::always ||
            (column.caption == in_caption::when_constant && constant && rows > 1)) {
            if (rows > 0) full_caption += " \u00b7 " + caption_part(column, header, values[0]);
            continue;
        }
        if (column.pair || column.number)
            for (std::size_t r = 0; r < rows; ++r)
                values[r] = column.pair ? py::object(pieces(vexo::text(values[r]))) : as_number(values[r]);
        if (column.one_line) one_line.push_back(py::len(headers));
        shown[py::int_(py::len(headers))] = values;
        headers.append(header);
    }
    py::object pandas = py::module_::import("pandas");
    py::object table = pandas.attr("DataFrame")(shown, "dtype"_a = "object");
    table.attr("columns") = pandas.attr("Index")(headers, "dtype"_a = "object");
    show_table(table, full_caption, one_line);
}

}  // namespace fairness_api::drawing
