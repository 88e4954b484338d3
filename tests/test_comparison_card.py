"""The comparison dashboard's way in: the card with three model slots and
"Compare", the programmatic entry `compare_high_code_panel`, what both record
on the panel, and the comparison tab box with its dispatch."""

import ipywidgets as widgets
import pytest

from harness import css_classes, layout_of
from service_double import FEATURES, RecordingPipeline, ServiceDouble, sample_frame

import vexo.dashboard.fairness_panel as fairness_panel

SM = "Select Model"
TABS = ["Setting", "Metrics", "Segment"]


class RecordingPanel(fairness_panel.FairnessComparePanel):
    """A comparison panel that lists the attributes written on it, in order."""

    def __setattr__(self, name, value):
        self.__dict__.setdefault("written", []).append(name)
        super().__setattr__(name, value)


@pytest.fixture
def service(monkeypatch):
    """A recording double in place of the comparison service."""
    double = ServiceDouble.configured("FairnessCompareAPI")
    monkeypatch.setattr(fairness_panel, "FairnessCompareAPI", double)
    return double


def new_panel(names=("A", "B", "C"), output_permission=False):
    panel = RecordingPanel(registered_pipeline={name: RecordingPipeline() for name in names},
                           output_permission=output_permission)
    panel.written = []
    return panel


class CompareCard:
    """The card as the user sees it: three slots, "Compare", the comparison area."""

    def __init__(self, frontend, panel):
        self.frontend = frontend
        self.panel = panel
        self.root = panel.compare_panel()
        self.model_row, self.gap, self.all_out = self.root.children
        *self.slots, self.spacer, self.button = self.model_row.children

    @property
    def area(self):
        return self.frontend.area(self.all_out)

    def compare(self, *models):
        for slot, model in zip(self.slots, models):
            self.frontend.set_value(slot, model)
        self.frontend.click(self.button)


class TabBox:
    """The comparison tab box an output area shows: tab bar and tab area."""

    def __init__(self, frontend, area):
        self.frontend = frontend
        [self.root] = area.widgets()
        self.tab_bar, tab_out = self.root.children
        self.tab_area = frontend.area(tab_out)

    def choose(self, name):
        self.frontend.set_value(self.tab_bar, name)
        return self.shown()

    def shown(self):
        [padding] = self.tab_area.widgets()
        assert css_classes(padding) == ["inner-padding"]
        return padding.children[0]


# ---------------------------------------------------------------------------
# The card with three model slots


def test_card_offers_three_slots_and_compare(frontend, service):
    panel = new_panel()
    card = CompareCard(frontend, panel)

    assert css_classes(card.root) == ["card"] and layout_of(card.root) == {}
    assert layout_of(card.model_row) == {"align_items": "center"}
    for slot in card.slots:
        assert list(slot.options) == [SM, "A", "B", "C"] and slot.value == SM
        assert layout_of(slot) == {"width": "30%"} and slot.style.description_width == "initial"
    assert (card.button.description, card.button.button_style) == ("Compare", "danger")
    assert css_classes(card.button) == ["pbtn"] and layout_of(card.button) == {"width": "20%"}
    assert card.area.is_empty() and panel.written == [] and not service.instances


def test_card_without_a_mapping_fails_at_once():
    with pytest.raises(AttributeError):
        fairness_panel.FairnessComparePanel().compare_panel()


CARD_FACTS = ["feature_names", "feature_types", "scoring", "feature_lis", "columns", "meta_info"]


