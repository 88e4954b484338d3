"""The demo notebook in JupyterLab in a real browser, driven along the main road.

The notebook (a copy of demo/fairness_demo.ipynb) is opened in headless
Chromium and run; then the user's road: each demo model chosen, a categorical,
a numerical and a weighted group pair added, the favourable threshold set, a
pair deleted, and every tab of the three cards (the dashboard, the comparison
card and the card of `compare_high_code_panel(...)`) opened with one control
changed on it; the threshold slider and Binning's "Customize" range are
dragged with the mouse. Any traceback in an output area, any browser-console
error, a tab that shows nothing and a step without an answer fail the test.

Each tab is one entry of `TABS`. At 1024 px and 1400 px windows, with
JupyterLab's file browser open in the left sidebar, every tab is photographed
(into the folder `SCREENSHOTS`) and measured: nothing may stick out of the card
or be cut off, no chart text may be shown under 9 px, no slider track may be
shorter than 120 px, no drop-down may cut its choice and no label may end a
line while its control starts the next; no results table may scroll sideways
at 1400 px, and at 1024 px (a box of about 423 px for the results) each one
shows its answer columns without scrolling; at both no row of a results table
is taller than its cells in sight need, and its caption reads whole without
scrolling. Beyond the road's first choices, the tabs are walked in the states
whose texts are the longest: the weighted pair under a name of its own, the
fairness metric "Precision Ratio" with the performance "Accuracy" (and "AUC"),
two features binned in one configuration; then, with pairs of long labels
added (a range of "credit_history_years", and a pair whose precision ratio is
not defined, with the reason in its verdict), the tabs whose tables set the
most columns beside the pair, and the regressor's Feature Removal under "MSE".
"""

from __future__ import annotations

import contextlib
import os
import re
import shutil
import tempfile
import time
from dataclasses import dataclass
from pathlib import Path
from typing import Callable

import pytest

from lab_browser import STEP_TIMEOUT_S, Card, JupyterLab, LabPage, chromium_executable, why_no_browser

_no_browser = why_no_browser()
pytestmark = pytest.mark.skipif(_no_browser is not None, reason=f"browser test: {_no_browser}")

from vexo.dashboard.fairness_panel import FairnessComparePanel, FairnessPanel  # noqa: E402

REPOSITORY = Path(__file__).resolve().parents[1]
SCREENSHOTS = Path(os.environ.get("VEXO_SCREENSHOTS", REPOSITORY / "test-screenshots"))
WIDTHS = (1400, 1024)
SMALLEST_CHART_TEXT_PX = 9
SHORTEST_SLIDER_TRACK_PX = 120

# At a window of 1400 px or more no results table may scroll sideways, and in
# a narrower one each table's answer columns (ANSWER_COLUMNS) must be in sight
# without scrolling; a table of one pair states the pair in its caption. In
# either, a row is no taller than its cells in sight need: a column past the
# box's edge must not wrap into a sliver that makes the row tall.
WHOLE_TABLES_FROM_PX = 1400
# The 1024 px window with the file browser open gives the results a box of
# about this width, the narrowest that the charts and tables are made for.
NARROW_WIDTH, NARROW_BOX_PX, BOX_SLACK_PX = 1024, 423, 12
# The headings of the answer columns: the pair, the fairness value (under the
# metric's name), pass/fail and the performance figure where a table has one.
ANSWER_COLUMNS = {
    "pair": re.compile(r"pair", re.IGNORECASE),
    "fairness value": re.compile(r"^(AIR|SMD|RSMD|Odds Ratio|(Precision|Recall)( Ratio)?|Fairness|Value)$",
                                 re.IGNORECASE),
    "pass/fail": re.compile(r"^(Result|Pass|Pass/fail)$", re.IGNORECASE),
}
PERFORMANCE_COLUMN = re.compile(r"^(ACC|Accuracy|AUC|F1|MSE|MAE|R2)$", re.IGNORECASE)

MODELS = ("Approval (gradient boosting)", "Approval (logistic regression)", "Credit limit (gradient boosting)")
ROAD_MODEL = MODELS[0]
WEIGHTED_PAIR = "White vs Black (weights)"


# ---------------------------------------------------------------------------
# The tabs: one entry each


