"""No widgets left behind: ipywidgets keeps every widget until it is closed,
so whatever replaces a tab, a tab bar or a selector row closes what it
replaces (hidden areas and controls not on show included), after the new one
is on screen, and touches nothing of other cards or cells."""

import gc
import weakref

import ipywidgets as widgets
import pytest
from ipywidgets.widgets import widget as widget_module

from harness import assert_repeating_leaves_nothing
from panels import PAIR
from service_double import RecordingPipeline, ServiceDouble

import vexo.dashboard.fairness_panel as fairness_panel

SINGLE_TABS = ["Setting", "Metrics", "Segmented", "Thresholding", "Binning", "Feature Removal"]


def made_during(action) -> list:
    """The widgets that `action` constructs and that are still alive afterwards."""
    before = set(map(id, widget_module._instances.values()))
    action()
    return [w for w in widget_module._instances.values() if id(w) not in before]


@pytest.fixture
def service(monkeypatch):
    """A recording double for the single-model service, holding one group pair."""
    double = ServiceDouble.configured(pairs=[PAIR])
    monkeypatch.setattr(fairness_panel, "FairnessAPI", double)
    return double


class Card:
    """A single-model card with a model chosen: its tab bar and tab area."""

    def __init__(self, frontend, panel=None, model="A"):
        self.frontend = frontend
        self.panel = panel or fairness_panel.FairnessPanel(registered_pipeline={"A": RecordingPipeline(),
                                                                                "B": RecordingPipeline()})
        self.root = self.panel.fairness_panel()
        self.model_select = self.root.children[0].children[0]
        self.choose_model(model)

    def choose_model(self, model):
        self.frontend.set_value(self.model_select, model)

    @property
    def tab_bar(self):
        [box] = self.frontend.area(self.root.children[2]).widgets()
        return box.children[0]

    @property
    def tab_area(self):
        [box] = self.frontend.area(self.root.children[2]).widgets()
        return self.frontend.area(box.children[1])

    def choose_tab(self, name):
        self.frontend.set_value(self.tab_bar, name)

    def shown_tab(self):
        [shown] = self.tab_area.widgets()
        return shown


def test_switching_tabs_keeps_the_count_of_widgets_flat(frontend, service):
    card = Card(frontend)

    def every_tab():
        for name in SINGLE_TABS:
            card.choose_tab(name)

    assert_repeating_leaves_nothing(frontend, card.root, every_tab, rounds=20)


def test_the_tab_left_is_closed_whole_and_the_new_one_stays_open(frontend, service):
    card = Card(frontend)
    card.choose_tab("Metrics")
    setting = made_during(lambda: card.choose_tab("Setting"))
    # Hidden parts too: the favourable-setting area placed nowhere, the
    # selector row shown inside the tab, the controls of the other rows.
    assert any(isinstance(w, widgets.Output) and w not in frontend.walk(card.root) for w in setting)

    metrics = made_during(lambda: card.choose_tab("Metrics"))

    assert [w for w in setting if w.comm is not None] == []
    assert metrics and all(w.comm is not None for w in metrics)
    assert frontend.closed_on_show(card.root) == []


def test_the_tab_left_closes_only_once_the_new_tab_is_shown(frontend, service, monkeypatch):
    card = Card(frontend)
    setting = card.shown_tab()
    shown_at_close = []
    original_close = widgets.Widget.close

    def close(widget):
        if widget is setting:
            shown_at_close.append(list(card.tab_area.widgets()))
        original_close(widget)

    monkeypatch.setattr(widgets.Widget, "close", close)
    card.choose_tab("Metrics")

    [[shown]] = shown_at_close
    assert shown is card.shown_tab() and shown is not setting


def test_a_failing_tab_build_closes_the_tab_it_replaced(frontend, service, monkeypatch):
    def segment_panel(panel):
        raise ValueError("cannot build")

    monkeypatch.setattr(fairness_panel.FairnessPanel, "segment_panel", segment_panel)
    card = Card(frontend)
    metrics = made_during(lambda: card.choose_tab("Metrics"))
    card.choose_tab("Segmented")  # "Calculating..." and the traceback

    assert metrics and card.tab_area.errors() and [w for w in metrics if w.comm is not None] == []


def test_a_new_model_closes_the_tab_bar_before_and_select_model_keeps_it(frontend, service):
    card = Card(frontend)
    first_bar = card.tab_bar
    card.choose_model("Select Model")
    assert first_bar.comm is not None and card.tab_bar is first_bar

    assert_repeating_leaves_nothing(frontend, card.root, lambda: [card.choose_model(m) for m in ["B", "A"]])
    assert first_bar.comm is None and card.tab_bar.comm is not None


