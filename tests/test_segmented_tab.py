"""The segmented analysis: "Segmented" on the single-model dashboard and
"Segment" on the comparison one. Metric, threshold, feature and bins, the bins
box that a categorical feature disables, and what the service's `marginal` is
asked to draw."""

from functools import partial

import ipywidgets as widgets
import pytest

from harness import css_classes, layout_of
from panels import CLASSIFIER_METRICS, COMPARISON, PAIR, SINGLE, panel_on_double

META_INFO = {name: {"type": "categorical" if name in ("gender", "race") else "numerical"}
             for name in ["gender", "race", "age", "income", "w_ref", "w_pro", "target", "Prediction"]}


single_model_panel = partial(panel_on_double, SINGLE, pairs=[PAIR], meta_info=META_INFO)
comparison_panel = partial(panel_on_double, COMPARISON, pairs=[PAIR], meta_info=META_INFO)


class SegmentTab:
    """The tab as the user sees it: its four controls and its chart area."""

    def __init__(self, frontend, root):
        self.frontend = frontend
        self.root = root
        self.metrics, self.feature = frontend.find_all(root, widgets.Dropdown)
        self.threshold = frontend.find(root, widgets.BoundedFloatText)
        self.bins = frontend.find(root, widgets.BoundedIntText)
        self.chart = frontend.area(frontend.find(root, widgets.Output))

    def set(self, control, value):
        self.frontend.set_value(getattr(self, control), value)


def open_tab(frontend, panel):
    return SegmentTab(frontend, panel.segment_panel())


def requests(service):
    return [call.kwargs for call in service.calls_to("marginal")]


def request(feature="gender", metric="AIR", metric_threshold=0.8, bins=5, favorable_class=1,
            favorable_threshold=0.5):
    return {"segmented_feature": feature, "favorable_class": favorable_class,
            "favorable_threshold": favorable_threshold, "metric_threshold": metric_threshold, "bins": bins,
            "metric": metric}


# ---------------------------------------------------------------------------
# Layout


def test_tab_reads_as_one_row_of_labelled_controls_above_the_chart(frontend):
    panel, _ = single_model_panel()
    tab = open_tab(frontend, panel)

    assert layout_of(tab.root) == {"width": "100%"} and css_classes(tab.root) == ["fix-img"]
    controls, chart_box = tab.root.children
    assert chart_box.children == (tab.chart.owner,) and layout_of(chart_box) == {"width": "80%"}
    assert layout_of(controls)["height"] == "auto"
    row = controls.children
    assert len(row) == 11
    assert all("vx-spacer" in css_classes(row[i]) and row[i].layout.width == "10px" for i in (2, 5, 8))
    columns = [row[i] for i in (0, 1, 3, 4, 6, 7, 9, 10)]
    assert [layout_of(c) for c in columns] == [{"width": w} for w in ["80px", "15%"] * 4]
    shown = [c.children[0] for c in columns]
    assert [w.value for w in shown[0::2]] == ["Metrics:", "Threshold:", "Feature:", "Bins:"]
    assert shown[1::2] == [tab.metrics, tab.threshold, tab.feature, tab.bins]
    for control in shown[1::2]:
        assert control.description == "" and control.style.description_width == "initial"
        assert control.layout.width == "auto"
    assert (tab.threshold.min, tab.threshold.max, tab.threshold.step) == (0, 1000, 0.01)
    assert (tab.bins.value, tab.bins.min, tab.bins.max) == (5, 0, 100)


# ---------------------------------------------------------------------------
# What each change of a control asks the service for


def test_opening_draws_once_for_the_first_metric_and_feature(frontend):
    panel, service = single_model_panel()
    tab = open_tab(frontend, panel)

    assert list(tab.metrics.options) == CLASSIFIER_METRICS and tab.metrics.value == "AIR"
    assert list(tab.feature.options) == panel.columns and tab.feature.value == "gender"
    assert tab.threshold.value == 0.8
    assert requests(service) == [request()]
    assert tab.chart.markers() == ["marginal"]


