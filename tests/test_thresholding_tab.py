"""The "Thresholding" tab: fairness metric, performance metric, grid size and
the threshold slider; the service's threshold grid and its view of the chosen
threshold, which control change asks for which, and the refusals."""

from functools import partial

import ipywidgets as widgets
import numpy as np
import pytest

from harness import assert_repeating_leaves_nothing, css_classes, layout_of
from panels import CLASSIFIER_METRICS, PAIR, SINGLE, panel_on_double
from score_models import ScoreClassifier
from service_double import card_on_the_real_service, choose_tab, sample_frame

single_model_panel = partial(panel_on_double, SINGLE, pairs=[PAIR])


class ThresholdingTab:
    """The tab as the user sees it: four controls, the grid area and the chosen-threshold area."""

    def __init__(self, frontend, root):
        self.frontend = frontend
        self.root = root
        self.metrics, self.performance_metrics = frontend.find_all(root, widgets.Dropdown)
        self.bins = frontend.find(root, widgets.BoundedIntText)
        self.slider = frontend.find(root, widgets.FloatSlider)
        grid_output, chosen_output = frontend.find_all(root, widgets.Output)
        self.grid = frontend.area(grid_output)
        self.chosen = frontend.area(chosen_output)

    def set(self, control, value):
        self.frontend.set_value(getattr(self, control), value)


def open_tab(frontend, panel):
    return ThresholdingTab(frontend, panel.cutoff_panel())


def grid_request(performance="ACC", metric="AIR", favorable_class=1, bins=20):
    return ("cal_cut_off", {"performance_metric": performance, "fairness_metric": metric,
                            "favorable_class": favorable_class, "favorable_threshold_bins": bins})


def view_request(threshold=0.5):
    return ("choose_cut_off", {"favorable_threshold": threshold})


def requests(service):
    return [(call.name, call.kwargs) for call in service.calls if call.name in ("cal_cut_off", "choose_cut_off")]


def predictions(service):
    return service.df["Prediction"].astype(float)


# ---------------------------------------------------------------------------
# Layout


def test_tab_reads_as_the_metric_row_and_the_slider_above_the_two_areas(frontend):
    panel, service = single_model_panel()
    tab = open_tab(frontend, panel)

    assert layout_of(tab.root) == {"width": "100%"} and css_classes(tab.root) == ["fix-img"]
    controls, grid_output, chosen_box = tab.root.children
    assert grid_output is tab.grid.owner
    assert chosen_box.children == (tab.chosen.owner,) and layout_of(chosen_box) == {"width": "80%"}
    assert isinstance(controls, widgets.VBox) and layout_of(controls) == {"width": "100%"}
    metric_row, spacer, thres_wid = controls.children
    assert "vx-spacer" in css_classes(spacer) and spacer.layout.width == "10px"

    assert isinstance(metric_row, widgets.HBox) and layout_of(metric_row) == {"height": "auto"}
    items = metric_row.children
    assert [layout_of(c)["width"] for c in items] == ["120px", "15%", "10px", "140px", "15%", "10px", "70px", "15%"]
    assert [items[i].children[0].value for i in (0, 3, 6)] == ["Fairness Metric:", "Performance Metric:",
                                                               "Grid Size:"]
    assert [items[i].children for i in (1, 4, 7)] == [(tab.metrics,), (tab.performance_metrics,), (tab.bins,)]

    assert isinstance(thres_wid, widgets.HBox) and layout_of(thres_wid) == {"width": "40%"}
    label_box, slider = thres_wid.children
    assert type(label_box) is widgets.Box and layout_of(label_box) == {"width": "120px"}
    assert [type(label_box.children[0]), label_box.children[0].value] == [widgets.HTML, "Threshold:"]
    assert slider is tab.slider

    for control in (tab.metrics, tab.performance_metrics, tab.bins):
        assert control.description == "" and not control.disabled
        assert control.style.description_width == "initial" and control.layout.width == "auto"
    assert list(tab.metrics.options) == CLASSIFIER_METRICS and tab.metrics.value == "AIR"
    assert list(tab.performance_metrics.options) == ["ACC", "F1"] and tab.performance_metrics.value == "ACC"
    assert (tab.bins.value, tab.bins.min, tab.bins.max) == (20, 0, 1000)
    # Unrounded bounds; the service's grid step once the grid is drawn.
    assert (tab.slider.min, tab.slider.max) == (predictions(service).min(), predictions(service).max())
    assert tab.slider.step == service.grid_step
    assert (tab.slider.continuous_update, tab.slider.orientation, tab.slider.readout,
            tab.slider.readout_format) == (False, "horizontal", True, ".2f")
    assert tab.slider.description == "" and not tab.slider.disabled and layout_of(tab.slider) == {"width": "100%"}


