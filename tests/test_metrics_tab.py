"""The "Metrics" tab of both dashboards: the metric and threshold controls,
the checks of the favourable setting with their notices, and what the service's
`performance` is asked to draw."""

from functools import partial

import ipywidgets as widgets
import pytest

from harness import css_classes, layout_of
from panels import CLASSIFIER_METRICS, COMPARISON, PAIR, SINGLE, panel_on_double
from service_double import ServiceDouble, card_on_the_real_service

import vexo.dashboard.fairness_panel as fairness_panel


single_model_panel = partial(panel_on_double, SINGLE, pairs=[PAIR])
comparison_panel = partial(panel_on_double, COMPARISON, pairs=[PAIR])


class MetricsTab:
    """The tab as the user sees it: its two controls and its chart area."""

    def __init__(self, frontend, root):
        self.frontend = frontend
        self.root = root
        self.metrics = frontend.find(root, widgets.Dropdown)
        self.threshold = frontend.find(root, widgets.BoundedFloatText)
        self.chart = frontend.area(frontend.find(root, widgets.Output))

    def choose(self, metric):
        self.frontend.set_value(self.metrics, metric)

    def type_threshold(self, value):
        self.frontend.set_value(self.threshold, value)


def open_tab(frontend, panel):
    return MetricsTab(frontend, panel.metric_panel())


def requests(service):
    return [call.kwargs for call in service.calls_to("performance")]


def request(metric="AIR", favorable_class=1, favorable_threshold=0.5, metric_threshold=0.8):
    return {"metric": metric, "favorable_class": favorable_class, "favorable_threshold": favorable_threshold,
            "metric_threshold": metric_threshold, "figsize": (6, 4.5)}


# ---------------------------------------------------------------------------
# Layout


def test_tab_reads_metric_then_threshold_above_the_chart(frontend):
    panel, _ = single_model_panel()
    tab = open_tab(frontend, panel)

    assert layout_of(tab.root) == {"width": "100%"} and css_classes(tab.root) == []
    controls, chart_box = tab.root.children
    assert chart_box.children == (tab.chart.owner,) and layout_of(chart_box) == {"width": "80%"}
    assert layout_of(controls)["height"] == "auto"
    label_1, metric_column, spacer, label_2, threshold_column = controls.children
    assert [(layout_of(c)["width"], c.children[0].value) for c in (label_1, label_2)] == [
        ("80px", "Metric:"), ("80px", "Threshold:")]
    assert metric_column.children == (tab.metrics,) and layout_of(metric_column) == {"width": "15%"}
    assert threshold_column.children == (tab.threshold,) and layout_of(threshold_column) == {"width": "15%"}
    assert "vx-spacer" in css_classes(spacer) and spacer.layout.width == "10px"
    for control in (tab.metrics, tab.threshold):
        assert control.description == "" and not control.disabled
        assert control.style.description_width == "initial" and control.layout.width == "auto"
    assert (tab.threshold.min, tab.threshold.max, tab.threshold.step) == (0, 1000, 0.01)


# ---------------------------------------------------------------------------
# What each change of a control asks the service for


def test_opening_draws_the_first_metric_with_its_default_threshold(frontend):
    panel, service = single_model_panel()
    tab = open_tab(frontend, panel)

    assert list(tab.metrics.options) == CLASSIFIER_METRICS and tab.metrics.value == "AIR"
    assert tab.threshold.value == 0.8
    assert requests(service) == [request()]
    assert tab.chart.markers() == ["performance"]
    # The check reads the pairs, then the class, then the threshold, then asks.
    assert service.trace() == [".estimator", "get_reference()", ".fav_class", ".fav_threshold", "performance()"]


def test_metric_change_that_moves_the_threshold_draws_only_with_the_new_default(frontend):
    panel, service = single_model_panel()
    tab = open_tab(frontend, panel)
    tab.type_threshold(0.9)
    assert requests(service)[-1] == request(metric_threshold=0.9)
    service.forget()

    tab.choose("Precision Ratio")

    # Setting the box redraws at once, already with the new metric; then the
    # metric change itself draws.
    assert tab.threshold.value == 0.8
    assert requests(service) == [request("Precision"), request("Precision")]
    assert tab.chart.markers() == ["performance"]


