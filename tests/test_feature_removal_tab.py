"""The "Feature Removal" tab: a fairness and a performance metric above the
service's evaluation of removing each feature, the checks before it, and what
`feature_select` and `feature_select_plot` receive."""

from functools import partial

import ipywidgets as widgets
import pytest
from sklearn.metrics import get_scorer

from harness import assert_repeating_leaves_nothing, css_classes, layout_of
from panels import CLASSIFIER_METRICS, PAIR, SINGLE, panel_on_double
from service_double import FEATURES, card_on_the_real_service, choose_tab

SCORING = {"Accuracy": "accuracy", "AUC": "roc_auc"}


def single_model_panel(scoring=SCORING, **settings):
    settings.setdefault("pairs", [PAIR])
    panel, service = panel_on_double(SINGLE, **settings)
    panel.scoring = scoring
    return panel, service


class FeatureRemovalTab:
    """The tab as the user sees it: two drop-downs above the results area."""

    def __init__(self, frontend, root):
        self.frontend = frontend
        self.root = root
        self.metrics, self.performance_metrics = frontend.find_all(root, widgets.Dropdown)
        self.results = frontend.area(frontend.find(root, widgets.Output))

    def set(self, control, value):
        self.frontend.set_value(getattr(self, control), value)


def open_tab(frontend, panel):
    return FeatureRemovalTab(frontend, panel.feature_select_panel())


def request(performance="Accuracy", metric="AIR", favorable_class=1, favorable_threshold=0.5):
    return {"performance_metric": performance, "fairness_metric": metric, "favorable_class": favorable_class,
            "favorable_threshold": favorable_threshold}


def requests(service):
    return [call.kwargs for call in service.calls_to("feature_select")]


def notices(area):
    return [(n.text, n.signal_type) for n in area.notices()]


# ---------------------------------------------------------------------------
# Layout


def test_tab_reads_as_the_metric_row_above_the_results(frontend):
    panel, _ = single_model_panel()
    tab = open_tab(frontend, panel)

    assert layout_of(tab.root) == {"width": "100%"} and css_classes(tab.root) == ["fix-img"]
    metric_row, results_box = tab.root.children
    assert results_box.children == (tab.results.owner,) and layout_of(results_box) == {"width": "80%"}
    assert isinstance(metric_row, widgets.HBox) and layout_of(metric_row) == {"height": "auto"}
    items = metric_row.children
    assert [layout_of(c)["width"] for c in items] == ["120px", "15%", "10px", "140px", "15%"]
    assert [items[0].children[0].value, items[3].children[0].value] == ["Fairness Metric:", "Performance Metric:"]
    assert [items[1].children, items[4].children] == [(tab.metrics,), (tab.performance_metrics,)]
    assert "vx-spacer" in css_classes(items[2])
    for control in (tab.metrics, tab.performance_metrics):
        assert control.description == "" and not control.disabled
        assert control.style.description_width == "initial" and control.layout.width == "auto"
    assert list(tab.metrics.options) == CLASSIFIER_METRICS and tab.metrics.value == "AIR"
    assert list(tab.performance_metrics.options) == list(SCORING) and tab.performance_metrics.value == "Accuracy"


# ---------------------------------------------------------------------------
# What the build and each change ask the service for


def test_opening_evaluates_and_draws_with_progress_text_cleared(frontend):
    panel, service = single_model_panel()
    tab = open_tab(frontend, panel)

    assert service.trace() == [".estimator", "get_reference()", ".fav_class", ".fav_threshold", "feature_select()",
                               "feature_select_plot()"]
    assert requests(service) == [request()]
    # The result goes on to the drawing unchanged, positionally.
    [plot] = service.calls_to("feature_select_plot")
    assert plot.kwargs == {} and len(plot.args) == 1 and list(plot.args[0]["value"].columns)[6] == "Accuracy"
    assert tab.results.markers() == ["feature_select_plot"] and tab.results.texts() == []
    # "Calculating..." came first and was cleared with what the evaluation showed.
    history = tab.results.history
    assert history[0].kind == "stream" and history[0].text.startswith("Calculating...")
    assert [item.obj.name for item in history if item.kind == "marker"] == ["feature_select", "feature_select_plot"]
    assert [item.kind for item in history][-2:] == ["marker", "marker"]