@dataclass(frozen=True)
class TabStep:
    """A tab on a card's bar, the method that builds it, and what a user changes on it.

    `road` names the fixture that brings the card to the point where its tabs
    have something to show; `entry` is the panel method that returns the card,
    `card` the card's name in test ids and screenshots. `results`: the tab
    shows results tables once changed. `more`: further states that a user
    reaches on the tab after `change`, each a name (for its screenshot) and
    what leads there from the state before; each is photographed and measured.
    """

    name: str
    builder: str
    change: Callable[[Card], None]
    panel: type = FairnessPanel
    entry: str = "fairness_panel"
    road: str = "road"
    card: str = ""
    results: bool = True
    more: tuple[tuple[str, Callable[[Card], None]], ...] = ()

    @property
    def built(self) -> bool:
        return hasattr(self.panel, self.entry) and hasattr(self.panel, self.builder)

    def param(self, *values):
        # A tab whose builder (or card) is still missing fails; its entry turns
        # into a real check as soon as the method exists.
        marks = [] if self.built else [pytest.mark.xfail(reason="not built yet", strict=True)]
        return pytest.param(self, *values, id="-".join([*filter(None, [self.card]), self.name, *map(str, values)]),
                            marks=marks)


def _choose(label: str, value: str) -> Callable[[Card], None]:
    return lambda card: card.choose(card.control(label), value, f"choosing {value!r} as {label!r}")


def _binning_road(card: Card) -> None:
    """From no configuration: two features binned in one configuration (income and debt_to_income, in
    quantile bins), credit_history_years in a second, evaluated together under Precision Ratio."""
    card.press(card.button("Clear All"), "Binning: Clear All")
    card.choose(card.control("Fairness Metric:"), "Precision Ratio", "Binning: choosing the fairness metric")
    attribute = card.select_with_option("Select Attribute")
    for feature in ("income", "debt_to_income"):
        card.choose(attribute, feature, f"Binning: choosing the attribute {feature!r}")
        card.press(card.button("APPLY"), f"Binning: APPLY to {feature!r}")
    card.press(card.button("New Config"), "Binning: New Config")
    card.choose(attribute, "credit_history_years", "Binning: choosing the attribute 'credit_history_years'")
    card.press(card.button("APPLY"), "Binning: APPLY to 'credit_history_years'")
    card.press(card.button("EVALUATE"), "Binning: EVALUATE")
    shown = card.tab_text()
    assert "Config 2" in shown and "Binning Applied" in shown, "Binning: no second configuration in the summary"
    binned_together = re.search(r"income\b.*; debt_to_income|debt_to_income\b.*; income", shown)
    assert binned_together, "Binning: the results tell no configuration of income and debt_to_income"


TABS = [
    # A numerical attribute, so that its range sliders are measured.
    TabStep("Setting", "pair_panel", _choose("Add Category:", "age"), results=False),
    TabStep("Metrics", "metric_panel", _choose("Metric:", "Recall Ratio")),
    TabStep("Segmented", "segment_panel", _choose("Feature:", "income")),
    TabStep("Thresholding", "cutoff_panel", _choose("Performance Metric:", "F1")),
    TabStep("Binning", "feature_rebinning_panel", _binning_road),
    # Accuracy, preselected, with Precision Ratio: the widest headings of the
    # answer; then AUC.
    TabStep("Feature Removal", "feature_select_panel", _choose("Fairness Metric:", "Precision Ratio"),
            more=(("auc", _choose("Performance Metric:", "AUC")),)),
]

COMPARISON_TABS = [
    TabStep(name, builder, change, panel=FairnessComparePanel, entry=entry, road=road, card=card,
            results=name != "Setting")
    for entry, road, card in [("compare_panel", "comparison_road", "compare"),
                              ("compare_high_code_panel", "high_code_road", "compare-code")]
    for name, builder, change in [
        ("Setting", "pair_panel", _choose("Add Category:", "gender")),
        ("Metrics", "metric_panel", _choose("Metric:", "Recall Ratio")),
        ("Segment", "segment_panel", _choose("Feature:", "income")),
    ]
]

ALL_TABS = TABS + COMPARISON_TABS


# ---------------------------------------------------------------------------
# The notebook, run once for the module


@pytest.fixture(scope="module")
def workdir():
    with tempfile.TemporaryDirectory(prefix="vexo-browser-") as folder:
        yield Path(folder)


@pytest.fixture(scope="module")
def browser():
    from playwright.sync_api import sync_playwright

    with sync_playwright() as playwright:
        chromium = playwright.chromium.launch(executable_path=chromium_executable(), args=["--no-sandbox"])
        try:
            yield chromium
        finally:
            chromium.close()


@pytest.fixture(scope="module")
def lab(workdir, browser) -> LabPage:
    notebooks = workdir / "notebooks"
    shutil.copytree(REPOSITORY / "demo", notebooks, ignore=shutil.ignore_patterns("my_*", ".ipynb_checkpoints"))
    server = JupyterLab(notebooks, workdir / "jupyter")
    server.start()
    try:
        lab_page = LabPage(browser.new_page(viewport={"width": WIDTHS[0], "height": 2000}), server)
        lab_page.open("fairness_demo.ipynb")
        lab_page.record_charts(workdir / "charts.jsonl")
        with lab_page.step("running all cells of the demo notebook"):
            lab_page.run_all_cells()
            lab_page.page.locator(".card-with-tab").first.wait_for(timeout=60_000)
        yield lab_page
    finally:
        server.stop()