def test_metric_change_that_moves_the_threshold_draws_only_with_the_new_default(frontend):
    panel, service = single_model_panel()
    tab = open_tab(frontend, panel)
    tab.set("threshold", 0.9)
    service.forget()

    tab.set("metrics", "Precision Ratio")

    assert tab.threshold.value == 0.8
    assert requests(service) == [request(metric="Precision"), request(metric="Precision")]


@pytest.mark.parametrize("control, value, expected", [
    ("metrics", "Recall Ratio", request("age", metric="Recall")),
    ("threshold", 0.65, request("age", metric_threshold=0.65)),
    ("feature", "income", request("income")),
    ("bins", 0, request("age", bins=0)),
])
def test_change_that_leaves_the_box_draws_once(frontend, control, value, expected):
    panel, service = single_model_panel()
    tab = open_tab(frontend, panel)
    tab.set("feature", "age")
    service.forget()

    tab.set(control, value)

    assert requests(service) == [expected]


def test_bins_box_is_disabled_for_a_categorical_feature_and_still_passed_on(frontend):
    panel, service = single_model_panel()
    tab = open_tab(frontend, panel)
    assert tab.bins.disabled  # "gender" is categorical
    assert requests(service) == [request(bins=5)]

    tab.set("feature", "age")
    assert not tab.bins.disabled
    tab.set("bins", 12)
    tab.set("feature", "race")

    assert tab.bins.disabled
    assert requests(service)[-1] == request(feature="race", bins=12)
    # The switch reads the service's own description of the feature, before the draw.
    assert service.trace()[-5:] == [".meta_info", "get_reference()", ".fav_class", ".fav_threshold", "marginal()"]


def test_bins_box_stays_within_0_and_100(frontend):
    panel, service = single_model_panel()
    tab = open_tab(frontend, panel)
    tab.set("feature", "age")

    tab.set("bins", 250)

    assert tab.bins.value == 100
    assert requests(service)[-1]["bins"] == 100


def test_feature_the_service_does_not_describe_keeps_the_bins_box_and_still_draws(frontend):
    panel, service = single_model_panel(meta_info={"gender": {"type": "categorical"}, "age": {"type": "numerical"}})
    tab = open_tab(frontend, panel)
    tab.set("feature", "age")
    service.forget()

    tab.set("feature", "income")

    assert not tab.bins.disabled
    assert requests(service) == [request(feature="income")]
    assert tab.chart.kinds() == ["marker"]


def test_each_visit_starts_again_from_the_first_values(frontend):
    panel, service = single_model_panel()
    tab = open_tab(frontend, panel)
    for control, value in [("metrics", "Recall Ratio"), ("threshold", 0.3), ("feature", "age"), ("bins", 9)]:
        tab.set(control, value)

    again = open_tab(frontend, panel)

    assert (again.metrics.value, again.threshold.value, again.feature.value, again.bins.value) == (
        "AIR", 0.8, "gender", 5)
    assert again.bins.disabled
    assert requests(service)[-1] == request()


# ---------------------------------------------------------------------------
# The favourable-setting check


def test_without_a_group_pair_only_the_info_notice_shows_at_every_run(frontend):
    panel, service = single_model_panel(pairs=[], fav_threshold="0,5")
    tab = open_tab(frontend, panel)
    assert [(n.text, n.signal_type) for n in tab.chart.notices()] == [("No group selected", "info")]

    tab.set("feature", "age")

    assert tab.chart.kinds() == ["notice"] and tab.chart.notices()[0].text == "No group selected"
    assert requests(service) == [] and "fav_threshold" not in service.reads


def test_a_threshold_that_is_no_number_shows_the_error_notice(frontend):
    panel, service = single_model_panel(fav_threshold="half")
    tab = open_tab(frontend, panel)

    assert [(n.text, n.signal_type) for n in tab.chart.notices()] == [("Threshold input should be numeric", "error")]
    assert requests(service) == []


