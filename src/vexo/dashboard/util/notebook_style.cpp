// The style sheet behind the dashboards' CSS classes, and the lifted limit on
// the height of a cell's output.
#include "notebook_util.hpp"

namespace notebook_util {

namespace {

// Shown as an HTML <style> element inside the output of the cell that builds a
// panel. It lives as long as that output: it is shown again at every call, so
// that re-running the cell (which clears the old output) keeps the look.
constexpr const char *style_sheet = R"css(<style>
/* No inner scroll bar on long outputs: JupyterLab / Notebook 7, then the classic notebook. */
.jp-CodeCell.jp-mod-outputsScrolled .jp-Cell-outputArea { max-height: none !important; overflow-y: visible !important; }
.jp-CodeCell.jp-mod-outputsScrolled .jp-Cell-outputArea::after { display: none !important; }
.output_scroll { height: auto !important; max-height: none !important; overflow-y: visible !important; box-shadow: none !important; }

/* Dashboard cards: a white panel lifted from the page. */
.card, .card-with-tab {
  background: #ffffff; color: #202124; border: 1px solid #e0e3e7; border-radius: 8px;
  box-shadow: 0 1px 3px rgba(60, 64, 67, 0.15), 0 2px 8px rgba(60, 64, 67, 0.08);
  padding: 16px 20px; margin: 8px 0; box-sizing: border-box; overflow: visible; max-width: 100%; min-width: 0;
}
.card-with-tab { padding-top: 12px; }
/* Inside a card a label a pixel wider than its column overflows quietly
   instead of growing a scroll bar of its own. */
.card .widget-box, .card-with-tab .widget-box { overflow: visible; }
/* A label fills its column to the edge: the column's width is the label's room. */
.card .widget-html, .card-with-tab .widget-html { margin-left: 0; margin-right: 0; }

/* The tab bar: narrow flat tabs, the chosen one underlined. */
.narrow-tab-fairness { margin: 10px 0 0 0; border-bottom: 1px solid #e0e3e7; }
.narrow-tab-fairness .jupyter-button, .narrow-tab-fairness .widget-toggle-button {
  width: auto !important; min-width: 84px; padding: 0 14px; margin: 0 2px 0 0;
  background: transparent; box-shadow: none; border: none; border-bottom: 3px solid transparent;
  border-radius: 0; color: #5f6368; font-weight: 500;
}
.narrow-tab-fairness .jupyter-button:hover { background: #f1f3f4; color: #202124; }
.narrow-tab-fairness .jupyter-button.mod-active { border-bottom-color: #c5221f; color: #c5221f; background: transparent; }

/* The area under the tab bar. */
.inner-padding { padding: 14px 4px 6px 4px; box-sizing: border-box; width: 100%; }

/* Action buttons: in a row too narrow for all it holds, a button keeps its label. */
.pbtn.jupyter-button {
  border-radius: 4px; font-weight: 600; padding: 0 8px; min-width: max-content;
  box-shadow: 0 1px 2px rgba(0, 0, 0, 0.2);
}
.pbtn.jupyter-button.mod-danger { background-color: #c5221f; color: #ffffff; }
.pbtn.jupyter-button.mod-danger:hover:enabled { background-color: #a50e0e; }

/* A row of labelled controls wider than its box goes on in a second line
   instead of running past the card's edge. */
.inner-padding .widget-hbox:has(> .widget-vbox) { flex-wrap: wrap; row-gap: 6px; }
/* In a row of labels and their controls that line breaks only at a gap, as
   text does between words, so that a label never ends a line while its
   control starts the next. */
.inner-padding .widget-hbox:has(> .widget-vbox > .widget-html) { display: block; white-space: nowrap; margin: -3px 0; }
.inner-padding .widget-hbox:has(> .widget-vbox > .widget-html) > .widget-box:not(.vx-spacer) {
  display: inline-flex; vertical-align: top; white-space: normal; margin: 3px 0;
}
.inner-padding .widget-hbox:has(> .widget-vbox > .widget-html) > .vx-spacer { display: contents; white-space: normal; }
.inner-padding .widget-hbox:has(> .widget-vbox > .widget-html) > .vx-spacer::before { content: ""; display: inline-block; width: inherit; }
.inner-padding .widget-hbox:has(> .widget-vbox > .widget-html) > .vx-spacer::after { content: "\200b"; }
/* A column of a row is never narrower than the controls it holds: it may be
   wider, and its charts, tables and text boxes keep to its width. */
.inner-padding .widget-hbox > .widget-box:not(.vx-spacer):not(:has(table, img, > .widget-text)),
.inner-padding .widget-hbox:has(> .widget-hslider) { min-width: min-content; }
/* The card's top row keeps the model drop-downs whole: the single model's row
   grows, and the comparison's slots share the row's width, each at least as
   wide as its longest option, going on in a second line when they cannot. */
.card > .widget-hbox, .card-with-tab > .widget-hbox { min-width: min-content; }
.card > .widget-hbox:has(> .jupyter-button) { flex-wrap: wrap; row-gap: 6px; }
.card > .widget-hbox:has(> .jupyter-button) > .widget-dropdown { flex: 1 1 0; }
/* A drop-down shows its longest option, up to a cap; a longer one shows whole
   in the drop-down's tooltip. */
.card .widget-dropdown, .card-with-tab .widget-dropdown { min-width: min-content; }
.card .widget-dropdown > select, .card-with-tab .widget-dropdown > select { max-width: max(240px, 100%); }
/* A slider's track stays long enough to drag. */
.card .widget-hslider, .card-with-tab .widget-hslider { min-width: min-content; }
.card .widget-hslider .slider-container, .card-with-tab .widget-hslider .slider-container { min-width: 120px; }
/* Its readout keeps the whole value. */
.card .widget-hslider .widget-readout, .card-with-tab .widget-hslider .widget-readout { max-width: none; flex-shrink: 0; }
/* A text box beside its label in a narrow box gives way; labels keep their text. */
.inner-padding .widget-hbox > .widget-inline-hbox:not(.widget-html):not(.widget-dropdown):not(.widget-hslider) {
  flex-shrink: 1; min-width: 0;
}

/* Charts scale down to the width of their box, never up. A table keeps its
   width and scrolls inside its own output area, which may be narrower than
   the table (flex items otherwise grow to fit what they hold); that area is
   the size container that the table's caption wraps within. */
.card img, .card-with-tab img, .fix-img img { max-width: 100% !important; height: auto !important; }
.card .jp-OutputArea-output, .card-with-tab .jp-OutputArea-output, .card .output_subarea, .card-with-tab .output_subarea {
  min-width: 0; max-width: 100%; overflow-x: auto;
}
.card .jp-OutputArea-output:has(> table), .card-with-tab .jp-OutputArea-output:has(> table),
.card .output_subarea:has(> table), .card-with-tab .output_subarea:has(> table) { container-type: inline-size; }
.card .jp-RenderedHTMLCommon th, .card .jp-RenderedHTMLCommon td,
.card-with-tab .jp-RenderedHTMLCommon th, .card-with-tab .jp-RenderedHTMLCommon td { padding: 4px 3px; }
</style>)css";

}  // namespace

// Each call imports IPython.display, wraps the whole sheet in an HTML object and shows it with
// display, so the <style> element becomes part of the current cell's output. Nothing is cached: a
// second call in the same cell shows the same rules again. A <style> element applies to the whole
// page, so while this output exists the scroll rules reach every cell's output area, not just this
// one. The card, tab and button rules only affect widgets that carry those classes. An ImportError
// from IPython reaches the caller.
void expand_notebook_scroll() { display(py::module_::import("IPython.display").attr("HTML")(style_sheet)); }

}  // namespace notebook_util