@pytest.fixture(scope="module")
def card(lab) -> Card:
    return Card(lab, lab.page.locator(".card-with-tab").first)


@pytest.fixture(scope="module")
def comparison_card(lab) -> Card:
    cards = lab.page.locator(".card")
    assert cards.count(), "the demo notebook shows no comparison card"
    return Card(lab, cards.first)


@pytest.fixture(scope="module")
def high_code_card(lab) -> Card:
    """The card that `compare_high_code_panel(...)` returns: the notebook's last card with a tab bar."""
    cards = lab.page.locator(".card-with-tab")
    assert cards.count() >= 2, "the demo notebook shows no card of compare_high_code_panel(...)"
    return Card(lab, cards.last)


def _group_table(card: Card) -> str:
    return card.tab_area().locator("table").last.inner_text()


def _add_pair(card: Card, attribute: str, reference: str, protected: str, name: str = "") -> None:
    """A pair of two categories of `attribute`, or of two weight columns ("By Weights") named `name`."""
    card.choose(card.control("Add Category:"), attribute, f"choosing the attribute {attribute!r}")
    if name:
        card.type_into(card.root.locator("input[placeholder='Category Name']").first, name, "naming the pair")
    for label, group in (("Reference:", reference), ("Protected:", protected)):
        _choose_unless_chosen(card, card.control(label), group, f"choosing {group!r} as {label!r}")
    card.press(card.button("ADD"), "adding the pair")
    assert (name or attribute) in _group_table(card)


@pytest.fixture(scope="module")
def road(lab, card) -> Card:
    """The Setting road: each model chosen, three kinds of pair added, the threshold set, a pair deleted."""
    with screenshot_on_failure(lab, "setting-road"):
        model = card.root.locator("select").first
        for name in (*MODELS, ROAD_MODEL):
            with lab.step(f"choosing the model {name!r}"):
                card.choose(model, name, f"choosing the model {name!r}")
                assert "Group Setting:" in card.tab_text(), f"no Setting tab after choosing {name!r}"

        with lab.step("adding a categorical pair"):
            _add_pair(card, "race", "White", "Black")

        with lab.step("adding a numerical pair"):
            card.choose(card.control("Add Category:"), "age", "choosing the attribute age")
            # Both ranges start as the whole range: the reference keeps the
            # youngest ages, the protected group the oldest.
            card.drag_handle(card.column_after("Reference:"), 1, 0.4, "the reference age range")
            card.drag_handle(card.column_after("Protected:"), 0, 0.5, "the protected age range")
            card.press(card.button("ADD"), "adding the pair")
            assert "age" in _group_table(card)

        with lab.step("adding a weighted pair"):
            # Named as a user tells it from the categorical pair: the longest
            # pair label that the results tables hold.
            _add_pair(card, "By Weights", "prob_white", "prob_black", name=WEIGHTED_PAIR)

        with lab.step("setting the favourable threshold"):
            card.type_into(card.control("Favorable Threshold:", "input"), "0.6", "typing the threshold")

        with lab.step("deleting the numerical pair"):
            card.choose(card.control("Delete Group:"), "1", "choosing the pair to delete")
            card.press(card.button("DEL"), "deleting the pair")
            table = _group_table(card)
            assert "age" not in table and "race" in table and WEIGHTED_PAIR in table, table

        _read_the_metrics(lab, card, "race", WEIGHTED_PAIR)
    return card


def _read_the_metrics(lab: LabPage, card: Card, *pairs: str) -> None:
    """The road's end: the metric of the pairs, drawn and tabled."""
    with lab.step("reading the metrics of the pairs"):
        card.open_tab("Metrics")
        area = card.tab_area()
        assert area.locator("img").count() == 1, "no chart on the Metrics tab"
        results = area.locator("table").last.inner_text()
        assert all(pair in results for pair in pairs), results


@pytest.fixture(scope="module")
def comparison_road(lab, comparison_card) -> Card:
    """Two models compared, with a categorical pair."""
    card = comparison_card
    with screenshot_on_failure(lab, "comparison-road", card):
        with lab.step("comparing two models"):
            slots = card.root.locator("xpath=.//select[option[@value='Select Model']]")
            for slot, name in zip((slots.nth(0), slots.nth(1)), MODELS[:2]):
                card.choose(slot, name, f"choosing the model {name!r} for a slot")
            card.press(card.button("Compare"), "pressing Compare")
            assert "Group Setting:" in card.tab_text(), "no Setting tab after pressing Compare"
        with lab.step("adding a categorical pair to the comparison"):
            _add_pair(card, "race", "White", "Black")

        _read_the_metrics(lab, card, "race")
    return card


