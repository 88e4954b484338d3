// How every table of the system is shown, whichever module shows it: a pandas
// Styler without the row index, every cell, column label and caption
// HTML-escaped (the values are the user's data, not markup), numbers written
// by one rule, right-aligned (texts of numbers too) and never broken,
// missing values as "not defined". Tables fit narrow boxes: columns are
// padded little, headers wrap at their spaces, a long name breaks after an
// underscore, a cell given as a tuple of texts keeps each piece whole,
// wrapping between them (a piece wider than the column by itself breaks
// inside, after a ":", an underscore or a "<="), and the caption wraps
// within the box that the table scrolls in. A column named as one-line (what a row's scenario
// changed, told after the answer) keeps each cell on one line, a long text
// ending in an ellipsis between its pieces and whole in its tooltip.
#pragma once

#include <pybind11/pybind11.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexo {

namespace py = pybind11;

// A number in a table: three decimals ("0.812", "12.345", "57939.750"), or
// four significant digits beyond what three decimals can write ("1.235e+17").
inline std::string table_number(double value) {
    using namespace pybind11::literals;
    if (std::isnan(value)) return "not defined";
    const char *pattern = std::isfinite(value) && std::abs(value) >= 1e15 ? "{:.4g}" : "{:.3f}";
    std::string text = py::str(pattern).attr("format")(value).cast<std::string>();
    if (text == "-0.000") text = "0.000";  // a tiny negative value is no sign worth showing
    return text;
}

namespace table_detail {

inline std::string escaped(py::handle value) {
    return py::module_::import("html").attr("escape")(py::str(value)).cast<std::string>();
}

// Escaped text that may break after an underscore ("credit_history_years"),
// and nowhere else that it would not break anyway; a group's label
// (`group_label`) also after a ":" or a "<=", and before a range's upper
// bound ("0.0<=credit_history_years<12.75").
inline std::string breakable(py::handle value, bool group_label = false) {
    const std::string text = escaped(value);
    const std::string_view view = text;
    constexpr std::string_view less = "&lt;";
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A range's upper bound ("<12.75", "<-1.5", "<inf"), not any "<" of a category.
        const std::string_view rest = view.substr(i);
        const char next = rest.size() > less.size() ? rest[less.size()] : '\0';
        const bool number = std::isdigit(static_cast<unsigned char>(next)) || next == '-' || next == '.' || next == 'i';
        const bool bound = group_label && i > 0 && rest.starts_with(less) && number;
        if (bound && !out.ends_with("<wbr>")) out += "<wbr>";
        out += text[i];
        const bool less_or_equal = text[i] == '=' && view.substr(0, i).ends_with(less);
        const bool after = text[i] == '_' || (group_label && (text[i] == ':' || less_or_equal));
        if (after && i + 1 < text.size()) out += "<wbr>";
    }
    return out;
}

// The least width of a column of pieces: room for most groups' labels whole,
// and, beside a scenario, for the value, the verdict and the performance
// within the narrowest box that the results are given (423 px).
inline constexpr const char *pieces_width = "6em";

// Pieces kept whole, wrapping between them; only a piece wider than the
// column by itself wraps inside (see `breakable`), so that a long group's
// label does not set a column too wide for a narrow box.
inline std::string kept_pieces(py::handle pieces) {
    std::string out;
    for (py::handle piece : pieces) {
        if (!out.empty()) out += ' ';
        out += "<span style=\"display: inline-block\">" + breakable(piece, true) + "</span>";
    }
    return out;
}

// A number's text: an integer as it is, another real number by
// `table_number`; nothing for any other value (a bool included).
inline std::optional<std::string> number_text_of(py::handle value) {
    py::module_ numbers = py::module_::import("numbers");
    if (py::isinstance<py::bool_>(value) || py::isinstance(value, py::module_::import("numpy").attr("bool_")))
        return std::nullopt;
    if (py::isinstance(value, numbers.attr("Integral"))) return py::str(value).cast<std::string>();
    if (py::isinstance(value, numbers.attr("Real"))) return table_number(value.cast<double>());
    return std::nullopt;
}

}  // namespace table_detail