@pytest.mark.parametrize("slots, compared", [
    (("A", "B", SM), ["A", "B"]),
    ((SM, "B", "C"), ["B", "C"]),  # the facts are the second slot's
    (("A", SM, "C"), ["A", "C"]),
    (("A", "B", "C"), ["A", "B", "C"]),
    (("A", "A", SM), ["A"]),  # one entry per name
    (("A", "B", "A"), ["A", "B"]),  # at the place of its first slot
    (("C", SM, "B"), ["C", "B"]),  # slot order, not mapping order
])
def test_compare_records_the_chosen_models_and_shows_the_comparison(frontend, service, slots, compared):
    panel = new_panel(output_permission=True)
    card = CompareCard(frontend, panel)

    card.compare(*slots)

    assert panel.written == ["model1", "model2", "model3", *CARD_FACTS, "reg_model_dict", "compare_api"]
    assert (panel.model1, panel.model2, panel.model3) == slots
    assert list(panel.reg_model_dict) == compared
    assert all(panel.reg_model_dict[name] is panel.registered_pipeline[name] for name in compared)
    first = panel.registered_pipeline[compared[0]]
    assert first.reads == ["dataset", "dataset", "dataset", "get_feature_names()", "dataset", "dataset"]
    assert panel.columns is first.dataset.columns and panel.meta_info is first.dataset.meta_info
    assert panel.feature_lis == first.dataset.feature_names
    [api] = service.instances
    assert panel.compare_api is api
    assert api.calls[0] == ("__init__", (), {"pipelines": panel.reg_model_dict, "output_permission": True})
    box = TabBox(frontend, card.area)
    assert list(box.tab_bar.options) == TABS and box.tab_bar.value == "Setting"
    assert css_classes(box.tab_bar) == ["narrow-tab-fairness"] and layout_of(box.root) == {}
    assert box.shown().children[0].value.endswith("Group Setting:</h4>")


@pytest.mark.parametrize("slots", [(SM, SM, SM), ("A", SM, SM), (SM, "B", SM), (SM, SM, "C")])
def test_compare_with_fewer_than_two_models_does_nothing(frontend, service, slots):
    panel = new_panel()
    card = CompareCard(frontend, panel)
    card.compare("A", "B", SM)
    shown = card.area.widgets()
    panel.written = []

    card.compare(*slots)

    assert panel.written == [] and len(service.instances) == 1
    assert card.area.widgets() == shown  # the comparison before stays


def test_a_model_registered_as_select_model_counts_as_an_empty_slot(frontend, service):
    panel = new_panel(names=(SM, "A", "B"))
    card = CompareCard(frontend, panel)
    assert list(card.slots[0].options) == [SM, SM, "A", "B"]

    card.compare(SM, "A", SM)
    assert not service.instances

    card.compare(SM, "A", "B")
    assert list(panel.reg_model_dict) == ["A", "B"]


def test_compare_again_shows_a_fresh_comparison_without_the_old_pairs(frontend, service):
    panel = new_panel()
    card = CompareCard(frontend, panel)
    card.compare("A", "B", SM)
    first = panel.compare_api
    first.pairs.append({"Attribute": "gender", "Type": "categorical", "Reference": "M", "Protected": "F"})
    old_box = TabBox(frontend, card.area)

    card.compare("A", "B", SM)

    new_box = TabBox(frontend, card.area)
    assert panel.compare_api is not first and panel.compare_api.pairs == []
    assert new_box.root is not old_box.root and old_box.root.comm is None  # the old comparison is closed
    air_output = new_box.shown().children[-1]
    [table] = frontend.area(air_output).tables()
    assert table.empty


def test_a_name_no_longer_registered_shows_its_traceback_in_the_card(frontend, service):
    panel = new_panel()
    card = CompareCard(frontend, panel)
    for slot, model in zip(card.slots, ["A", "B"]):
        frontend.set_value(slot, model)
    del panel.registered_pipeline["B"]

    frontend.click(card.button)

    [error] = card.area.errors()
    assert error.error_type is KeyError and card.area.widgets() == []
    assert panel.written == ["model1", "model2", "model3"] and not service.instances


def test_a_failing_service_keeps_the_comparison_before(frontend, service, monkeypatch):
    panel = new_panel()
    card = CompareCard(frontend, panel)
    card.compare("A", "B", SM)
    first = panel.compare_api
    monkeypatch.setattr(fairness_panel, "FairnessCompareAPI",
                        ServiceDouble.configured("FairnessCompareAPI", fail={"__init__": ValueError("no service")}))

    card.compare("A", "C", SM)

    [error] = card.area.errors()
    assert error.message == "no service" and panel.compare_api is first
    assert list(panel.reg_model_dict) == ["A", "C"]