@pytest.fixture(scope="module")
def high_code_road(lab, high_code_card) -> Card:
    """The comparison named in the call, with a categorical pair."""
    card = high_code_card
    with screenshot_on_failure(lab, "compare-code-road", card):
        assert "Group Setting:" in card.tab_text(), "the card of compare_high_code_panel(...) shows no Setting tab"
        with lab.step("adding a categorical pair to the comparison made in code"):
            _add_pair(card, "race", "White", "Black")

        _read_the_metrics(lab, card, "race")
    return card


@contextlib.contextmanager
def screenshot_on_failure(lab: LabPage, name: str, card: Card | None = None):
    # Exception only: an expected failure or a skip is no failure to show.
    try:
        yield
    except Exception:
        shown = card.root if card is not None else lab.page.locator(".card-with-tab")
        lab.screenshot(SCREENSHOTS / f"failed-{slug(name)}.png", show=shown)
        raise


@contextlib.contextmanager
def at_width(lab: LabPage, width: int, name: str, card: Card):
    """The window `width` px wide for the steps inside (a screenshot `name` if they fail), then as wide as at
    the start again."""
    lab.set_width(width)
    try:
        with screenshot_on_failure(lab, name, card):
            # As a user who works with files keeps it; a collapsed sidebar would
            # leave the card 250 px more room.
            lab.open_file_browser()
            yield
    finally:
        lab.set_width(WIDTHS[0])


def _show(card: Card, name: str) -> None:
    if not card.on_show(name):
        card.open_tab(name)


def _choose_unless_chosen(card: Card, select, value: str, what: str) -> None:
    # Choosing the value on show changes nothing, and no answer would come.
    if select.evaluate("select => select.value") != value:
        card.choose(select, value, what)


def _wait_until(condition: Callable[[], bool], what: str) -> None:
    deadline = time.monotonic() + STEP_TIMEOUT_S
    while not condition():
        assert time.monotonic() < deadline, f"no answer within {STEP_TIMEOUT_S} s: {what}"
        time.sleep(0.1)


def _shown_tab(card: Card, tab: TabStep) -> None:
    """The tab area holds the tab, with something in it, and nothing in progress."""
    text = card.tab_text()
    assert "Calculating..." not in text, f"{tab.name}: the tab area still reads 'Calculating...'"
    inner = card.tab_area().locator(".inner-padding")
    assert inner.count() == 1, f"{tab.name}: the tab area shows no tab"
    assert inner.first.inner_text().strip() or inner.first.locator("img").count(), f"{tab.name}: the tab is empty"


# ---------------------------------------------------------------------------
# Each tab at two window widths: opened, one control changed, photographed, measured


def _small_chart_text(card: Card, records: dict) -> list[str]:
    """Each chart text shown under the smallest readable size."""
    found = []
    for chart in card.charts():
        record = records.get(chart["sha1"])
        if record is None:
            found.append(f"a chart ({chart['natural']} px wide) whose drawing the kernel did not record")
            continue
        shown_px = record["points"] * record["dpi"] / 72 * chart["shown"] / chart["natural"]
        if shown_px < SMALLEST_CHART_TEXT_PX:
            found.append(f"{record['text']!r} shows at {shown_px:.1f} px: {record['points']:g} pt at "
                         f"{record['dpi']:g} dpi, the picture shrunk from {chart['natural']} to "
                         f"{chart['shown']:.0f} px")
    return found


# Width by width, so that each test opens a tab other than the one shown.
@pytest.mark.parametrize("tab, width", [tab.param(width) for width in WIDTHS for tab in ALL_TABS])
def test_each_tab_answers_a_change_and_fits_its_card(request, lab, tab, width):
    card = request.getfixturevalue(tab.road)
    with at_width(lab, width, f"{shot_name(tab)}-{width}", card):
        with lab.step(f"opening the tab {tab.name!r} at {width} px"):
            card.open_tab(tab.name)
            _shown_tab(card, tab)
        for state, change in [("", tab.change), *tab.more]:
            where = " ".join([tab.name, *filter(None, [state])])
            with lab.step(f"changing a control on the tab {where!r}"):
                change(card)
                _shown_tab(card, tab)
            lab.screenshot(SCREENSHOTS / f"{'-'.join(filter(None, [shot_name(tab), state, str(width)]))}.png",
                           show=card.root)
            _check_what_is_shown(lab, card, f"{where} at {width} px", width, results=tab.results)