// What a cell shows: integers as they are, other real numbers by
// `table_number`, a tuple of texts as pieces kept whole, anything else as
// escaped text.
inline std::string table_cell_text(py::handle value) {
    if (std::optional<std::string> number = table_detail::number_text_of(value)) return *number;
    if (py::isinstance<py::tuple>(value)) return table_detail::kept_pieces(value);
    return table_detail::breakable(value);
}

// The width past which a cell of a one-line column ends in an ellipsis: what
// replaced a feature, and the binning of most single features, shows whole,
// and the room beyond goes to the answer before it (at a 1400 px window a
// weighted pair's label keeps to two lines beside two features binned).
inline constexpr const char *one_line_width = "16em";

// A cell of a one-line column: its first line alone in sight, ending in an
// ellipsis when the text goes on, at most `one_line_width` wide; the whole
// text in its tooltip. Its pieces (the items of a tuple, or the parts of a
// text after each "; ", such as the binning of each feature) are kept whole
// and the line ends only between them, so that the column asks for the room
// of its widest piece and no more: a table of scenarios fits its box at a
// 1400 px window, and in a box too narrow for it the column passes the box's
// edge (and scrolls inside it) rather than squeezing into a sliver that makes
// its row tall.
inline std::string one_line_cell_text(py::handle value) {
    std::vector<std::string> pieces;
    if (py::isinstance<py::tuple>(value)) {
        for (py::handle piece : value) pieces.push_back(py::str(piece).cast<std::string>());
    } else {
        const std::string text = table_detail::number_text_of(value).value_or(py::str(value).cast<std::string>());
        std::size_t start = 0;
        for (std::size_t end = text.find("; "); end != std::string::npos; end = text.find("; ", start)) {
            pieces.push_back(text.substr(start, end + 1 - start));
            start = end + 2;
        }
        pieces.push_back(text.substr(start));
    }
    std::string whole, shown;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        if (k > 0) {
            whole += ' ';
            shown += ' ';
        }
        whole += pieces[k];
        shown += "<span style=\"white-space: nowrap\">" + table_detail::escaped(py::str(pieces[k])) + "</span>";
    }
    return "<div title=\"" + table_detail::escaped(py::str(whole)) +
           "\" style=\"display: -webkit-box; -webkit-box-orient: vertical; -webkit-line-clamp: 1; overflow: hidden; " +
           "text-overflow: ellipsis; white-space: normal; max-width: " + one_line_width + "\">" + shown + "</div>";
}

namespace table_detail {

// A text that writes a finite number ("698", "493.69").
inline bool number_text(py::handle value) {
    if (!py::isinstance<py::str>(value)) return false;
    PyObject *number = PyFloat_FromString(value.ptr());
    if (number == nullptr) {
        if (!PyErr_ExceptionMatches(PyExc_Exception)) throw py::error_already_set();
        PyErr_Clear();
        return false;
    }
    const bool finite = std::isfinite(PyFloat_AS_DOUBLE(number));
    Py_DECREF(number);
    return finite;
}

// Columns whose cells are all numbers, texts of numbers (or missing) read
// right-aligned.
inline bool numeric_column(py::handle column) {
    py::object real = py::module_::import("numbers").attr("Real");
    py::object missing_value = py::module_::import("pandas").attr("NA");
    bool any_number = false;
    for (py::handle value : column) {
        if (py::isinstance<py::bool_>(value)) return false;
        if (py::isinstance(value, real)) {
            any_number = any_number || !std::isnan(value.cast<double>());
            continue;
        }
        if (number_text(value)) {
            any_number = true;
            continue;
        }
        if (!value.is_none() && !value.is(missing_value)) return false;
    }
    return any_number;
}

inline py::dict rule(const std::string &selector, const std::string &properties) {
    py::dict entry;
    entry["selector"] = selector;
    entry["props"] = properties;
    return entry;
}

}  // namespace table_detail

