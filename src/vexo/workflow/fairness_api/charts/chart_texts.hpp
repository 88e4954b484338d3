// Texts from the data fitted to a chart: on one line, cut to a length with an
// ellipsis, or wrapped into a few lines, and never read as math.
#pragma once

#include <cstddef>
#include <string>

namespace fairness_api::drawing {

// Line breaks and tabs as spaces, and at most `limit` characters (counted as
// Unicode code points, cut at a code point's start) with an ellipsis.
std::string flattened(const std::string &text, std::size_t limit);

// A text for a chart: line breaks and tabs read as spaces, at most `limit`
// characters (an ellipsis marks the cut), and a "$" from the data does not
// start math mode. Tables keep the full text.
std::string label(const std::string &text, std::size_t limit);

// The same, wrapped into at most `lines` lines of `width` characters; a pair
// label breaks before its " vs " first.
std::string wrapped(const std::string &text, std::size_t width, std::size_t lines);

}  // namespace fairness_api::drawing