def _check_what_is_shown(lab: LabPage, card: Card, where: str, width: int, results: bool) -> None:
    """The card's layout, chart text, controls and results tables."""
    overflow = card.overflow()
    assert not overflow, f"{where}:\n" + "\n".join(overflow)
    small = _small_chart_text(card, lab.chart_records())
    assert not small, f"{where}, chart text under {SMALLEST_CHART_TEXT_PX} px:\n" + "\n".join(small)
    unusable = card.unusable_controls(SHORTEST_SLIDER_TRACK_PX)
    assert not unusable, f"{where}, controls a user cannot work:\n" + "\n".join(unusable)
    tables = card.results_tables()
    assert tables or not results, f"{where}: no results table (none with a pass/fail column)"
    if width == NARROW_WIDTH:
        rooms = [round(table["room"]) for table in tables]
        assert all(abs(room - NARROW_BOX_PX) <= BOX_SLACK_PX for room in rooms), \
            f"{where}: results tables in boxes of {rooms} px, not the {NARROW_BOX_PX} px that this window gives"
    hidden = _tables_out_of_sight(tables, width)
    assert not hidden, f"{where}, results out of sight:\n" + "\n".join(hidden)


def _tables_out_of_sight(tables: list[dict], width: int) -> list[str]:
    """Each row of a results table taller than its cells in sight need (by more than half a line), each
    caption that runs past the table's box; from WHOLE_TABLES_FROM_PX on, each results table that scrolls
    sideways; below, each answer column that lies out of sight (or that the table lacks)."""
    found = []
    for table in tables:
        heads = [head["text"] for head in table["heads"]]
        name = repr(table["caption"]) if table["caption"] else f"with the columns {heads}"
        size = f"{table['width']:.0f} px wide in a {table['room']:.0f} px box"
        # What the caption says is read without scrolling, at any width.
        if table["caption_right"] > table["box_right"] + 1:
            found.append(f"the table {name} has a caption whose text runs "
                         f"{table['caption_right'] - table['box_right']:.0f} px past the box's edge: {size}")
        for row in table["rows"]:
            if row["height"] > row["need"] + table["line"] / 2:
                found.append(f"the table {name} has a row {row['text']!r} {row['height']:.0f} px tall where its "
                             f"cells in sight need {row['need']:.0f} px: {size}")
        if width >= WHOLE_TABLES_FROM_PX:
            if table["width"] > table["room"] + 1:
                past = [f"{head['text']!r} by {head['right'] - table['box_right']:.0f} px" for head in table["heads"]
                        if head["right"] > table["box_right"] + 1]
                found.append(f"the table {name} scrolls sideways: {size}; past the box's edge: {', '.join(past)}")
            continue
        for answer, heading in [*ANSWER_COLUMNS.items(), ("performance figure", PERFORMANCE_COLUMN)]:
            columns = [head for head in table["heads"] if heading.search(head["text"])]
            # A table of one pair states it in its caption, after the title.
            stated = answer == "pair" and any(" vs " in part for part in table["caption"].split(" \u00b7 ")[1:])
            if not columns and answer in ANSWER_COLUMNS and not stated:
                found.append(f"the table {name} has no {answer} column")
            out = [head for head in columns if head["right"] > table["box_right"] + 1]
            if out:
                texts = [head["text"] for head in out]
                past = ", ".join(f"{head['right'] - table['box_right']:.0f}" for head in out)
                found.append(f"the table {name} shows its {answer} column {texts} only when scrolled sideways, its "
                             f"right edge {past} px past the box's: {size}")
    return found


# ---------------------------------------------------------------------------
# Sliders dragged with the mouse, at both window widths


def _chosen_threshold(card: Card) -> float | None:
    """The threshold in the caption of the chosen-threshold table."""
    captions = card.tab_area().locator("caption").all_inner_texts()
    found = [re.search(r"Threshold\s+(-?[0-9.]+)", text) for text in captions]
    found = [match for match in found if match]
    return float(found[-1].group(1)) if found else None


@pytest.mark.parametrize("width, fraction", [(1400, 0.25), (1024, 0.75)])
def test_dragging_the_threshold_shows_the_figures_at_the_new_threshold(lab, road, width, fraction):
    card = road
    with at_width(lab, width, f"thresholding-drag-{width}", card):
        with lab.step(f"opening the tab 'Thresholding' at {width} px"):
            _show(card, "Thresholding")
            before = _chosen_threshold(card)
            assert before is not None, "the Thresholding tab shows no chosen-threshold table"
        slider = card.column_after("Threshold:")
        with lab.step("dragging the threshold slider"):
            card.drag_handle(slider, 0, fraction, "dragging the threshold slider")
            _wait_until(lambda: _chosen_threshold(card) not in (None, before),
                        "the chosen-threshold view after the drag")
        readout = float(slider.locator(".widget-readout").inner_text())
        shown = _chosen_threshold(card)
        # The readout has two decimals, the caption may have more.
        assert abs(shown - readout) <= 0.0051, f"the slider reads {readout}, the table's caption {shown}"
        assert card.tab_area().locator("img").count() >= 2, "no chart of the chosen threshold"
        lab.screenshot(SCREENSHOTS / f"thresholding-drag-{width}.png", show=card.root)
        _check_what_is_shown(lab, card, f"Thresholding, dragged at {width} px", width, results=True)