@pytest.mark.parametrize("control, value, expected", [
    ("metrics", "Precision Ratio", request(metric="Precision")),
    ("metrics", "Recall Ratio", request(metric="Recall")),
    ("performance_metrics", "AUC", request(performance="AUC")),
])
def test_each_change_evaluates_once_with_both_current_choices(frontend, control, value, expected):
    panel, service = single_model_panel()
    tab = open_tab(frontend, panel)
    service.forget()

    tab.set(control, value)

    assert requests(service) == [expected]
    assert tab.results.markers() == ["feature_select_plot"]


@pytest.mark.parametrize("fav_class, fav_threshold, sent_class, sent_threshold", [
    (1, "0.5", 1, 0.5),
    (0, " 0.25 ", 0, 0.25),
    ("higher", "30", 1, 30.0),
    ("lower", "1e3", 0, 1000.0),
])
def test_the_favourable_setting_reaches_the_service_converted(frontend, fav_class, fav_threshold, sent_class,
                                                              sent_threshold):
    panel, service = single_model_panel(fav_class=fav_class, fav_threshold=fav_threshold)
    open_tab(frontend, panel)
    [sent] = requests(service)
    assert (sent["favorable_class"], sent["favorable_threshold"]) == (sent_class, sent_threshold)
    assert type(sent["favorable_class"]) is int and type(sent["favorable_threshold"]) is float


def test_a_regressor_is_evaluated_with_smd(frontend):
    panel, service = single_model_panel(regression=True, fav_class="higher", fav_threshold="30",
                                        scoring={"MSE": "neg_mean_squared_error", "R2": "r2"})
    tab = open_tab(frontend, panel)
    assert list(tab.metrics.options) == ["SMD"]
    assert requests(service) == [request("MSE", "SMD", 1, 30.0)]
    assert tab.results.notices() == [] and tab.results.markers() == ["feature_select_plot"]


# ---------------------------------------------------------------------------
# Refusals and errors


@pytest.mark.parametrize("settings, notice, reads", [
    ({"pairs": []}, ("No group selected", "info"), ["get_reference()"]),
    ({"pairs": [], "fav_threshold": "abc"}, ("No group selected", "info"), ["get_reference()"]),
    ({"fav_threshold": "abc"}, ("Threshold input should be numeric", "error"),
     ["get_reference()", ".fav_class", ".fav_threshold"]),
    ({"fav_threshold": ""}, ("Threshold input should be numeric", "error"),
     ["get_reference()", ".fav_class", ".fav_threshold"]),
    ({"scoring": {}}, ("No performance metric to evaluate: the model's data set lists no scoring", "info"), []),
    ({"scoring": {}, "pairs": [], "fav_threshold": "abc"},
     ("No performance metric to evaluate: the model's data set lists no scoring", "info"), []),
])
def test_a_refusal_shows_one_notice_alone_and_evaluates_nothing(frontend, settings, notice, reads):
    panel, service = single_model_panel(**settings)
    tab = open_tab(frontend, panel)
    tab.set("metrics", "Recall Ratio")

    assert notices(tab.results) == [notice] and tab.results.kinds() == ["notice"]
    assert [item.kind for item in tab.results.history] == ["notice", "notice"]  # no "Calculating..."
    assert requests(service) == [] and service.trace() == [".estimator"] + reads * 2


def test_without_scoring_the_performance_drop_down_is_empty(frontend):
    panel, _ = single_model_panel(scoring={})
    tab = open_tab(frontend, panel)
    assert list(tab.performance_metrics.options) == [] and tab.performance_metrics.value is None


