// Fitting texts from the data to a chart: flattening, cutting, wrapping at
// readable places, and keeping "$" from starting math mode.
#include "charts/chart_texts.hpp"

#include <pybind11/pybind11.h>

#include <algorithm>

#include "charts/fonts.hpp"

namespace fairness_api::drawing {

namespace py = pybind11;
using namespace pybind11::literals;

namespace {

// The data's "$" would start math mode.
std::string escape_math(const std::string &text) {
    std::string out;
    for (char c : text) {
        if (c == '$') out += '\\';
        out += c;
    }
    return out;
}

// Marks a place where a word may be broken across lines: textwrap takes it
// for whitespace, so it breaks there, and it is removed from the lines after.
constexpr char soft_break = '\v';

std::size_t code_points(const std::string &text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// A word too long for a line breaks before a comparison or an opening
// bracket, or after a colon, slash, underscore or comma ("60.0<=age" /
// "<85.0"), rather than anywhere. The marks are ASCII, so inserting them
// never splits a UTF-8 sequence.
std::string with_breaks(const std::string &text, std::size_t width) {
    std::string out;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(' ', start), text.size());
        const std::string word = text.substr(start, end - start);
        if (code_points(word) <= width) {
            out += word;
        } else {
            for (std::size_t i = 0; i < word.size(); ++i) {
                const char c = word[i];
                if (i > 0 && (c == '<' || c == '>' || c == '(' || c == '[') && out.back() != soft_break)
                    out += soft_break;
                out += c;
                if (i + 1 < word.size() && (c == ':' || c == '/' || c == '_' || c == ',')) out += soft_break;
            }
        }
        if (end < text.size()) out += ' ';
        start = end + 1;
    }
    return out;
}

}  // namespace

std::string flattened(const std::string &text, std::size_t limit) {
    std::string out;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const bool starts_character = (byte & 0xC0) != 0x80;
        if (starts_character && ++characters > limit) {
            // Replace the last kept character by the ellipsis.
            std::size_t cut = out.size();
            while (cut > 0 && (static_cast<unsigned char>(out[cut - 1]) & 0xC0) == 0x80) --cut;
            out.erase(cut > 0 ? cut - 1 : 0);
            while (!out.empty() && out.back() == ' ') out.pop_back();
            return out + "\u2026";
        }
        out += (text[i] == '\n' || text[i] == '\r' || text[i] == '\t') ? ' ' : text[i];
    }
    return out;
}

std::string label(const std::string &text, std::size_t limit) {
    std::string out = flattened(text, limit);
    note_uncommon(out);
    return escape_math(out);
}

std::string wrapped(const std::string &text, std::size_t width, std::size_t lines) {
    width = std::max<std::size_t>(width, 4);
    lines = std::max<std::size_t>(lines, 1);
    py::object wrap = py::module_::import("textwrap").attr("wrap");
    auto wrap_part = [&](const std::string &part, std::size_t max_lines) {
        // Cut first: wrapping a text of 100,000 characters to show three
        // lines of it would be wasted work.
        const std::string flat = flattened(part, width * max_lines + 1);
        note_uncommon(flat);
        py::list all;
        for (py::handle line : wrap(with_breaks(flat, width), "width"_a = width, "break_on_hyphens"_a = false,
                                                              "replace_whitespace"_a = false))
            all.append(line.attr("replace")(std::string(1, soft_break), ""));
        if (py::len(all) <= max_lines) return all;
        py::list kept;
        for (std::size_t k = 0; k < max_lines; ++k) kept.append(all[k]);
        // The cut is marked at the end of the last line kept.
        const std::string last = flattened(py::str(kept[max_lines - 1]).cast<std::string>(), width - 1);
        kept[max_lines - 1] = py::str(last.ends_with("\u2026") ? last : last + "\u2026");
        return kept;
    };
    py::list parts;
    const auto vs = text.rfind(" vs ");
    if (vs != std::string::npos && lines >= 2) {
        // The reference group takes what it needs of the lines, starting
        // "vs " on its first, or after a line "vs" of its own where the first
        // is too long for it; the protected group the rest.
        py::list reference = wrap_part(text.substr(vs + 4), lines - 1);
        if (py::len(reference) > 0) {
            if (py::len(reference[0]) + 3 <= width || py::len(reference) + 2 > lines)
                reference[0] = py::str("vs ") + reference[0];
            else
                reference.insert(0, py::str("vs"));
        }
        for (py::handle line : wrap_part(text.substr(0, vs), lines - py::len(reference))) parts.append(line);
        for (py::handle line : reference) parts.append(line);
    } else {
        parts = wrap_part(text, lines);
    }
    return escape_math(py::str("\n").attr("join")(parts).cast<std::string>());
}

}  // namespace fairness_api::drawing
