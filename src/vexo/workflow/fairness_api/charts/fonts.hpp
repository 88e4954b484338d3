// Fonts for texts beyond ASCII: the texts of the chart being drawn that hold
// such characters are noted as they are made, and the chart is drawn with
// installed font families that cover them.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace fairness_api::drawing {

namespace py = pybind11;

// Notes a text of the chart being drawn (kept only when it holds characters
// beyond ASCII).
void note_uncommon(const std::string &text);

// Forgets the noted texts: the chart they belong to is drawn or gone.
void forget_noted_texts();

// The font families to draw the noted texts with: the default one first, then
// installed families that cover characters it lacks (matplotlib falls back
// along the list glyph by glyph). Empty when the default covers everything.
py::list covering_families();

// Gives every text of the figure made so far the families.
void give_fonts(py::handle figure, const py::list &families);

}  // namespace fairness_api::drawing
