// Font coverage: which characters each installed font file has, read once
// per file, and the families that cover the noted texts.
#include "charts/fonts.hpp"

#include <pybind11/gil_safe_call_once.h>

#include <algorithm>
#include <map>
#include <vector>

#include "common/python_values.hpp"

namespace fairness_api::drawing {

namespace {

// Texts of the chart being drawn that hold characters beyond ASCII, noted by
// `label` (every text from the data passes through it), so that `show` can
// look for fonts that cover them.
std::vector<std::string> &uncommon_texts() {
    static std::vector<std::string> texts;
    return texts;
}

// Which characters each font file has, read once per file.
py::dict &coverage_cache() {
    PYBIND11_CONSTINIT static py::gil_safe_call_once_and_store<py::dict> storage;
    return storage.call_once_and_store_result([] { return py::dict(); }).get_stored();
}

py::object coverage(const std::string &file) {
    py::dict &cache = coverage_cache();
    py::str key(file);
    if (!cache.contains(key)) {
        py::object characters = py::set();
        try {
            characters = py::set(py::module_::import("matplotlib.ft2font").attr("FT2Font")(file).attr("get_charmap")());
        } catch (py::error_already_set &error) {
            vexo::pass_interrupts(error);  // a font file matplotlib cannot read covers nothing
        }
        cache[key] = characters;
    }
    return cache[key];
}

// The file of each installed family's regular face: text is drawn upright at
// normal weight, and a family without such a face would make matplotlib log
// the substitute it picks.
std::map<std::string, std::string> regular_faces(py::handle fonts) {
    std::map<std::string, std::string> faces;
    for (py::handle entry : fonts.attr("fontManager").attr("ttflist")) {
        const std::string name = entry.attr("name").cast<std::string>();
        // "Last Resort" draws a placeholder for every character: it covers nothing.
        if (name.rfind("Last Resort", 0) == 0) continue;
        const bool regular =
            vexo::text(entry.attr("style")) == "normal" && vexo::text(entry.attr("stretch")) == "normal" &&
            (vexo::text(entry.attr("weight")) == "400" || vexo::text(entry.attr("weight")) == "normal");
        if (regular && !faces.count(name)) faces[name] = entry.attr("fname").cast<std::string>();
    }
    return faces;
}

}  // namespace

void note_uncommon(const std::string &text) {
    if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        uncommon_texts().push_back(text);
}

void forget_noted_texts() { uncommon_texts().clear(); }

py::list covering_families() {
    py::list families;
    py::module_ fonts = py::module_::import("matplotlib.font_manager");
    const std::string default_file = fonts.attr("findfont")(fonts.attr("FontProperties")()).cast<std::string>();
    py::object covered = coverage(default_file);
    py::set missing;
    for (const std::string &text : uncommon_texts())
        for (py::handle character : py::str(text)) {
            py::int_ code = py::module_::import("builtins").attr("ord")(character);
            if (!covered.attr("__contains__")(code).cast<bool>()) missing.add(code);
        }
    if (missing.empty()) return families;

    std::map<std::string, py::object> candidates;  // family -> the characters it covers
    for (const auto &[name, file] : regular_faces(fonts))
        if (file != default_file) candidates[name] = coverage(file);
    families.append(py::module_::import("matplotlib.ft2font").attr("FT2Font")(default_file).attr("family_name"));
    // Greedy: the family covering most of what is still missing, until no
    // family covers any more of it.
    while (!missing.empty()) {
        std::string best;
        py::object best_covers = py::set();
        for (const auto &[name, characters] : candidates) {
            py::object covers = missing.attr("intersection")(characters);
            if (py::len(covers) > py::len(best_covers)) {
                best = name;
                best_covers = covers;
            }
        }
        if (best.empty()) break;
        families.append(best);
        missing.attr("difference_update")(best_covers);
        candidates.erase(best);
    }
    if (py::len(families) == 1) families = py::list();
    return families;
}

void give_fonts(py::handle figure, const py::list &families) {
    py::object text_class = py::module_::import("matplotlib.text").attr("Text");
    for (py::handle text : figure.attr("findobj")(text_class)) text.attr("set_fontfamily")(families);
}

}  // namespace fairness_api::drawing
