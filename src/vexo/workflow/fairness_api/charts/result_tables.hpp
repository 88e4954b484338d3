// What a results table shows of a kept result: the columns that answer first
// (the pair, then its value and verdict), group pairs kept whole between
// their own separators, numbers as numbers, a detail told after the answer on
// one line, and a column that holds one value on every row stated once in the
// caption. The kept result keeps its columns.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <string>
#include <vector>

namespace fairness_api::drawing {

namespace py = pybind11;

// When a column goes into the caption instead of the table.
enum class in_caption {
    never,
    when_constant,  // when every row holds one value and there are several rows
    always,         // one value on every row, by construction (the performance at one threshold)
};

// One column as shown: the kept frame's column at `position`, under `header`
// (empty: its own label).
struct shown_column {
    std::size_t position = 0;
    std::string header{};
    bool pair = false;    // group pairs: wrapped only where `pair_pieces` allows
    bool number = false;  // numbers, or texts of numbers ("698", "493.69"); anything else is missing
    in_caption caption = in_caption::never;
    // A detail after the answer (what replaced a feature, how it was binned):
    // each cell on one line, so that in a narrow box the column passes the
    // edge instead of wrapping into a sliver that makes every row tall.
    bool one_line = false;
};

// The position of the column labelled `label` in `frame` (ValueError if none).
std::size_t position_of(py::handle frame, const std::string &label);

// A group pair's label in the pieces that a table keeps whole: a break is
// allowed before its " vs " and, for a `weighted` pair, after the ": " of its
// name and between the name's words ("white", "vs", "black:", "prob_black",
// "vs prob_white").
py::tuple pair_pieces(const std::string &label, bool weighted);

// Shows `columns` of `frame` under `caption`, through the one table renderer;
// the pairs labelled as in `weighted_pairs` are weighted ones.
void show_results(py::handle frame, const std::vector<shown_column> &columns, const std::string &caption,
                  const std::vector<std::string> &weighted_pairs);

}  // namespace fairness_api::drawing