def _slider_range(slider) -> tuple[float, float]:
    low, high = slider.locator(".widget-readout").inner_text().split("\N{EN DASH}")
    return float(low), float(high)


@pytest.mark.parametrize("width, feature, low, high", [(1400, "income", 0.2, 0.6), (1024, "debt_to_income", 0.3, 0.8)])
def test_binning_a_dragged_range_and_evaluating_it(lab, road, width, feature, low, high):
    card = road
    with at_width(lab, width, f"binning-customize-{width}", card):
        with lab.step(f"opening the tab 'Binning' at {width} px and clearing its configurations"):
            _show(card, "Binning")
            card.press(card.button("Clear All"), "pressing Clear All")
        with lab.step(f"dragging a range of {feature} in the method 'Customize'"):
            method = card.select_with_option("Quantile")
            _choose_unless_chosen(card, method, "Quantile", "choosing the method 'Quantile'")
            card.choose(card.select_with_option("Select Attribute"), feature, f"choosing the attribute {feature!r}")
            card.choose(method, "Customize", "choosing the method 'Customize'")
            slider = card.tab_area().locator(".widget-hslider").first
            whole = _slider_range(slider)
            card.drag_handle(slider, 1, high, "dragging the range's upper end")
            card.drag_handle(slider, 0, low, "dragging the range's lower end")
            chosen = _slider_range(slider)
            assert whole[0] < chosen[0] < chosen[1] < whole[1], f"dragged {chosen} within {whole}"
        with lab.step("applying the range"):
            card.press(card.button("APPLY"), "pressing APPLY")
            summary = card.tab_area().locator("table").first.inner_text()
            row = next((line for line in summary.splitlines() if feature in line and "customize" in line), "")
            bounds = [float(number) for number in re.findall(r"-?\d+\.\d+", row)]
            assert bounds and all(abs(a - b) <= 0.01 for a, b in zip(bounds, chosen)), \
                f"the summary shows {row!r} for the dragged range {chosen}:\n{summary}"
        with lab.step("evaluating the configuration"):
            card.press(card.button("EVALUATE"), "pressing EVALUATE")
            assert card.tab_area().locator("img").count() == 1, "no chart of the evaluated configuration"
            assert "Config 1" in card.tab_area().locator("table").last.inner_text()
        lab.screenshot(SCREENSHOTS / f"binning-customize-{width}.png", show=card.root)
        _check_what_is_shown(lab, card, f"Binning, a dragged range at {width} px", width, results=True)


def test_another_feature_under_customize_offers_its_whole_range(lab, road):
    card = road
    with lab.step("choosing a feature of a narrower range under 'Customize'"):
        _show(card, "Binning")
        attribute = card.select_with_option("Select Attribute")
        _choose_unless_chosen(card, attribute, "income", "choosing the attribute 'income'")
        _choose_unless_chosen(card, card.select_with_option("Quantile"), "Customize", "choosing the method 'Customize'")
        card.choose(attribute, "debt_to_income", "choosing the attribute 'debt_to_income'")
    low, high = _slider_range(card.tab_area().locator(".widget-hslider").first)
    assert low < high, f"'Customize' offers debt_to_income the range {low} – {high}"


def test_another_attribute_on_setting_offers_its_whole_range(lab, road):
    card = road
    with lab.step("choosing an attribute of a narrower range after a wider one on 'Setting'"):
        _show(card, "Setting")
        attribute = card.control("Add Category:")
        _choose_unless_chosen(card, attribute, "income", "choosing the attribute 'income'")
        card.choose(attribute, "debt_to_income", "choosing the attribute 'debt_to_income'")
        # The readout under each slider writes the range the kernel holds.
        readouts = card.tab_area().locator(".widget-output p").filter(has_text=re.compile(r"^[-\d.e+]+ - [-\d.e+]+$"))
        readouts.filter(has_text="- 0.84").first.wait_for()
    assert readouts.count() == 2, f"{readouts.count()} range readouts on show"
    for k in range(readouts.count()):
        low, high = (float(n) for n in readouts.nth(k).inner_text().split(" - "))
        assert low < high, f"'Setting' offers debt_to_income the range {low} - {high}"


def slug(name: str) -> str:
    return name.lower().replace(" ", "-")


def shot_name(tab: TabStep) -> str:
    return "-".join([*filter(None, [tab.card]), slug(tab.name)])


# ---------------------------------------------------------------------------
# Pairs of long labels: each group too wide for the pair column of a narrow box