# ---------------------------------------------------------------------------
# What the build and each change ask the service for


def test_opening_draws_the_grid_then_the_view_of_the_favourable_threshold(frontend):
    panel, service = single_model_panel()
    tab = open_tab(frontend, panel)

    assert service.trace() == [
        ".estimator", ".fav_threshold", "get_df()", "get_df()",  # the build: options, slider value and bounds
        ".estimator", "get_reference()", ".fav_class", "cal_cut_off()", ".grid_step",  # the grid
        "choose_cut_off()"]  # the view
    assert requests(service) == [grid_request(), view_request(0.5)]
    assert tab.grid.markers() == ["cal_cut_off"] and tab.chosen.markers() == ["choose_cut_off"]
    # The grid the service returned, kept on the panel.
    assert list(panel.cutoff_output)[:2] == ["Threshold", "ACC"] and len(panel.cutoff_output) == 21
    assert tab.slider.value == 0.5 and tab.slider.step == service.grid_step != 0.01


@pytest.mark.parametrize("control, value, expected", [
    ("metrics", "Precision Ratio", [grid_request(metric="Precision"), view_request()]),
    ("metrics", "Recall Ratio", [grid_request(metric="Recall"), view_request()]),
    ("performance_metrics", "F1", [grid_request(performance="F1"), view_request()]),
    ("bins", 50, [grid_request(bins=50), view_request()]),
    ("bins", 1000, [grid_request(bins=1000), view_request()]),
    ("slider", 0.37, [view_request(0.37)]),
])
def test_a_grid_input_redraws_grid_then_view_and_the_slider_only_the_view(frontend, control, value, expected):
    panel, service = single_model_panel()
    tab = open_tab(frontend, panel)
    service.forget()

    tab.set(control, value)

    assert requests(service) == expected
    assert tab.chosen.markers() == ["choose_cut_off"]
    assert tab.grid.markers() == ["cal_cut_off"]


@pytest.mark.parametrize("fav_class", [0, 1])
def test_the_favourable_class_reaches_the_grid_unchanged(frontend, fav_class):
    panel, service = single_model_panel(fav_class=fav_class)
    open_tab(frontend, panel)
    assert requests(service)[0] == grid_request(favorable_class=fav_class)


def test_the_slider_takes_the_step_of_each_new_grid(frontend):
    panel, service = single_model_panel()
    tab = open_tab(frontend, panel)
    tab.set("bins", 50)
    assert tab.slider.step == service.grid_step == pytest.approx(
        (predictions(service).max() - predictions(service).min()) / 50)
    assert panel.cutoff_output.shape[0] == 51


# ---------------------------------------------------------------------------
# The slider's first value


@pytest.mark.parametrize("fav_threshold, start", [
    ("0.5", 0.5),
    (" 0.25 ", 0.25),
    ("3e-1", 0.3),
    (0.4, 0.4),
    ("-2", "min"),   # below every prediction: the nearer end
    ("7.5", "max"),  # above every prediction
])
def test_the_slider_starts_at_the_favourable_threshold_held_to_the_predictions(frontend, fav_threshold, start):
    panel, service = single_model_panel(fav_threshold=fav_threshold)
    tab = open_tab(frontend, panel)

    expected = {"min": tab.slider.min, "max": tab.slider.max}.get(start, start)
    assert tab.slider.value == pytest.approx(expected)
    assert requests(service)[-1] == view_request(pytest.approx(expected))


# ---------------------------------------------------------------------------
# Refusals: one notice in the grid area, no grid, no view


CLASSIFIER = {"pairs": [PAIR]}
REGRESSOR = {"pairs": [PAIR], "regression": True, "fav_class": "higher", "fav_threshold": "30"}


