"""The single-model dashboard card: the model choice, the model set-up that
creates the service and the tab bar, and the tab dispatch."""

import ipywidgets as widgets
import pytest

from harness import css_classes, layout_of
from service_double import RecordingPipeline, ServiceDouble, sample_frame

import vexo.dashboard.fairness_panel as fairness_panel

ALL_TABS = ["Setting", "Metrics", "Segmented", "Thresholding", "Binning", "Feature Removal"]


@pytest.fixture
def services(monkeypatch):
    """Recording doubles in place of both single-model service classes."""
    doubles = {kind: ServiceDouble.configured(kind) for kind in ("FairnessAPI", "FairnessAPI_ziriv")}
    for kind, double in doubles.items():
        monkeypatch.setattr(fairness_panel, kind, double)
    return doubles


class Card:
    def __init__(self, frontend, panel):
        self.frontend = frontend
        self.root = panel.fairness_panel()
        model_row, self.gap, self.output = self.root.children
        self.model_select, _, self.original_scale = model_row.children

    @property
    def area(self):
        return self.frontend.area(self.output)

    def choose(self, model):
        self.frontend.set_value(self.model_select, model)

    def tab_bar(self):
        [box] = self.area.widgets()
        toggle, tab_area = box.children
        return toggle, self.frontend.area(tab_area)

    def choose_tab(self, name):
        toggle, tab_area = self.tab_bar()
        self.frontend.set_value(toggle, name)
        return tab_area


def test_card_offers_the_registered_models_and_starts_empty(frontend, services):
    panel = fairness_panel.FairnessPanel(registered_pipeline={"A": RecordingPipeline(), "B": RecordingPipeline()})
    card = Card(frontend, panel)

    assert css_classes(card.root) == ["card-with-tab"]
    assert list(card.model_select.options) == ["Select Model", "A", "B"] and card.model_select.value == "Select Model"
    assert layout_of(card.model_select) == {"width": "40%"}
    assert card.original_scale.value is True and card.original_scale.disabled
    assert card.original_scale.description == "Original Scale"
    assert card.area.is_empty() and frontend.cell.is_empty()
    assert not hasattr(panel, "fairness_api") and not services["FairnessAPI"].instances


def test_card_without_a_mapping_fails_at_once():
    with pytest.raises(AttributeError):
        fairness_panel.FairnessPanel().fairness_panel()


def test_choosing_a_model_sets_it_up_and_shows_the_setting_tab(frontend, services, monkeypatch):
    builds = []
    original = fairness_panel.FairnessPanel.pair_panel
    monkeypatch.setattr(fairness_panel.FairnessPanel, "pair_panel", lambda self: builds.append(1) or original(self))
    pipe = RecordingPipeline()
    panel = fairness_panel.FairnessPanel(registered_pipeline={"A": pipe})
    card = Card(frontend, panel)

    card.choose("A")

    assert pipe.reads == ["dataset", "dataset", "dataset", "get_feature_names()", "get_feature_types()"]
    dataset = pipe._dataset
    assert (panel.scoring, panel.columns, panel.meta_info) == (dataset.scoring, dataset.columns, dataset.meta_info)
    assert (panel.feature_names, panel.feature_types) == (dataset.feature_names, dataset.feature_types)
    service = services["FairnessAPI"].last()
    assert panel.fairness_api is service
    assert service.calls[0] == ("__init__", (), {"pipeline": pipe, "original_scale": True})
    toggle, tab_area = card.tab_bar()
    assert list(toggle.options) == ALL_TABS and toggle.value == "Setting"
    assert css_classes(toggle) == ["narrow-tab-fairness"]
    [shown] = tab_area.widgets()
    assert css_classes(shown) == ["inner-padding"] and len(builds) == 1
    assert shown.children[0].children[0].value.endswith("Group Setting:</h4>")
    assert tab_area.stdout() == ""  # "Calculating..." is gone