@pytest.mark.parametrize("member, shown", [
    ("feature_select", ["stream", "error"]),
    ("feature_select_plot", ["error"]),
])
def test_a_service_error_shows_its_traceback_and_the_tab_keeps_working(frontend, member, shown):
    panel, service = single_model_panel(fail={member: RuntimeError("cannot evaluate")})
    tab = open_tab(frontend, panel)

    assert tab.results.kinds() == shown and tab.results.errors()[0].message == "cannot evaluate"
    if member == "feature_select":
        assert tab.results.texts() == ["Calculating...\n"]
    service.failures.clear()
    tab.set("performance_metrics", "AUC")
    assert tab.results.markers() == ["feature_select_plot"]


@pytest.mark.parametrize("settings", [{}, {"pairs": []}, {"scoring": {}}])
def test_working_the_tab_leaves_no_widget_behind(frontend, settings):
    panel, _ = single_model_panel(**settings)
    tab = open_tab(frontend, panel)

    def round_of_work():
        for metric in ["Precision Ratio", "Recall Ratio", "AIR"]:
            tab.set("metrics", metric)

    assert_repeating_leaves_nothing(frontend, tab.root, round_of_work, rounds=5)


def test_a_run_that_fails_after_its_progress_text_closes_the_notice_it_replaced(frontend):
    panel, service = single_model_panel(fav_threshold="abc")
    tab = open_tab(frontend, panel)
    [notice] = tab.results.widgets()
    service.fav_threshold = "0.5"
    service.fail("feature_select", RuntimeError("cannot evaluate"))

    tab.set("metrics", "Recall Ratio")

    assert tab.results.kinds() == ["stream", "error"]
    assert notice.comm is None  # off screen since "Calculating..." replaced it, and closed


# ---------------------------------------------------------------------------
# On the real service, through the card


def test_real_evaluation_through_the_card_and_again_on_a_fresh_visit(frontend):
    panel, card = card_on_the_real_service(frontend, pair=("race", "a", "b"))
    tab = FeatureRemovalTab(frontend, choose_tab(frontend, card, "Feature Removal"))
    assert tab.results.kinds() == ["image", "table"] and tab.results.images()[0].data["image/png"]
    assert "Removed Feature" in tab.results.table_items()[0].html and "income" in tab.results.table_items()[0].html
    tab.set("metrics", "Precision Ratio")
    assert tab.results.kinds() == ["image", "table"] and "Precision" in tab.results.table_items()[0].html

    choose_tab(frontend, card, "Setting")
    again = FeatureRemovalTab(frontend, choose_tab(frontend, card, "Feature Removal"))
    assert again.metrics.value == "AIR" and again.results.kinds() == ["image", "table"]


@pytest.mark.parametrize("scorer", ["f1_weighted", "average_precision", "neg_brier_score", "matthews_corrcoef"])
def test_a_registered_scorer_as_the_first_key_is_evaluated_as_scikit_learn_scores_it(frontend, scorer):
    panel, card = card_on_the_real_service(frontend, pair=("race", "a", "b"),
                                           scoring={"Score": scorer, "Accuracy": "accuracy"})
    tab = FeatureRemovalTab(frontend, choose_tab(frontend, card, "Feature Removal"))
    assert tab.performance_metrics.value == "Score"
    assert tab.results.kinds() == ["image", "table"] and tab.results.errors() == []
    assert frontend.not_json_on_show(card) == []
    shown = tab.results.table_items()[0].frame
    evaluated = panel.fairness_api.get_df()
    scikit_learn = get_scorer(scorer)
    expected = scikit_learn._sign * scikit_learn(panel.registered_pipeline["credit"].estimator,
                                                 evaluated[FEATURES], evaluated["target"])
    assert float(shown["Score"].iloc[0]) == pytest.approx(expected, rel=1e-9)