def test_a_widget_put_into_a_box_made_earlier_is_closed_while_on_show(frontend, service, monkeypatch):
    # Breaks the ownership rule on purpose: the Metrics build adds a widget of
    # its own to the card's box instead of showing it in its area, so leaving
    # the tab closes the widget though the card still shows it.
    card = Card(frontend)
    metric_panel = fairness_panel.FairnessPanel.metric_panel

    def metric_panel_adding_a_note(panel):
        card.root.children += (widgets.HTML("Metrics visited"),)
        return metric_panel(panel)

    monkeypatch.setattr(fairness_panel.FairnessPanel, "metric_panel", metric_panel_adding_a_note)
    card.choose_tab("Metrics")
    note = card.root.children[-1]
    assert note.comm is not None and frontend.closed_on_show(card.root) == []

    card.choose_tab("Setting")

    assert note in card.root.children and frontend.closed_on_show(card.root) == [note]


def test_callbacks_that_run_again_leave_nothing_behind(frontend, service):
    card = Card(frontend)
    tab = card.shown_tab().children[0]
    _, _, add_row, *_ = tab.children
    select_col = add_row.children[1].children[0]
    add_button = add_row.children[5].children[0]

    def selector_row():
        [row] = frontend.area(add_row.children[3].children[0]).widgets()
        return row

    def round_of_choices():
        for attribute in ["age", "gender", "By Weights", "income"]:
            frontend.set_value(select_col, attribute)
            if attribute == "age":
                selector_row().children[1].children[0].value = (30.0, 40.0)  # its readout redrawn
        frontend.set_value(select_col, "gender")
        reference, protected = selector_row().children[1].children[0], selector_row().children[4].children[0]
        frontend.set_value(protected, reference.value)
        frontend.click(add_button)  # refused: the same group twice, a notice

    assert_repeating_leaves_nothing(frontend, card.root, round_of_choices)


def test_button_notices_and_redrawn_tables_do_not_pile_up(frontend, service):
    card = Card(frontend)
    card.choose_tab("Binning")
    buttons = {b.description: b for b in frontend.find_all(card.shown_tab(), widgets.Button)}

    def round_of_clicks():
        # A notice and a summary table redrawn, each into an area of the tab.
        for name in ["APPLY", "New Config", "EVALUATE", "Clear All"]:
            frontend.click(buttons[name])

    assert_repeating_leaves_nothing(frontend, card.root, round_of_clicks)


def test_notices_of_a_chart_area_do_not_pile_up(frontend, monkeypatch):
    monkeypatch.setattr(fairness_panel, "FairnessAPI", ServiceDouble.configured())  # no group pair
    card = Card(frontend)
    card.choose_tab("Metrics")
    threshold = frontend.find(card.shown_tab(), widgets.BoundedFloatText)

    assert_repeating_leaves_nothing(frontend, card.root, lambda: [frontend.set_value(threshold, v) for v in [0.6, 0.7]])


def test_the_comparison_card_keeps_the_count_flat_over_tabs_and_comparisons(frontend, monkeypatch):
    monkeypatch.setattr(fairness_panel, "FairnessCompareAPI", ServiceDouble.configured("FairnessCompareAPI"))
    panel = fairness_panel.FairnessComparePanel(registered_pipeline={"A": RecordingPipeline(),
                                                                     "B": RecordingPipeline()})
    root = panel.compare_panel()
    model_row, _, all_out = root.children
    first_slot, second_slot, *_, compare = model_row.children
    frontend.set_value(first_slot, "A")
    frontend.set_value(second_slot, "B")

    def tabs_then_compare_again():
        frontend.click(compare)
        [box] = frontend.area(all_out).widgets()
        for name in ["Metrics", "Segment", "Setting"]:
            frontend.set_value(box.children[0], name)

    assert_repeating_leaves_nothing(frontend, root, tabs_then_compare_again)


def test_other_cards_and_cells_are_left_alone(frontend, service):
    cell_widget = widgets.IntSlider()
    panel = fairness_panel.FairnessPanel(registered_pipeline={"A": RecordingPipeline(), "B": RecordingPipeline()})
    other = made_during(lambda: Card(frontend, panel))
    card = Card(frontend, panel)

    for name in SINGLE_TABS * 3:
        card.choose_tab(name)
    card.choose_model("B")

    assert cell_widget.comm is not None
    assert all(w.comm is not None for w in other)


def test_closing_a_card_closes_all_of_it_and_lets_the_service_go(frontend, service):
    panel = fairness_panel.FairnessPanel(registered_pipeline={"A": RecordingPipeline()})
    card_widgets = made_during(lambda: Card(frontend, panel).choose_tab("Metrics"))
    root = next(w for w in card_widgets if "card-with-tab" in getattr(w, "_dom_classes", ()))
    services = weakref.WeakSet(service.instances)

    root.close()
    assert [w for w in card_widgets if w.comm is not None] == []

    del root, card_widgets, panel
    service.instances.clear()
    frontend.forget_areas()
    for _ in range(3):  # closed widgets finalise in one collection, what they held goes in the next
        gc.collect()
    assert len(services) == 0
