"""The demo notebook in JupyterLab in a real browser, driven along the main road.

The notebook (a copy of demo/fairness_demo.ipynb) is opened in headless
Chromium and run; then the user's road: each demo model chosen, a categorical,
a numerical and a weighted group pair added, the favourable threshold set, a
pair deleted, and every tab opened with one control changed on it. Any
traceback in an output area, any browser-console error, a tab that shows
nothing and a step without an answer fail the test.

Each tab is one entry of `TABS`. At 1024 px and 1400 px windows every tab is
photographed (into the folder `SCREENSHOTS`) and measured: nothing may stick
out of the card or be cut off, and no chart text may be shown under 9 px.
"""

from __future__ import annotations

import contextlib
import os
import shutil
import tempfile
from dataclasses import dataclass
from pathlib import Path
from typing import Callable

import pytest

from lab_browser import Card, JupyterLab, LabPage, chromium_executable, why_no_browser

_no_browser = why_no_browser()
pytestmark = pytest.mark.skipif(_no_browser is not None, reason=f"browser test: {_no_browser}")

from vexo.dashboard.fairness_panel import FairnessComparePanel, FairnessPanel  # noqa: E402

REPOSITORY = Path(__file__).resolve().parents[1]
SCREENSHOTS = Path(os.environ.get("VEXO_SCREENSHOTS", REPOSITORY / "test-screenshots"))
WIDTHS = (1400, 1024)
SMALLEST_CHART_TEXT_PX = 9

MODELS = ("Approval (gradient boosting)", "Approval (logistic regression)", "Credit limit (gradient boosting)")
ROAD_MODEL = MODELS[0]


# ---------------------------------------------------------------------------
# The tabs: one entry each


@dataclass(frozen=True)
class TabStep:
    """A tab on a card's bar, the method that builds it, and what a user changes on it.

    `road` names the fixture that brings the card to the point where its tabs
    have something to show; `entry` is the panel method that returns the card.
    """

    name: str
    builder: str
    change: Callable[[Card], None]
    panel: type = FairnessPanel
    entry: str = "fairness_panel"
    road: str = "road"

    @property
    def built(self) -> bool:
        return hasattr(self.panel, self.entry) and hasattr(self.panel, self.builder)

    def param(self, *values):
        # A tab whose builder (or card) is still missing fails; its entry turns
        # into a real check as soon as the method exists.
        marks = [] if self.built else [pytest.mark.xfail(reason="not built yet", strict=True)]
        card = "" if self.panel is FairnessPanel else "compare-"
        return pytest.param(self, *values, id=card + "-".join([self.name, *map(str, values)]), marks=marks)


def _choose(label: str, value: str) -> Callable[[Card], None]:
    return lambda card: card.choose(card.control(label), value, f"choosing {value!r} as {label!r}")


def _binning_road(card: Card) -> None:
    """Two configurations (income, then debt_to_income, in quantile bins), evaluated together."""
    attribute = card.select_with_option("Select Attribute")
    card.choose(attribute, "income", "Binning: choosing the attribute")
    card.press(card.button("APPLY"), "Binning: APPLY")
    card.press(card.button("New Config"), "Binning: New Config")
    card.choose(attribute, "debt_to_income", "Binning: choosing another attribute")
    card.press(card.button("APPLY"), "Binning: APPLY")
    card.press(card.button("EVALUATE"), "Binning: EVALUATE")
    shown = card.tab_text()
    assert "Config 2" in shown and "Binning Applied" in shown, "Binning: no second configuration in the summary"


TABS = [
    TabStep("Setting", "pair_panel", _choose("Add Category:", "gender")),
    TabStep("Metrics", "metric_panel", _choose("Metric:", "Recall Ratio")),
    TabStep("Segmented", "segment_panel", _choose("Feature:", "income")),
    TabStep("Thresholding", "cutoff_panel", _choose("Performance Metric:", "F1")),
    TabStep("Binning", "feature_rebinning_panel", _binning_road),
    TabStep("Feature Removal", "feature_select_panel", _choose("Performance Metric:", "AUC")),
]

COMPARISON_TABS = [
    TabStep(name, builder, change, panel=FairnessComparePanel, entry="compare_panel", road="comparison_road")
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


def _group_table(card: Card) -> str:
    return card.tab_area().locator("table").last.inner_text()


def _add_pair(card: Card, attribute: str, reference: str, protected: str, name: str = "") -> None:
    """A pair of two categories of `attribute`, or of two weight columns ("By Weights") named `name`."""
    card.choose(card.control("Add Category:"), attribute, f"choosing the attribute {attribute!r}")
    if name:
        card.type_into(card.root.locator("input[placeholder='Category Name']").first, name, "naming the pair")
    card.choose(card.control("Reference:"), reference, "choosing the reference group")
    card.choose(card.control("Protected:"), protected, "choosing the protected group")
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
            _add_pair(card, "By Weights", "prob_white", "prob_black", name="white vs black")

        with lab.step("setting the favourable threshold"):
            card.type_into(card.control("Favorable Threshold:", "input"), "0.6", "typing the threshold")

        with lab.step("deleting the numerical pair"):
            card.choose(card.control("Delete Group:"), "1", "choosing the pair to delete")
            card.press(card.button("DEL"), "deleting the pair")
            table = _group_table(card)
            assert "age" not in table and "race" in table and "white vs black" in table, table

        _read_the_metrics(lab, card, "race", "white vs black")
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


@contextlib.contextmanager
def screenshot_on_failure(lab: LabPage, name: str, card: Card | None = None):
    # Exception only: an expected failure or a skip is no failure to show.
    try:
        yield
    except Exception:
        shown = card.root if card is not None else lab.page.locator(".card-with-tab")
        lab.screenshot(SCREENSHOTS / f"failed-{slug(name)}.png", show=shown)
        raise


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
    lab.set_width(width)
    try:
        with screenshot_on_failure(lab, f"{shot_name(tab)}-{width}", card):
            with lab.step(f"opening the tab {tab.name!r} at {width} px"):
                card.open_tab(tab.name)
                _shown_tab(card, tab)
            with lab.step(f"changing a control on the tab {tab.name!r}"):
                tab.change(card)
                _shown_tab(card, tab)
            lab.screenshot(SCREENSHOTS / f"{shot_name(tab)}-{width}.png", show=card.root)
            overflow = card.overflow()
            assert not overflow, f"{tab.name} at {width} px:\n" + "\n".join(overflow)
            small = _small_chart_text(card, lab.chart_records())
            assert not small, f"{tab.name} at {width} px, chart text under {SMALLEST_CHART_TEXT_PX} px:\n" + \
                "\n".join(small)
    finally:
        lab.set_width(WIDTHS[0])


def slug(name: str) -> str:
    return name.lower().replace(" ", "-")


def shot_name(tab: TabStep) -> str:
    return slug(tab.name) if tab.panel is FairnessPanel else f"compare-{slug(tab.name)}"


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