@pytest.mark.parametrize("change, expected", [
    (lambda tab: tab.choose("Recall Ratio"), [request("Recall")]),
    (lambda tab: tab.type_threshold(0.65), [request(metric_threshold=0.65)]),
])
def test_change_that_leaves_the_box_draws_once(frontend, change, expected):
    panel, service = single_model_panel()
    tab = open_tab(frontend, panel)
    service.forget()

    change(tab)

    assert requests(service) == expected


def test_each_visit_starts_again_from_the_first_metric(frontend):
    panel, service = single_model_panel()
    tab = open_tab(frontend, panel)
    tab.choose("Recall Ratio")
    tab.type_threshold(0.3)

    again = open_tab(frontend, panel)

    assert (again.metrics.value, again.threshold.value) == ("AIR", 0.8)
    assert requests(service)[-1] == request()


def test_service_is_looked_up_on_the_panel_at_every_run(frontend):
    panel, first = single_model_panel()
    tab = open_tab(frontend, panel)
    second = ServiceDouble.configured(pairs=[PAIR], fav_threshold="0.3")()
    panel.fairness_api = second

    tab.type_threshold(0.7)

    assert requests(first) == [request()]
    assert requests(second) == [request(favorable_threshold=0.3, metric_threshold=0.7)]


# ---------------------------------------------------------------------------
# The favourable-setting check


def test_without_a_group_pair_only_the_info_notice_shows(frontend):
    panel, service = single_model_panel(pairs=[], fav_threshold="not a number")
    tab = open_tab(frontend, panel)

    assert [(n.text, n.signal_type) for n in tab.chart.notices()] == [("No group selected", "info")]
    assert tab.chart.kinds() == ["notice"]
    # The favourable setting is not even read.
    assert service.trace() == [".estimator", "get_reference()"]

    tab.choose("Recall Ratio")
    assert [n.text for n in tab.chart.notices()] == ["No group selected"]
    assert requests(service) == []


@pytest.mark.parametrize("fav_threshold", ["", "   ", "0,5", "high", "0.5.1", None, "nan", "inf", "-Infinity"])
def test_a_threshold_that_is_no_number_shows_the_error_notice(frontend, fav_threshold):
    panel, service = single_model_panel(fav_threshold=fav_threshold)
    tab = open_tab(frontend, panel)

    assert [(n.text, n.signal_type) for n in tab.chart.notices()] == [("Threshold input should be numeric", "error")]
    assert tab.chart.kinds() == ["notice"]
    assert requests(service) == []


@pytest.mark.parametrize("fav_threshold, number", [
    ("0.5", 0.5), ("  0.5\t", 0.5), ("5e-1", 0.5), ("2.5E-1", 0.25), ("1", 1.0), (0.75, 0.75), (1, 1.0),
])
def test_the_threshold_is_sent_as_the_number_python_reads(frontend, fav_threshold, number):
    panel, service = single_model_panel(fav_threshold=fav_threshold)
    open_tab(frontend, panel)

    sent = requests(service)[0]["favorable_threshold"]
    assert type(sent) is float and sent == number


@pytest.mark.parametrize("fav_class, sent", [("lower", 0), ("higher", 1), (0, 0), (1, 1)])
def test_the_favourable_class_is_sent_as_0_or_1(frontend, fav_class, sent):
    panel, service = single_model_panel(fav_class=fav_class)
    open_tab(frontend, panel)

    value = requests(service)[0]["favorable_class"]
    assert value == sent and type(value) is int


def test_a_failing_service_shows_its_traceback_and_the_tab_stays_usable(frontend):
    panel, service = single_model_panel()
    service.fail("performance", RuntimeError("no chart today"))
    tab = open_tab(frontend, panel)

    [error] = tab.chart.errors()
    assert error.error_type is RuntimeError and "no chart today" in error.text

    service.failures.clear()
    tab.choose("Recall Ratio")
    assert tab.chart.kinds() == ["marker"]


# ---------------------------------------------------------------------------
# Regressors, the ziriv mode and the comparison dashboard


def test_a_regressor_is_told_by_its_estimator_and_offers_smd_alone(frontend):
    # The service's own flag says otherwise: the single-model tab asks scikit-learn.
    panel, service = single_model_panel(regression=True, is_regressor=False, fav_class="higher")
    tab = open_tab(frontend, panel)

    assert list(tab.metrics.options) == ["SMD"] and tab.threshold.value == 30
    assert requests(service) == [request("SMD", favorable_class=1, metric_threshold=30)]
    assert "is_regressor" not in service.reads