# A category pair and a range of the demo's longest-named numerical attribute
# ("15.55<=credit_history_years<31.1"), added after the road's pairs; then the
# tabs whose tables set the most columns beside the pair, at both widths.
LONG_PAIRS_TABS = [
    ("road", "Segmented", lambda card: _choose_unless_chosen(card, card.control("Feature:"), "income",
                                                             "choosing the feature 'income'")),
    ("road", "Feature Removal", _choose("Fairness Metric:", "Precision Ratio")),
    ("road", "Binning", _binning_road),
    ("high_code_road", "Metrics", _choose("Metric:", "Precision Ratio")),
    ("high_code_road", "Segment", lambda card: _choose_unless_chosen(card, card.control("Feature:"), "income",
                                                                   "choosing the feature 'income'")),
]


def _add_long_pairs(lab: LabPage, card: Card) -> None:
    with lab.step("adding pairs of gender and employment, and a pair of credit_history_years ranges"):
        _show(card, "Setting")
        # Unemployed applicants are never approved by the classifier: their
        # precision ratio is not defined, and its verdict gives the reason.
        _add_pair(card, "gender", "Male", "Female")
        _add_pair(card, "employment", "Self-employed", "Unemployed")
        card.choose(card.control("Add Category:"), "credit_history_years", "choosing 'credit_history_years'")
        card.drag_handle(card.column_after("Reference:"), 1, 0.4, "the reference range")
        card.drag_handle(card.column_after("Protected:"), 0, 0.5, "the protected range")
        card.press(card.button("ADD"), "adding the pair")
        table = _group_table(card)
        assert all(attribute in table for attribute in ("gender", "employment", "credit_history_years")), table


@pytest.fixture(scope="module")
def long_pairs(lab, road, high_code_road) -> dict[str, Card]:
    for name, card in (("road", road), ("high_code_road", high_code_road)):
        with screenshot_on_failure(lab, f"long-pairs-{slug(name)}", card):
            _add_long_pairs(lab, card)
    return {"road": road, "high_code_road": high_code_road}


# Width by width, so that each test opens a tab other than the one shown.
@pytest.mark.parametrize("road_name, name, change, width",
                         [(*tab, width) for width in WIDTHS for tab in LONG_PAIRS_TABS],
                         ids=[f"{road}-{slug(name)}-{width}" for width in WIDTHS for road, name, _ in LONG_PAIRS_TABS])
def test_pairs_of_long_labels_keep_the_answer_in_sight(lab, long_pairs, road_name, name, change, width):
    card = long_pairs[road_name]
    shot = f"long-pairs-{'compare-code-' if road_name != 'road' else ''}{slug(name)}-{width}"
    with at_width(lab, width, shot, card):
        with lab.step(f"opening the tab {name!r} at {width} px"):
            card.open_tab(name)
        with lab.step(f"changing a control on the tab {name!r}"):
            change(card)
            assert "credit_history_years<" in card.tab_text(), f"{name}: no results of the range pair"
        lab.screenshot(SCREENSHOTS / f"{shot}.png", show=card.root)
        _check_what_is_shown(lab, card, f"{name} with pairs of long labels at {width} px", width, results=True)


# The regressor's squared errors are the widest performance figures
# ("37637988.541"): its Feature Removal with "MSE" and the pairs of long labels.
REGRESSOR = MODELS[2]


@pytest.fixture(scope="module")
def regressor_road(lab, long_pairs) -> Card:
    card = long_pairs["road"]
    with screenshot_on_failure(lab, "regressor-road", card):
        with lab.step(f"choosing the model {REGRESSOR!r} and adding its pairs"):
            card.choose(card.root.locator("select").first, REGRESSOR, f"choosing the model {REGRESSOR!r}")
            _add_pair(card, "race", "White", "Black")
            _add_long_pairs(lab, card)
    return card


@pytest.mark.parametrize("width", WIDTHS)
def test_the_regressors_squared_errors_stay_in_sight(lab, regressor_road, width):
    card = regressor_road
    shot = f"regressor-feature-removal-mse-{width}"
    with at_width(lab, width, shot, card):
        with lab.step(f"Feature Removal with 'MSE' at {width} px"):
            _show(card, "Feature Removal")
            _choose_unless_chosen(card, card.control("Performance Metric:"), "MSE", "choosing 'MSE'")
            assert "MSE" in card.tab_text() and "credit_history_years<" in card.tab_text()
        lab.screenshot(SCREENSHOTS / f"{shot}.png", show=card.root)
        _check_what_is_shown(lab, card, f"Feature Removal of the regressor with MSE at {width} px", width,
                             results=True)


# ---------------------------------------------------------------------------
# The layout check itself, on a page made for it

_LAYOUT_SAMPLE = """
<div class="card" style="width: 300px; padding: 10px; box-sizing: border-box">
  <div style="overflow: hidden; width: 200px"><input id="cut" style="width: 260px"></div>
  <div style="overflow-x: auto; width: 200px"><button style="width: 260px; flex: none">scrolled away</button></div>
  <div style="overflow-x: auto; width: 200px">
    <table><tr><td style="white-space: nowrap">a long cell that scrolls inside the table's own box</td></tr></table>
  </div>
  <div style="width: 320px">wider than the card</div>
</div>"""