# ---------------------------------------------------------------------------
# The programmatic entry


PROGRAMMATIC_FACTS = ["feature_lis", "feature_names", "feature_types", "scoring", "columns", "meta_info"]


@pytest.mark.parametrize("args, kwargs, models, compared", [
    (("A", "B"), {}, ("A", "B", SM), ["A", "B"]),
    ((), {"model2": "B", "model3": "C"}, (SM, "B", "C"), ["B", "C"]),
    (("A", "A"), {}, ("A", "A", SM), ["A"]),
    (("C", "B", "A"), {}, ("C", "B", "A"), ["C", "B", "A"]),
])
def test_programmatic_entry_returns_a_card_holding_the_comparison(frontend, service, args, kwargs, models, compared):
    panel = new_panel()

    card = panel.compare_high_code_panel(*args, **kwargs)

    assert isinstance(card, widgets.VBox) and css_classes(card) == ["card-with-tab"]
    [all_out] = card.children
    assert panel.written == ["model1", "model2", "model3", *PROGRAMMATIC_FACTS, "reg_model_dict", "compare_api"]
    assert (panel.model1, panel.model2, panel.model3) == models
    assert list(panel.reg_model_dict) == compared
    first = panel.registered_pipeline[compared[0]]
    assert first.reads == ["get_feature_names()", "dataset", "dataset", "dataset", "dataset", "dataset"]
    box = TabBox(frontend, frontend.area(all_out))
    assert box.tab_bar.value == "Setting" and box.shown() is not None
    assert frontend.cell.is_empty()


@pytest.mark.parametrize("args", [(), ("A",), (SM, "B"), ("A", SM, SM)])
def test_programmatic_entry_with_fewer_than_two_models_returns_none(frontend, service, args):
    panel = new_panel()

    assert panel.compare_high_code_panel(*args) is None
    assert panel.written == [] and not service.instances and frontend.cell.is_empty()


def test_programmatic_entry_shows_an_error_in_its_card(frontend, service):
    panel = new_panel()

    card = panel.compare_high_code_panel("A", "not registered")

    [error] = frontend.area(card.children[0]).errors()
    assert error.error_type is KeyError and panel.written == ["model1", "model2", "model3"]
    # Raised in C++, it is shown with the frame that called, as Python shows
    # an error raised inside a with block (IPython 8.0 refuses to show one
    # without a traceback, and the card was lost).
    assert "test_comparison_card.py" in error.text and "compare_high_code_panel" in error.text


def test_both_entries_share_the_panel_and_the_last_comparison_decides(frontend, service):
    panel = new_panel()
    card = CompareCard(frontend, panel)
    card.compare("A", "B", SM)
    earlier = panel.compare_api

    panel.compare_high_code_panel("B", "C")

    assert list(panel.reg_model_dict) == ["B", "C"] and panel.compare_api is not earlier
    # The tabs of the card read the panel afresh: its next tab works on the latest comparison.
    TabBox(frontend, card.area).choose("Metrics")
    assert panel.compare_api.calls_to("get_reference") and not earlier.calls_to("get_reference")


def test_compare_all_panel_needs_a_recorded_comparison(service):
    panel = new_panel()
    with pytest.raises(AttributeError, match="reg_model_dict"):
        panel.compare_all_panel()
    assert not service.instances


# ---------------------------------------------------------------------------
# The comparison tab box and its dispatch


def test_dispatch_builds_each_tab_afresh_without_progress_text(frontend, service, monkeypatch):
    builds = []
    for builder in ["pair_panel", "metric_panel", "segment_panel"]:
        original = getattr(fairness_panel.FairnessComparePanel, builder)
        monkeypatch.setattr(fairness_panel.FairnessComparePanel, builder,
                            lambda self, original=original, builder=builder: builds.append(builder) or original(self))
    panel = new_panel()
    box = TabBox(frontend, frontend.area(panel.compare_high_code_panel("A", "B").children[0]))
    assert builds == ["pair_panel"]

    box.choose("Metrics")
    box.choose("Segment")
    box.choose("Setting")

    assert builds == ["pair_panel", "metric_panel", "segment_panel", "pair_panel"]
    assert not any(item.kind == "stream" for item in box.tab_area.history)