def test_ziriv_mode_offers_the_services_metric_list_without_reading_the_model(frontend):
    panel, service = single_model_panel(use_ziriv=True, metrics_list=["AIR", "Odds Ratio", "RSMD"])
    tab = open_tab(frontend, panel)
    assert list(tab.metrics.options) == ["AIR", "Odds Ratio", "RSMD"]
    service.forget()

    tab.choose("Odds Ratio")

    assert tab.threshold.value == 0.68
    assert requests(service)[-1] == request("Odds Ratio", metric_threshold=0.68)
    tab.choose("RSMD")
    assert requests(service)[-1] == request("RSMD", metric_threshold=30)
    assert "estimator" not in service.reads
    assert layout_of(tab.root.children[1]) == {"width": "80%"}


def test_ziriv_metric_without_a_default_keeps_the_box_and_still_draws(frontend):
    panel, service = single_model_panel(use_ziriv=True, metrics_list=["Gini Ratio", "AIR"])
    tab = open_tab(frontend, panel)

    assert tab.threshold.value == 0.8
    assert requests(service) == [request("Gini Ratio")]
    assert tab.chart.kinds() == ["marker"]


def test_ziriv_mode_with_an_empty_metric_list_cannot_build_the_tab(frontend):
    panel, _ = single_model_panel(use_ziriv=True, metrics_list=[])

    with pytest.raises(IndexError):
        panel.metric_panel()


@pytest.mark.parametrize("is_regressor, options, first", [
    (False, CLASSIFIER_METRICS, request()),
    (True, ["SMD"], request("SMD", metric_threshold=30)),
])
def test_comparison_tab_asks_the_comparison_service(frontend, is_regressor, options, first):
    panel, service = comparison_panel(is_regressor=is_regressor)
    tab = open_tab(frontend, panel)

    assert list(tab.metrics.options) == options
    assert requests(service) == [first]
    assert "estimator" not in service.reads
    assert layout_of(tab.root.children[1]) == {"width": "80%"}


def test_comparison_tab_sets_each_metrics_default_and_checks_the_setting(frontend):
    panel, service = comparison_panel()
    tab = open_tab(frontend, panel)
    tab.type_threshold(0.9)
    service.forget()

    tab.choose("Precision Ratio")
    assert tab.threshold.value == 0.8
    assert requests(service) == [request("Precision"), request("Precision")]

    service.pairs.clear()
    tab.choose("Recall Ratio")
    assert [n.text for n in tab.chart.notices()] == ["No group selected"]


def test_comparison_tab_needs_a_comparison(frontend):
    panel = fairness_panel.FairnessComparePanel(registered_pipeline={})

    with pytest.raises(AttributeError, match="compare_api"):
        panel.metric_panel()


# ---------------------------------------------------------------------------
# The main road on the real service


def test_main_road_draws_real_charts_on_metrics_and_segmented(frontend):
    panel, card = card_on_the_real_service(frontend)
    tab_bar = frontend.find(card, widgets.ToggleButtons)

    def open_from_tab_bar(name):
        frontend.set_value(tab_bar, name)
        return frontend.find(card, widgets.Box, css="inner-padding").children[0]

    # Before any pair is defined the tab says so.
    metrics = MetricsTab(frontend, open_from_tab_bar("Metrics"))
    assert [n.text for n in metrics.chart.notices()] == ["No group selected"]

    setting = open_from_tab_bar("Setting")
    frontend.set_value(frontend.find(setting, widgets.Dropdown, value="By Weights"), "gender")
    reference, _ = frontend.find_all(setting, widgets.Dropdown, where=lambda w: list(w.options) == ["F", "M"])
    frontend.set_value(reference, "M")
    frontend.click(frontend.find(setting, widgets.Button, description="ADD"))

    metrics = MetricsTab(frontend, open_from_tab_bar("Metrics"))
    metrics.choose("Recall Ratio")
    assert_real_chart(metrics.chart)

    segmented = open_from_tab_bar("Segmented")
    frontend.set_value(frontend.find(segmented, widgets.Dropdown, value="gender"), "age")
    assert_real_chart(frontend.area(frontend.find(segmented, widgets.Output)))


def assert_real_chart(area):
    assert area.errors() == [] and area.notices() == []
    [image] = area.images()
    assert image.data["image/png"]