@pytest.mark.parametrize("settings, notice, reads_pairs", [
    (REGRESSOR, ("Not support for regression tasks", "info"), False),
    ({**REGRESSOR, "pairs": []}, ("Not support for regression tasks", "info"), False),
    ({**REGRESSOR, "fav_threshold": "high"}, ("Not support for regression tasks", "info"), False),
    ({**CLASSIFIER, "pairs": []}, ("No group selected", "info"), True),
    ({**CLASSIFIER, "pairs": [], "fav_threshold": "abc"}, ("No group selected", "info"), True),
    ({**CLASSIFIER, "fav_threshold": "abc"}, ("Threshold input should be numeric", "error"), True),
    ({**CLASSIFIER, "fav_threshold": ""}, ("Threshold input should be numeric", "error"), True),
    ({**CLASSIFIER, "fav_threshold": "0,5"}, ("Threshold input should be numeric", "error"), True),
    ({**CLASSIFIER, "fav_threshold": "nan"}, ("Threshold input should be numeric", "error"), True),
])
def test_a_refusal_shows_one_notice_and_asks_for_no_grid_and_no_view(frontend, settings, notice, reads_pairs):
    panel, service = panel_on_double(SINGLE, **settings)
    tab = open_tab(frontend, panel)
    tab.set("slider", tab.slider.min + (tab.slider.max - tab.slider.min) / 3)
    tab.set("bins", 30)

    assert [(n.text, n.signal_type) for n in tab.grid.notices()] == [notice]
    assert tab.grid.kinds() == ["notice"] and tab.chosen.is_empty()
    assert requests(service) == [] and ("get_reference()" in service.trace()) == reads_pairs
    assert ".fav_class" not in service.trace()
    assert not hasattr(panel, "cutoff_output") and tab.slider.step == 0.01


def test_a_regressor_still_gets_the_tab_with_smd_alone(frontend):
    panel, service = panel_on_double(SINGLE, **REGRESSOR)
    tab = open_tab(frontend, panel)
    assert list(tab.metrics.options) == ["SMD"] and tab.metrics.value == "SMD"
    assert (tab.slider.min, tab.slider.max) == (predictions(service).min(), predictions(service).max())


def test_a_threshold_that_is_no_number_starts_the_slider_at_the_smallest_prediction(frontend):
    panel, service = single_model_panel(fav_threshold="abc")
    tab = open_tab(frontend, panel)
    assert tab.slider.value == tab.slider.min == predictions(service).min()


def test_cutoff_output_appears_with_the_first_grid_and_stays_on_the_panel(frontend):
    panel, service = single_model_panel(pairs=[])
    tab = open_tab(frontend, panel)
    assert not hasattr(panel, "cutoff_output")

    # A pair defined later: the next grid input computes the grid, marks it on
    # the panel, and the view follows.
    service.pairs.append(dict(PAIR))
    service.forget()
    tab.set("bins", 10)
    assert requests(service) == [grid_request(bins=10), view_request()]
    assert len(panel.cutoff_output) == 11

    tab.set("bins", 5)
    assert len(panel.cutoff_output) == 6


@pytest.mark.parametrize("later", [
    {"pairs": []},                                 # the pairs deleted on "Setting"
    {"fav_threshold": "abc"},                      # a threshold that is no number
    {"regression": True, "fav_class": "higher"},   # another model, a regressor
])
def test_a_refusal_after_an_earlier_grid_shows_no_view_of_that_grid(frontend, later):
    panel, _ = single_model_panel()
    open_tab(frontend, panel)
    grid = panel.cutoff_output
    panel.fairness_api = service = panel_on_double(SINGLE, **{"pairs": [PAIR], **later})[1]

    tab = open_tab(frontend, panel)
    tab.set("slider", tab.slider.max)

    assert len(tab.grid.notices()) == 1 and tab.chosen.is_empty()
    assert requests(service) == [] and panel.cutoff_output is grid


def test_a_grid_size_of_0_reaches_the_service_which_answers_it_in_the_grid_area(frontend):
    panel, service = single_model_panel()
    tab = open_tab(frontend, panel)
    grid, step = panel.cutoff_output, tab.slider.step
    service.forget()

    tab.set("bins", 0)

    assert requests(service) == [grid_request(bins=0), view_request()]
    assert tab.grid.texts() == ["No threshold grid: the grid size must be at least 1, got 0.\n"]
    assert tab.grid.errors() == []
    # No new grid: the last one stays marked, the slider keeps its step.
    assert panel.cutoff_output is grid and tab.slider.step == step
    assert ".grid_step" not in service.trace()


@pytest.mark.parametrize("member, area", [("cal_cut_off", "grid"), ("choose_cut_off", "chosen")])
def test_a_service_error_shows_in_the_area_of_its_callback_and_the_tab_keeps_working(frontend, member, area):
    panel, service = single_model_panel(fail={member: ValueError("the service refuses")})
    tab = open_tab(frontend, panel)

    [error] = getattr(tab, area).errors()
    assert error.message == "the service refuses"
    service.failures.clear()
    tab.set("bins", 25)
    assert getattr(tab, area).errors() == [] and tab.chosen.markers() == ["choose_cut_off"]