def test_setting_again_shows_the_defaults_and_keeps_the_pairs(frontend, service):
    panel = new_panel()
    box = TabBox(frontend, frontend.area(panel.compare_high_code_panel("A", "B").children[0]))
    setting = box.shown()
    fav_row = setting.children[4]
    frontend.set_value(fav_row.children[1].children[0], 0)  # favourable class
    frontend.type_text(fav_row.children[4].children[0], "0.7")  # favourable threshold
    api = panel.compare_api
    api.pairs.append({"Attribute": "gender", "Type": "categorical", "Reference": "M", "Protected": "F"})

    box.choose("Metrics")
    setting = box.choose("Setting")

    fav_row = setting.children[4]
    assert (fav_row.children[1].children[0].value, fav_row.children[4].children[0].value) == (1, "0.5")
    assert (api.fav_class, api.fav_threshold) == (1, "0.5")
    [table] = frontend.area(setting.children[-1]).tables()
    assert list(table["Attribute"]) == ["gender"]


def test_a_failing_tab_shows_its_traceback_and_the_bar_stays_usable(frontend, service, monkeypatch):
    def metric_panel(self):
        raise ValueError("cannot build")

    monkeypatch.setattr(fairness_panel.FairnessComparePanel, "metric_panel", metric_panel)
    panel = new_panel()
    box = TabBox(frontend, frontend.area(panel.compare_high_code_panel("A", "B").children[0]))

    frontend.set_value(box.tab_bar, "Metrics")
    assert [e.message for e in box.tab_area.errors()] == ["cannot build"] and box.tab_area.widgets() == []
    box.choose("Setting")
    assert box.tab_area.errors() == [] and box.shown() is not None


# ---------------------------------------------------------------------------
# On the real service


def test_two_real_models_compared_from_the_card_draw_real_charts(frontend):
    from sklearn.linear_model import LogisticRegression
    from sklearn.tree import DecisionTreeClassifier

    from vexo.pipeline import register_pipeline

    frame = sample_frame(rows=200)
    models = {
        "logistic": LogisticRegression(max_iter=1000).fit(frame[FEATURES], frame["target"]),
        "tree": DecisionTreeClassifier(max_depth=3, random_state=0).fit(frame[FEATURES], frame["target"]),
    }
    registered = {name: register_pipeline(model, frame, target="target", features=FEATURES)
                  for name, model in models.items()}
    panel = fairness_panel.FairnessComparePanel(registered_pipeline=registered)
    card = CompareCard(frontend, panel)
    card.compare("logistic", "tree", SM)
    box = TabBox(frontend, card.area)

    setting = box.shown()
    frontend.set_value(frontend.find(setting, widgets.Dropdown, value="By Weights"), "gender")
    reference, _ = frontend.find_all(setting, widgets.Dropdown, where=lambda w: list(w.options) == ["F", "M"])
    frontend.set_value(reference, "M")
    frontend.click(frontend.find(setting, widgets.Button, description="ADD"))
    assert len(panel.compare_api.get_reference()) == 1

    for name in ["Metrics", "Segment"]:
        tab = box.choose(name)
        if name == "Segment":  # segments of another column than the pair's
            frontend.set_value(frontend.find(tab, widgets.Dropdown, value="gender"), "age")
        area = frontend.area(frontend.find(tab, widgets.Output))
        assert area.errors() == [] and area.notices() == []
        [image] = area.images()
        assert image.data["image/png"]
        shown = " ".join(str(frame_.to_string()) for frame_ in area.tables()) + " ".join(area.html())
        assert "logistic" in shown and "tree" in shown
    assert frontend.closed_on_show(card.root) == []