@pytest.mark.parametrize("fav_class, fav_threshold, sent_class, sent_threshold", [
    ("lower", " 1e1 ", 0, 10.0),
    ("higher", "2.5", 1, 2.5),
    (0, "0.3", 0, 0.3),
])
def test_the_favourable_setting_reaches_marginal_converted(frontend, fav_class, fav_threshold, sent_class,
                                                             sent_threshold):
    panel, service = single_model_panel(fav_class=fav_class, fav_threshold=fav_threshold)
    open_tab(frontend, panel)

    assert requests(service) == [request(favorable_class=sent_class, favorable_threshold=sent_threshold)]


def test_a_failing_service_shows_its_traceback_in_the_chart_area(frontend):
    panel, service = single_model_panel()
    service.fail("marginal", ValueError("cannot segment"))
    tab = open_tab(frontend, panel)

    [error] = tab.chart.errors()
    assert error.error_type is ValueError and "cannot segment" in error.text


def test_no_columns_cannot_build_the_tab(frontend):
    panel, _ = single_model_panel()
    panel.columns = []

    with pytest.raises(IndexError):
        panel.segment_panel()


# ---------------------------------------------------------------------------
# Regressors and the ziriv mode


def test_a_regressor_is_told_by_its_estimator_and_offers_smd_alone(frontend):
    panel, service = single_model_panel(regression=True, is_regressor=False, fav_class="lower")
    tab = open_tab(frontend, panel)

    assert list(tab.metrics.options) == ["SMD"] and tab.threshold.value == 30
    assert requests(service) == [request(metric="SMD", metric_threshold=30, favorable_class=0)]


def test_ziriv_mode_offers_air_alone_in_a_full_width_chart_box(frontend):
    panel, service = single_model_panel(use_ziriv=True, regression=True)
    tab = open_tab(frontend, panel)

    assert list(tab.metrics.options) == ["AIR"]
    assert layout_of(tab.root.children[1]) == {"width": "100%"}
    assert requests(service) == [request()]
    assert "estimator" not in service.reads and "metrics_list" not in service.reads


# ---------------------------------------------------------------------------
# The comparison "Segment" tab


def test_comparison_tab_asks_the_comparison_service(frontend):
    panel, service = comparison_panel()
    tab = open_tab(frontend, panel)

    assert list(tab.metrics.options) == CLASSIFIER_METRICS
    assert layout_of(tab.root.children[1]) == {"width": "80%"} and css_classes(tab.root) == ["fix-img"]
    assert tab.bins.disabled
    assert requests(service) == [request()]
    assert "estimator" not in service.reads


def test_comparison_of_regressors_offers_smd_with_its_fixed_default(frontend):
    panel, service = comparison_panel(is_regressor=True, fav_class="higher")
    tab = open_tab(frontend, panel)

    assert list(tab.metrics.options) == ["SMD"] and tab.threshold.value == 30
    assert requests(service) == [request(metric="SMD", metric_threshold=30)]


def test_comparison_keeps_a_typed_threshold_for_precision_and_recall(frontend):
    panel, service = comparison_panel()
    tab = open_tab(frontend, panel)
    tab.set("threshold", 0.9)
    service.forget()

    tab.set("metrics", "Precision Ratio")
    tab.set("metrics", "Recall Ratio")
    assert tab.threshold.value == 0.9
    assert requests(service) == [request(metric="Precision", metric_threshold=0.9),
                                 request(metric="Recall", metric_threshold=0.9)]
    service.forget()

    tab.set("metrics", "AIR")

    assert tab.threshold.value == 0.8
    assert requests(service) == [request(), request()]


@pytest.mark.parametrize("metric, threshold", [("AIR", 0.8), ("SMD", 30), ("RSMD", 30), ("Odds Ratio", 0.68),
                                               ("Precision Ratio", 0.5), ("Tail Ratio", 0.5)])
def test_comparison_fixed_defaults_ignore_the_default_table(frontend, metric, threshold):
    panel, service = comparison_panel()
    # Options come from `metric_dict`; its keys reach the fixed defaults, the
    # panel's `default_dict` is never read.
    panel.metric_dict = {"Start": "Start", metric: metric}
    panel.default_dict = {}
    tab = open_tab(frontend, panel)
    tab.set("threshold", 0.5)
    service.forget()

    tab.set("metrics", metric)

    assert tab.threshold.value == threshold
    assert requests(service)[-1]["metric_threshold"] == threshold