def test_layout_check_tells_cut_off_and_too_wide_from_a_table_that_scrolls(browser):
    page = browser.new_page()
    try:
        page.set_content(_LAYOUT_SAMPLE)
        found = Card(lab=None, root=page.locator(".card")).overflow()
    finally:
        page.close()
    assert len(found) == 3, found
    assert found[0].startswith("input") and "cut off" in found[0]
    assert found[1].startswith('button') and "cut off" in found[1]
    assert found[2].startswith('div "wider than the card"') and "past the card's right edge" in found[2]


_CONTROLS_SAMPLE = """
<style>th, td { padding: 0 } caption { text-align: left }</style>
<div class="card" style="width: 500px; font: 13px sans-serif">
  <div class="widget-hbox" style="display: flex; flex-wrap: wrap; width: 200px">
    <div class="widget-box"><div class="widget-html">Protected:</div></div>
    <div class="widget-box" style="width: 180px"><select><option>Black</option></select></div>
  </div>
  <div class="noUi-target" style="width: 60px; height: 10px"></div>
  <select style="width: 60px"><option>a choice much wider than its drop-down</option></select>
  <div style="overflow-x: auto; width: 200px">
    <table style="table-layout: fixed; width: 430px; border-spacing: 0">
      <caption>Results</caption>
      <thead><tr><th style="width: 100px">Group Pair</th><th style="width: 150px">Reference size</th>
        <th style="width: 60px">AIR</th><th style="width: 60px">Result</th><th style="width: 60px">F1</th></tr></thead>
      <tbody><tr><td>a vs b</td><td>10</td><td>0.9</td><td>pass</td><td>0.7</td></tr>
        <tr><td>c vs d</td><td>12</td><td>0.8</td><td>pass</td><td>a detail wrapped into lines</td></tr></tbody>
    </table>
  </div>
  <table><thead><tr><th>Attribute</th><th>Reference</th></tr></thead></table>
</div>"""


def test_controls_and_tables_checks_tell_what_a_user_cannot_work_or_see(browser):
    page = browser.new_page()
    try:
        page.set_content(_CONTROLS_SAMPLE)
        card = Card(lab=None, root=page.locator(".card"))
        unusable = card.unusable_controls(SHORTEST_SLIDER_TRACK_PX)
        tables = card.results_tables()
    finally:
        page.close()
    assert len(unusable) == 3, unusable
    assert unusable[0].startswith("the slider track is 60 px long"), unusable
    assert unusable[1].startswith('the drop-down cuts its choice "a choice much wider than its drop-down"'), unusable
    assert unusable[2] == 'the label "Protected:" ends a line while its control starts the next', unusable

    assert [table["caption"] for table in tables] == ["Results"]
    # Only the pair is in sight: the second row is as tall as the lines of a cell past the box's edge.
    tall_row = "the table 'Results' has a row 'c vs d 12 0.8 pass a detail wrapped into lines'"
    wide = _tables_out_of_sight(tables, 1400)
    assert [line.split(" px tall ")[0].rsplit(" ", 1)[0] for line in wide[:1]] == [tall_row], wide
    assert wide[1:] == ["the table 'Results' scrolls sideways: 430 px wide in a 200 px box; past the box's edge: "
                        "'Reference size' by 50 px, 'AIR' by 110 px, 'Result' by 170 px, 'F1' by 230 px"], wide
    hidden = _tables_out_of_sight(tables, 1024)
    assert [line.split(" column ")[0] for line in hidden[1:]] == [
        "the table 'Results' shows its fairness value", "the table 'Results' shows its pass/fail",
        "the table 'Results' shows its performance figure"], hidden
    assert hidden[0] == wide[0]


_CAPTION_SAMPLE = """
<div class="card" style="width: 300px; font: 13px sans-serif">
  <div style="overflow-x: auto; width: 200px">
    <table style="width: 430px"><caption style="text-align: left; white-space: nowrap">CAPTION</caption>
      <thead><tr><th>Group Pair</th><th>Result</th></tr></thead>
      <tbody><tr><td>a vs b</td><td>pass</td></tr></tbody>
    </table>
  </div>
</div>"""


@pytest.mark.parametrize("caption, past", [("Results", False), ("Results of every pair, on one line", True)])
def test_tables_check_tells_a_caption_that_runs_past_the_box(browser, caption, past):
    page = browser.new_page()
    try:
        page.set_content(_CAPTION_SAMPLE.replace("CAPTION", caption))
        tables = Card(lab=None, root=page.locator(".card")).results_tables()
    finally:
        page.close()
    found = [line for line in _tables_out_of_sight(tables, 1024) if "caption" in line]
    assert bool(found) == past, found
    assert all(line.startswith(f"the table {caption!r} has a caption whose text runs ") for line in found), found