def test_ziriv_offers_three_tabs_and_an_uninstalled_service_shows_nothing(frontend, monkeypatch):
    installed = ServiceDouble.configured("FairnessAPI_ziriv")
    monkeypatch.setattr(fairness_panel, "FairnessAPI_ziriv", installed)
    panel = fairness_panel.FairnessPanel(registered_pipeline={"A": RecordingPipeline()}, use_ziriv=True)
    card = Card(frontend, panel)
    card.choose("A")
    assert list(card.tab_bar()[0].options) == ["Setting", "Metrics", "Segmented"]

    uninstalled = ServiceDouble.configured("FairnessAPI_ziriv", uninstalled=True)
    monkeypatch.setattr(fairness_panel, "FairnessAPI_ziriv", uninstalled)
    other = Card(frontend, panel)
    other.choose("A")
    assert other.area.is_empty()
    assert panel.fairness_api is uninstalled.last() and panel.columns == list(sample_frame().columns)


def test_each_choice_makes_a_new_service_and_select_model_keeps_the_last(frontend, services):
    panel = fairness_panel.FairnessPanel(registered_pipeline={"A": RecordingPipeline(), "B": RecordingPipeline()})
    card = Card(frontend, panel)
    card.choose("A")
    first = panel.fairness_api
    card.choose("Select Model")
    assert panel.fairness_api is first

    card.choose("B")
    card.choose("A")

    assert len(services["FairnessAPI"].instances) == 3 and panel.fairness_api is not first


@pytest.mark.parametrize("break_it, error", [
    (lambda mapping: mapping.pop("A"), KeyError),
    (lambda mapping: setattr(mapping["A"], "_dataset", None), AttributeError),
])
def test_set_up_errors_show_in_the_card(frontend, services, break_it, error):
    mapping = {"A": RecordingPipeline()}
    panel = fairness_panel.FairnessPanel(registered_pipeline=mapping)
    card = Card(frontend, panel)
    break_it(mapping)

    card.choose("A")

    assert [e.error_type for e in card.area.errors()] == [error]
    assert not services["FairnessAPI"].instances


def test_a_failing_service_leaves_the_new_facts_beside_the_old_service(frontend, monkeypatch):
    working = ServiceDouble.configured("FairnessAPI")
    monkeypatch.setattr(fairness_panel, "FairnessAPI", working)
    other_frame = sample_frame().drop(columns=["race"])
    panel = fairness_panel.FairnessPanel(registered_pipeline={"A": RecordingPipeline(),
                                                              "B": RecordingPipeline(other_frame)})
    card = Card(frontend, panel)
    card.choose("A")
    failing = ServiceDouble.configured("FairnessAPI", fail={"__init__": RuntimeError("no model")})
    monkeypatch.setattr(fairness_panel, "FairnessAPI", failing)

    card.choose("B")

    assert [e.message for e in card.area.errors()] == ["no model"]
    assert panel.columns == list(other_frame.columns) and panel.fairness_api is working.last()


def test_dispatch_builds_the_chosen_tab_afresh_and_survives_a_failing_builder(frontend, services, monkeypatch):
    calls = []

    def metric_panel(self):
        calls.append("metric_panel")
        print("building")  # shown while building, gone once the tab is shown
        return widgets.VBox([widgets.HTML("metrics")])

    monkeypatch.setattr(fairness_panel.FairnessPanel, "metric_panel", metric_panel)
    monkeypatch.setattr(fairness_panel.FairnessPanel, "segment_panel",
                        lambda self: (_ for _ in ()).throw(ValueError("cannot build")))
    panel = fairness_panel.FairnessPanel(registered_pipeline={"A": RecordingPipeline()})
    card = Card(frontend, panel)
    card.choose("A")

    tab_area = card.choose_tab("Metrics")
    [shown] = tab_area.widgets()
    assert shown.children[0].children[0].value == "metrics" and tab_area.stdout() == ""

    tab_area = card.choose_tab("Segmented")
    assert tab_area.stdout() == "Calculating...\n"
    assert [e.message for e in tab_area.errors()] == ["cannot build"] and tab_area.widgets() == []

    card.choose_tab("Metrics")
    assert calls == ["metric_panel", "metric_panel"] and tab_area.errors() == []