// The frame as every table is shown, ready for `display` (or `.to_html()`);
// the columns at `one_line_columns` (positions) keep each cell on one line.
inline py::object styled_table(py::handle frame, const std::string &caption = {},
                               const std::vector<std::size_t> &one_line_columns = {}) {
    using namespace pybind11::literals;
    py::object cell = py::cpp_function([](py::handle value) { return table_cell_text(value); });
    py::object label = py::cpp_function([](py::handle value) { return table_detail::escaped(value); });
    py::object styled = frame.attr("style")
                            .attr("hide")("axis"_a = "index")
                            .attr("format")(cell, "na_rep"_a = "not defined")
                            .attr("format_index")(label, "axis"_a = 1);
    if (!one_line_columns.empty()) {
        // Chosen by position, but pandas formats by label: a column whose
        // label repeats a one-line column's is kept on one line too, its
        // numbers written as anywhere else.
        py::list chosen;
        for (std::size_t k = 0; k < py::len(frame.attr("columns")); ++k)
            chosen.append(py::bool_(std::ranges::find(one_line_columns, k) != one_line_columns.end()));
        py::object every_row = py::module_::import("builtins").attr("slice")(py::none());
        py::object one_line = py::cpp_function([](py::handle value) { return one_line_cell_text(value); });
        styled =
            styled.attr("format")(one_line, "na_rep"_a = "not defined", "subset"_a = py::make_tuple(every_row, chosen));
    }

    py::list styles;
    styles.append(table_detail::rule("", "border-collapse: collapse; font-size: 13px; margin: 4px 0;"));
    // The caption wraps within the box that the table scrolls in (where the
    // notebook's style sheet makes that box a size container), not at the
    // table's edge past it.
    styles.append(table_detail::rule("caption",
                                     "caption-side: top; text-align: left; font-weight: 600; "
                                     "padding: 4px 0 6px 0; color: #202124; max-width: 100cqw;"));
    styles.append(table_detail::rule("th",
                                     "padding: 6px 3px; border-bottom: 2px solid #dadce0; font-weight: 600; "
                                     "background: #f8f9fa; text-align: left; vertical-align: bottom;"));
    styles.append(table_detail::rule("td", "padding: 4px 3px; border-bottom: 1px solid #eceff1; text-align: left;"));
    // The cells column by column, read out of the frame in one step.
    py::list columns = frame.attr("to_numpy")("dtype"_a = "object").attr("T").attr("tolist")();
    for (std::size_t k = 0; k < py::len(columns); ++k) {
        const std::string col = ".col" + std::to_string(k);
        if (table_detail::numeric_column(columns[k])) {
            styles.append(table_detail::rule("td" + col + ", th" + col, "text-align: right;"));
            styles.append(table_detail::rule("td" + col, "white-space: nowrap;"));
        }
        // A column of pieces (group pairs) keeps some width however narrow
        // the box: squeezed to its longest unbroken run, it would break every
        // piece.
        py::list cells = columns[k];
        bool pieces = py::len(cells) > 0;
        for (py::handle value : cells) pieces = pieces && py::isinstance<py::tuple>(value);
        const std::string least_width = std::string("min-width: ") + table_detail::pieces_width + ";";
        if (pieces) styles.append(table_detail::rule("td" + col, least_width));
    }
    // A one-line column's heading too: past the box's edge it must not make
    // the heading row taller than the headings in sight.
    for (std::size_t k : one_line_columns)
        styles.append(table_detail::rule("th.col" + std::to_string(k), "white-space: nowrap;"));
    styled = styled.attr("set_table_styles")(styles);
    // JupyterLab typesets "$...$" in HTML output as math, so that "$5 - $10"
    // would read "5−10"; MathJax leaves elements of these classes alone.
    styled = styled.attr("set_table_attributes")("class=\"tex2jax_ignore mathjax_ignore\"");
    if (!caption.empty()) styled = styled.attr("set_caption")(table_detail::escaped(py::str(caption)));
    return styled;
}

}  // namespace vexo