@pytest.mark.parametrize("settings", [{}, {"pairs": []}, {"fav_threshold": "abc"}])
def test_working_the_tab_leaves_no_widget_behind(frontend, settings):
    panel, _ = single_model_panel(**settings)
    tab = open_tab(frontend, panel)

    def round_of_work():
        for control, value in [("slider", 0.3), ("bins", 10), ("bins", 0), ("metrics", "Recall Ratio"),
                               ("performance_metrics", "F1"), ("slider", 0.6), ("metrics", "AIR")]:
            tab.set(control, value)

    assert_repeating_leaves_nothing(frontend, tab.root, round_of_work, rounds=5)


def test_a_frame_without_predictions_cannot_build_the_tab():
    panel, _ = single_model_panel(df=sample_frame())
    with pytest.raises(KeyError):
        panel.cutoff_panel()


# ---------------------------------------------------------------------------
# On the real service, through the card


def test_real_grid_and_view_through_the_card(frontend):
    panel, card = card_on_the_real_service(frontend, pair=("gender", "M", "F"))
    tab = ThresholdingTab(frontend, choose_tab(frontend, card, "Thresholding"))
    assert tab.grid.kinds() == ["image"] and tab.grid.images()[0].data["image/png"]
    assert tab.chosen.kinds() == ["image", "table"] and "Threshold 0.500" in tab.chosen.table_items()[0].html
    assert tab.slider.step == panel.fairness_api.grid_step and len(panel.cutoff_output) == 21

    tab.set("slider", 0.3)
    assert tab.chosen.kinds() == ["image", "table"] and "Threshold 0.300" in tab.chosen.table_items()[0].html
    tab.set("bins", 0)
    assert tab.grid.texts() == ["No threshold grid: the grid size must be at least 1, got 0.\n"]
    assert tab.chosen.kinds() == ["image", "table"] and tab.chosen.errors() == []

    # The pair deleted: the tab says so, and no view of the earlier grid is asked for.
    panel.fairness_api.remove_pair(remove_id=0)
    choose_tab(frontend, card, "Setting")
    again = ThresholdingTab(frontend, choose_tab(frontend, card, "Thresholding"))
    assert [n.text for n in again.grid.notices()] == ["No group selected"] and again.chosen.is_empty()


# A model's probabilities by row: every one missing, infinite, or some of
# them beside finite ones.
@pytest.mark.parametrize("score, some_finite", [
    (lambda n: np.full(n, np.nan), False),
    (lambda n: np.full(n, np.inf), False),
    (lambda n: np.where(np.arange(n) % 2, np.nan, -np.inf), False),
    (lambda n: np.where(np.arange(n) % 3 == 0, np.nan, np.linspace(0.2, 0.8, n)), True),
    (lambda n: np.where(np.arange(n) % 3 == 0, np.inf, np.linspace(0.2, 0.8, n)), True),
], ids=["all missing", "all infinite", "missing and infinite", "some missing", "some infinite"])
def test_predictions_that_are_not_finite_leave_a_valid_slider_and_no_traceback(frontend, score, some_finite):
    frame = sample_frame(rows=200)
    frame["score"] = score(len(frame))
    panel, card = card_on_the_real_service(frontend, frame=frame, model=ScoreClassifier(), features=["score"],
                                           pair=("gender", "M", "F"))
    tab = ThresholdingTab(frontend, choose_tab(frontend, card, "Thresholding"))

    assert frontend.not_json_on_show(card) == []
    assert tab.slider.min <= tab.slider.value <= tab.slider.max
    if not some_finite:
        assert (tab.slider.min, tab.slider.max, tab.slider.value) == (0.0, 1.0, 0.5)
        assert [(n.text, n.signal_type) for n in tab.grid.notices()] == [
            ("No finite predictions to choose a threshold from", "info")]
        assert tab.grid.kinds() == ["notice"] and tab.chosen.is_empty()
    else:
        evaluated = panel.fairness_api.get_df()["Prediction"]
        finite = evaluated[np.isfinite(evaluated)]
        assert len(finite) < len(evaluated) and (tab.slider.min, tab.slider.max) == (finite.min(), finite.max())
        assert tab.grid.kinds() == ["image"] and tab.chosen.kinds() == ["image", "table"]

    tab.set("slider", tab.slider.max)
    tab.set("bins", 5)
    assert frontend.not_json_on_show(card) == []
    assert tab.grid.errors() == [] and tab.chosen.errors() == []
