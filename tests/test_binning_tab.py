"""The "Binning" tab: its controls and layout, the bin settings that follow the
chosen feature and method, "APPLY", "New Config", "Clear All" and "EVALUATE",
with the calls the service receives and what each output area shows."""

import ipywidgets as widgets
import numpy as np
import pandas as pd
import pytest
from sklearn.metrics import get_scorer

from harness import assert_repeating_leaves_nothing, css_classes, layout_of
from panels import PAIR, panel_on_double
from score_models import ScoreClassifier
from service_double import (FEATURES, RecordingPipeline, ServiceDouble, card_on_the_real_service, choose_tab,
                            sample_frame)

import vexo.dashboard.fairness_panel as fairness_panel

SCORING = {"Accuracy": "accuracy", "AUC": "roc_auc"}


def binning_panel(feature_names=("age", "gender", "income"), feature_types=("numerical", "categorical", "numerical"),
                  scoring=SCORING, **settings):
    """A FairnessPanel on a recording service, with the data-set facts the tab reads."""
    settings.setdefault("pairs", [PAIR])
    panel, service = panel_on_double(**settings)
    panel.scoring = dict(scoring)
    panel.feature_names = list(feature_names)
    panel.feature_types = list(feature_types)
    return panel, service


def result_with_metric(performance_metric):
    """An evaluation result as the service keeps it: a "value" table whose
    seventh column is named after the performance metric."""
    columns = ["Config", "Binning", "Pair", "Fairness Metric", "Value", "Passes", performance_metric]
    return {"value": pd.DataFrame(columns=columns)}


class BinningTab:
    """The tab as the user sees it."""

    def __init__(self, frontend, panel, root=None):
        self.frontend = frontend
        self.panel = panel
        self.root = root if root is not None else panel.feature_rebinning_panel()
        self.metric_row, self.summary_all = self.root.children
        (self.table_out, _, self.change_box, self.cap_out_widget, _, self.second_row,
         self.results_box) = self.summary_all.children
        self.metrics = self.metric_row.children[1].children[0]
        self.performance_metrics = self.metric_row.children[4].children[0]
        feature_col, method_col, settings_col, apply_col, _ = self.change_box.children
        self.rebin_feature = feature_col.children[0]
        self.rebin_type = method_col.children[0].children[1]
        self.bin_set_wid = settings_col.children[0]
        self.apply = apply_col.children[0].children[0]
        self.evaluate, self.new_config, self.clear_all = (c.children[0] for c in self.second_row.children[:3])

    def area(self, out):
        return self.frontend.area(out)

    @property
    def table(self):
        return self.area(self.table_out)

    @property
    def cap_out(self):
        return self.area(self.cap_out_widget)

    @property
    def result_out(self):
        return self.area(self.results_box.children[0])

    @property
    def bin_settings(self):
        return self.area(self.bin_set_wid)

    @property
    def slider(self):
        return self.frontend.find(self.root, widgets.FloatRangeSlider) if self.bin_settings.widgets() else None

    @property
    def bin_size(self):
        return self.frontend.find(self.root, widgets.BoundedIntText)

    def choose(self, feature=None, method=None):
        if method is not None:
            self.frontend.set_value(self.rebin_type, method)
        if feature is not None:
            self.frontend.set_value(self.rebin_feature, feature)

    def click(self, button):
        self.frontend.click(button)


@pytest.fixture
def open_tab(frontend):
    def open_(panel):
        return BinningTab(frontend, panel)
    return open_


def bin_requests(service):
    return [call.kwargs for call in service.calls_to("set_feature_bin")]


# ---------------------------------------------------------------------------
# The tab as built


def test_tab_reads_metric_row_then_summary_area(open_tab):
    panel, service = binning_panel()
    tab = open_tab(panel)

    assert layout_of(tab.root) == {"width": "100%"} and css_classes(tab.root) == ["fix-img"]
    assert layout_of(tab.metric_row) == {"height": "auto"}
    label_1, metrics_col, spacer, label_2, performance_col = tab.metric_row.children
    assert [(layout_of(c), c.children[0].value) for c in (label_1, label_2)] == [
        ({"width": "120px"}, "Fairness Metric:"), ({"width": "140px"}, "Performance Metric:")]
    assert layout_of(metrics_col) == layout_of(performance_col) == {"width": "15%"}
    assert layout_of(spacer)["width"] == "10px"
    for dropdown in (tab.metrics, tab.performance_metrics):
        assert layout_of(dropdown) == {"width": "auto"} and dropdown.style.description_width == "initial"
    assert list(tab.metrics.options) == ["AIR", "Precision Ratio", "Recall Ratio"] and tab.metrics.value == "AIR"
    assert list(tab.performance_metrics.options) == ["Accuracy", "AUC"] and tab.performance_metrics.value == "Accuracy"

    table, gap, _, cap_out, divider, _, results_box = tab.summary_all.children
    assert table is panel.table and layout_of(tab.summary_all) == {}
    assert layout_of(gap)["height"] == "5px" and "vx-divider" in css_classes(divider)
    assert layout_of(results_box) == {"width": "80%"} and isinstance(results_box.children[0], widgets.Output)
    assert isinstance(cap_out, widgets.Output) and tab.cap_out.is_empty() and tab.result_out.is_empty()


def test_configuration_rows_keep_their_columns_with_invisible_place_holders(open_tab):
    panel, _ = binning_panel()
    tab = open_tab(panel)

    for row in (tab.change_box, tab.second_row):
        assert layout_of(row) == {"justify_content": "space-between"}
        assert [layout_of(c).get("width") for c in row.children] == ["20%", "20%", "20%", "20%", "10%"]
        assert all(len(c.children) == 1 for c in row.children)
    assert layout_of(tab.change_box.children[2]) == {"width": "20%", "align_content": "center"}

    place_holders = [tab.change_box.children[4].children[0]] + [c.children[0] for c in tab.second_row.children[3:]]
    assert len({id(p) for p in place_holders}) == 3  # a widget has one parent
    for place_holder in place_holders:
        assert isinstance(place_holder, widgets.Dropdown) and list(place_holder.options) == []
        assert layout_of(place_holder) == {"width": "auto", "visibility": "hidden"}

    apply_box = tab.change_box.children[3].children[0]
    assert layout_of(apply_box) == {"width": "auto"} and layout_of(apply_box.children[1])["width"] == "5px"
    buttons = [tab.apply, tab.evaluate, tab.new_config, tab.clear_all]
    assert [b.description for b in buttons] == ["APPLY", "EVALUATE", "New Config", "Clear All"]
    for button in buttons:
        assert button.button_style == "danger" and css_classes(button) == ["pbtn"]
    assert layout_of(tab.apply) == {} and all(layout_of(b) == {"width": "auto"} for b in buttons[1:])


def test_settings_controls_start_from_their_defaults(open_tab):
    panel, _ = binning_panel()
    tab = open_tab(panel)

    assert tab.rebin_feature.value == "Select Attribute" and layout_of(tab.rebin_feature) == {"width": "auto"}
    assert list(tab.rebin_type.options) == ["Quantile", "Customize"] and tab.rebin_type.value == "Quantile"
    method_row = tab.change_box.children[1].children[0]
    assert method_row.children[0].value == "Method: " and layout_of(method_row) == {"width": "100%"}
    assert layout_of(tab.rebin_type) == {"width": "100%"}

    # Before any choice the bin-settings area shows the bin count.
    [bin_size_wid] = tab.bin_settings.widgets()
    assert bin_size_wid.children[0].value == "n_bins: "
    assert layout_of(bin_size_wid) == {"width": "100%", "margin": "-2px 0px 0px 0px"}
    assert (tab.bin_size.value, tab.bin_size.min, tab.bin_size.max, tab.bin_size.step) == (5, 1, 30, 1)


@pytest.mark.parametrize("names, types, offered", [
    (["age", "gender", "income"], ["numerical", "categorical", "numerical"], ["age", "income"]),
    (["gender"], ["categorical"], []),
    (["age", "income", "debt"], ["Numerical", "numeric", "numerical"], ["debt"]),
    (["age", "age"], ["numerical", "numerical"], ["age", "age"]),
    # A feature without a type entry is not offered (no IndexError).
    (["age", "income"], ["numerical"], ["age"]),
])
def test_feature_drop_down_offers_the_numerical_features(open_tab, names, types, offered):
    panel, _ = binning_panel(feature_names=names, feature_types=types)
    assert list(open_tab(panel).rebin_feature.options) == ["Select Attribute"] + offered


def test_regressor_offers_smd_and_scoring_keys_in_order(open_tab):
    panel, _ = binning_panel(regression=True, scoring={"MSE": 1, "R2": 2, "MAE": 3})
    tab = open_tab(panel)
    assert list(tab.metrics.options) == ["SMD"]
    assert list(tab.performance_metrics.options) == ["MSE", "R2", "MAE"]


def test_each_build_draws_the_summary_into_a_new_table_area(open_tab, frontend):
    configs = pd.DataFrame({"Config": ["Config 1"], "Feature": ["age"], "Method": ["quantile"],
                            "Setting": ["4 quantile bins"]})
    panel, service = binning_panel(results={"get_binning_table": configs})
    first = open_tab(panel)
    assert service.trace() == [".estimator", "get_binning_table()"]
    [shown] = first.table.widgets()
    assert "4 quantile bins" in shown.value and frontend.cell.is_empty()

    second = open_tab(panel)
    assert panel.table is second.table_out and second.table_out is not first.table_out
    assert service.trace().count("get_binning_table()") == 2 and len(second.table.widgets()) == 1


def test_a_failing_summary_shows_in_its_place_and_the_tab_still_builds(open_tab):
    panel, service = binning_panel(fail={"get_binning_table": RuntimeError("no table")})
    tab = open_tab(panel)
    assert [e.message for e in tab.table.errors()] == ["no table"]
    assert tab.bin_settings.widgets() and tab.apply.description == "APPLY"


# ---------------------------------------------------------------------------
# Bin settings


def test_bin_settings_follow_the_method_and_the_feature(open_tab):
    panel, service = binning_panel(results={"get_binning_bound": (0, 50)})
    tab = open_tab(panel)

    tab.choose(method="Customize")
    # A plain text handed to display, not a notice.
    assert tab.bin_settings.kinds() == ["text"] and tab.bin_settings.texts() == ["'Please choose attribute first'"]
    assert service.calls_to("get_binning_bound") == []

    tab.choose(feature="income")
    slider = tab.slider
    assert (slider.min, slider.max, slider.value, slider.step) == (0, 50, (0, 50), 0.5)
    assert (slider.readout, slider.readout_format, layout_of(slider)) == (True, ".2f", {"width": "auto"})
    assert service.calls_to("get_binning_bound")[-1].args == ("income",)

    slider.value = (10, 20)
    tab.choose(method="Quantile")
    assert tab.bin_settings.widgets()[0].children[1] is tab.bin_size
    assert slider.value == (10, 20)  # left as it was


@pytest.mark.parametrize("bounds", [
    [(150, 900)],             # above the initial maximum of 100
    [(0, 50), (150, 900)],    # wholly above the feature fitted before
    [(150, 900), (0, 50)],    # and back below
])
def test_slider_is_fitted_to_any_feature_whatever_it_held_before(open_tab, bounds):
    panel, service = binning_panel()
    tab = open_tab(panel)
    tab.choose(method="Customize")
    for low, high in bounds:
        service.results["get_binning_bound"] = (low, high)
        tab.choose(feature="age" if tab.rebin_feature.value != "age" else "income")
        slider = tab.slider
        assert (slider.min, slider.max, slider.value) == (low, high, (low, high))
        assert slider.step == pytest.approx((high - low) / 100)
    assert tab.bin_settings.errors() == []


def test_a_feature_with_one_value_gets_a_notice_instead_of_a_slider_of_step_zero(open_tab):
    panel, service = binning_panel(results={"get_binning_bound": (3.0, 3.0)})
    tab = open_tab(panel)
    tab.choose(method="Customize", feature="age")

    assert [(n.text, n.signal_type) for n in tab.bin_settings.notices()] == [
        ("All values of age are 3.0: there is no range to choose.", "info")]
    tab.click(tab.apply)
    assert bin_requests(service)[-1]["binning_range"] == (3.0, 3.0)

    service.results["get_binning_bound"] = (0, 50)
    tab.choose(feature="income")
    assert (tab.slider.value, tab.slider.step) == ((0, 50), 0.5)


@pytest.mark.parametrize("bounds, error", [
    (RuntimeError("no bounds"), RuntimeError),
    ((1, 2, 3), ValueError),
])
def test_bounds_that_cannot_be_read_show_in_the_bin_settings(open_tab, bounds, error):
    panel, service = binning_panel(results={"get_binning_bound": (0, 50)})
    tab = open_tab(panel)
    tab.choose(method="Customize", feature="age")
    if isinstance(bounds, Exception):
        service.fail("get_binning_bound", bounds)
    else:
        service.results["get_binning_bound"] = bounds
    slider = tab.slider
    tab.choose(feature="income")
    assert [e.error_type for e in tab.bin_settings.errors()] == [error]
    assert (slider.min, slider.max) == (0, 50)


@pytest.mark.parametrize("odd, slider_bounds, notice", [
    # The span overflows: the step is still a number the browser can read.
    ([-1.7e308, 1.7e308], (-1.7e308, 1.7e308), None),
    ([np.nan], None, "odd has no finite values: there is no range to choose."),
    ([np.inf, np.nan, -np.inf], None, "odd has no finite values: there is no range to choose."),
], ids=["near-largest-float", "missing", "infinite-and-missing"])
def test_customize_over_a_feature_of_extreme_or_no_finite_values_stays_readable(frontend, odd, slider_bounds, notice):
    frame = sample_frame(rows=200).assign(score=np.linspace(0.1, 0.9, 200), odd=np.resize(odd, 200))
    panel, card = card_on_the_real_service(frontend, frame=frame, model=ScoreClassifier(), features=["score", "odd"],
                                           pair=("gender", "M", "F"))
    tab = BinningTab(frontend, panel, choose_tab(frontend, card, "Binning"))
    tab.choose(method="Customize", feature="odd")
    assert tab.bin_settings.errors() == []
    if slider_bounds:
        assert (tab.slider.min, tab.slider.max) == slider_bounds
        assert tab.slider.step == pytest.approx(1.7e308 / 50)
    else:
        assert frontend.find_all(tab.root, widgets.FloatRangeSlider) == []
        assert [(n.text, n.signal_type) for n in tab.bin_settings.notices()] == [(notice, "info")]
    assert frontend.not_json_on_show(card) == []


# ---------------------------------------------------------------------------
# APPLY


def test_apply_without_a_feature_asks_for_one(open_tab):
    panel, service = binning_panel()
    tab = open_tab(panel)
    table_before = list(tab.table.items)
    service.forget()

    tab.click(tab.apply)
    tab.click(tab.apply)
    assert [(n.text, n.signal_type) for n in tab.cap_out.notices()] == [("Please select attribute first", "error")]
    assert service.trace() == [] and tab.table.items == table_before


def test_apply_records_the_binning_then_redraws_the_summary_then_confirms(open_tab, frontend):
    panel, service = binning_panel()
    tab = open_tab(panel)
    seen_in_cap_out = []  # the notices in `cap_out` at each fetch of the summary
    get_binning_table = service.get_binning_table

    def watched_get_binning_table():
        seen_in_cap_out.append([n.text for n in tab.cap_out.notices()])
        return get_binning_table()

    object.__setattr__(service, "get_binning_table", watched_get_binning_table)
    tab.choose(feature="age")
    service.forget()
    clears = tab.table.clear_count

    tab.click(tab.apply)
    assert service.trace() == ["set_feature_bin()", "get_binning_table()"]
    [request] = bin_requests(service)
    # Under "Quantile" the slider's range is sent all the same.
    assert list(request.items()) == [("binning_feature", "age"), ("binning_method", "quantile"),
                                     ("binning_range", (25.0, 75.0)), ("binning_num", 5)]
    assert tab.table.clear_count > clears and len(tab.table.widgets()) == 1
    assert [(n.text, n.signal_type) for n in tab.cap_out.notices()] == [("Binning Applied", "info")]

    tab.click(tab.apply)
    assert seen_in_cap_out == [[], ["Binning Applied"]]  # the summary comes before the notice
    assert [n.text for n in tab.cap_out.notices()] == ["Binning Applied"]


def test_apply_under_customize_sends_the_narrowed_range_and_the_bin_count(open_tab, frontend):
    panel, service = binning_panel(results={"get_binning_bound": (0, 50)})
    tab = open_tab(panel)
    frontend.set_value(tab.bin_size, 7)
    tab.choose(method="Customize", feature="income")
    frontend.set_value(tab.slider, (10.0, 20.5))

    tab.click(tab.apply)
    assert bin_requests(service) == [{"binning_feature": "income", "binning_method": "customize",
                                      "binning_range": (10.0, 20.5), "binning_num": 7}]


@pytest.mark.parametrize("error, shown", [
    (ValueError("binning_num must be between 1 and 1000, got 40"), "notice"),
    (TypeError("binning_num must be an integer, not 'a'"), "notice"),
    (RuntimeError("service gone"), "error"),
])
def test_a_refused_apply_says_why_in_the_notice_area(open_tab, frontend, error, shown):
    panel, service = binning_panel()
    tab = open_tab(panel)
    tab.choose(feature="age")
    tab.click(tab.apply)
    service.fail("set_feature_bin", error)
    table_before = list(tab.table.items)

    tab.click(tab.apply)
    assert tab.cap_out.kinds() == [shown]
    if shown == "notice":
        assert [(n.text, n.signal_type) for n in tab.cap_out.notices()] == [(str(error), "error")]
    else:
        assert [e.message for e in tab.cap_out.errors()] == ["service gone"]
    assert tab.table.items == table_before and service.calls[-1].name == "set_feature_bin"


def test_a_failing_summary_after_apply_still_confirms(open_tab):
    panel, service = binning_panel()
    tab = open_tab(panel)
    tab.choose(feature="age")
    service.fail("get_binning_table", RuntimeError("no table"))

    tab.click(tab.apply)
    assert [e.message for e in tab.table.errors()] == ["no table"]
    assert [n.text for n in tab.cap_out.notices()] == ["Binning Applied"]


# ---------------------------------------------------------------------------
# New Config and Clear All


def test_new_config_asks_the_service_each_time_and_redraws_the_summary(open_tab):
    panel, service = binning_panel()
    tab = open_tab(panel)
    tab.click(tab.apply)  # leaves "Please select attribute first"
    service.forget()

    for _ in range(3):
        tab.click(tab.new_config)
    assert service.trace() == ["add_new_config()", "get_binning_table()"] * 3
    assert [n.text for n in tab.cap_out.notices()] == ["Please select attribute first"]


def applied_and_evaluated(open_tab):
    """(tab, service) after "APPLY" of "age" and one "EVALUATE", the events forgotten."""
    panel, service = binning_panel()
    tab = open_tab(panel)
    tab.choose(feature="age")
    tab.click(tab.apply)
    tab.click(tab.evaluate)
    assert tab.result_out.markers() == ["feature_rebinning_plot"]
    service.forget()
    return tab, service


def test_clear_all_empties_the_state_redraws_the_summary_and_removes_the_figure(open_tab):
    tab, service = applied_and_evaluated(open_tab)

    tab.click(tab.clear_all)
    assert service.trace() == ["binning_result=[]", "binning_list=[]", "binning_dict={}", "get_binning_table()"]
    assert tab.result_out.is_empty() and len(tab.table.widgets()) == 1
    assert [n.text for n in tab.cap_out.notices()] == ["Binning Applied"]


def test_clear_all_removes_the_figure_even_when_the_summary_fails(open_tab):
    panel, service = binning_panel()
    tab = open_tab(panel)
    tab.click(tab.evaluate)
    service.fail("get_binning_table", RuntimeError("no table"))

    tab.click(tab.clear_all)
    assert [e.message for e in tab.table.errors()] == ["no table"] and tab.result_out.is_empty()


@pytest.mark.parametrize("button, member", [("new_config", "add_new_config"), ("clear_all", "binning_result")])
def test_a_failing_handler_shows_its_error_in_the_notice_area(open_tab, frontend, button, member):
    panel, service = binning_panel()
    tab = open_tab(panel)
    tab.click(tab.apply)
    service.fail(member, RuntimeError("state broken"))

    tab.click(getattr(tab, button))
    assert tab.cap_out.kinds() == ["error"] and tab.cap_out.errors()[0].message == "state broken"


# ---------------------------------------------------------------------------
# EVALUATE


def test_evaluate_has_the_service_evaluate_then_draws_into_the_figure_area(open_tab):
    tab, service = applied_and_evaluated(open_tab)

    tab.click(tab.evaluate)
    assert service.trace() == ["get_reference()", ".binning_result", ".fav_class", ".fav_threshold",
                               "feature_rebinning()", "get_feature_rebinning_config()", "feature_rebinning_plot()"]
    _, rebinning, config, plot = service.calls
    assert list(rebinning.kwargs.items()) == [("performance_metric", "Accuracy"), ("fairness_metric", "AIR"),
                                              ("favorable_class", 1), ("favorable_threshold", 0.5)]
    assert list(config.kwargs.items()) == [("performance_metric", "Accuracy"), ("fairness_metric", "AIR")]
    [output] = plot.args  # what get_feature_rebinning_config gave, by position
    assert (output["performance_metric"], output["fairness_metric"]) == ("Accuracy", "AIR") and plot.kwargs == {}
    # The figure area was emptied: one figure, not two.
    assert tab.result_out.markers() == ["feature_rebinning_plot"]
    assert [n.text for n in tab.cap_out.notices()] == ["Binning Applied"]


@pytest.mark.parametrize("display_name, regression, fav_class, service_metric, favorable_class", [
    ("Recall Ratio", False, 1, "Recall", 1),
    ("Precision Ratio", False, 0, "Precision", 0),
    ("SMD", True, "lower", "SMD", 0),
    ("SMD", True, "higher", "SMD", 1),
])
def test_evaluate_maps_the_metric_and_the_favourable_class(open_tab, frontend, display_name, regression, fav_class,
                                                           service_metric, favorable_class):
    panel, service = binning_panel(regression=regression, fav_class=fav_class, fav_threshold=" 1e1 ")
    tab = open_tab(panel)
    frontend.set_value(tab.metrics, display_name)
    tab.click(tab.evaluate)
    [rebinning] = service.calls_to("feature_rebinning")
    assert rebinning.kwargs["fairness_metric"] == service_metric
    assert rebinning.kwargs["favorable_class"] == favorable_class and type(favorable_class) is int
    assert rebinning.kwargs["favorable_threshold"] == 10.0
    assert service.calls_to("get_feature_rebinning_config")[0].kwargs["fairness_metric"] == service_metric


@pytest.mark.parametrize("pairs, last_result, threshold, notice, trace", [
    ([], result_with_metric("AUC"), "abc", ("No group selected", "info"), ["get_reference()"]),
    ([PAIR], result_with_metric("AUC"), "abc", ("Cannot mix two different metrics", "error"),
     ["get_reference()", ".binning_result"]),
    ([PAIR], result_with_metric("Accuracy"), "0,5", ("Threshold input should be numeric", "error"),
     ["get_reference()", ".binning_result", ".fav_class", ".fav_threshold"]),
    ([PAIR], None, "", ("Threshold input should be numeric", "error"),
     ["get_reference()", ".binning_result", ".fav_class", ".fav_threshold"]),
])
def test_evaluate_refusals_come_in_order_and_keep_the_figure(open_tab, pairs, last_result, threshold, notice, trace):
    panel, service = binning_panel(pairs=pairs, fav_threshold=threshold,
                                   binning_result=[last_result] if last_result is not None else [])
    tab = open_tab(panel)
    tab.click(tab.apply)  # "Please select attribute first"
    tab.result_out.owner.append_display_data(widgets.HTML("earlier figure"))
    service.forget()

    tab.click(tab.evaluate)
    assert [(n.text, n.signal_type) for n in tab.cap_out.notices()] == [notice] and len(tab.cap_out.items) == 1
    assert service.trace() == trace
    assert [w.value for w in tab.result_out.widgets()] == ["earlier figure"]


def test_results_of_two_performance_metrics_are_not_mixed_until_clear_all(open_tab, frontend):
    panel, service = binning_panel()
    tab = open_tab(panel)
    tab.click(tab.evaluate)
    frontend.set_value(tab.metrics, "Recall Ratio")  # the fairness metric alone may change
    tab.click(tab.evaluate)
    assert tab.cap_out.is_empty() and len(service.calls_to("feature_rebinning")) == 2

    frontend.set_value(tab.performance_metrics, "AUC")
    tab.click(tab.evaluate)
    assert [n.text for n in tab.cap_out.notices()] == ["Cannot mix two different metrics"]
    assert len(service.calls_to("feature_rebinning")) == 2 and tab.result_out.markers() == ["feature_rebinning_plot"]

    tab.click(tab.clear_all)
    tab.click(tab.evaluate)
    assert service.calls_to("feature_rebinning")[-1].kwargs["performance_metric"] == "AUC"
    assert tab.result_out.markers() == ["feature_rebinning_plot"]


@pytest.mark.parametrize("member", ["feature_rebinning", "get_feature_rebinning_config", "get_reference"])
def test_a_failing_evaluation_shows_its_error_in_the_notice_area(open_tab, frontend, member):
    panel, service = binning_panel()
    tab = open_tab(panel)
    tab.click(tab.evaluate)
    service.fail(member, ValueError("cannot evaluate"))

    tab.click(tab.evaluate)
    assert [e.message for e in tab.cap_out.errors()] == ["cannot evaluate"] and len(tab.cap_out.items) == 1
    assert tab.result_out.markers() == ["feature_rebinning_plot"]


def test_working_the_tab_leaves_no_widget_behind(frontend, monkeypatch):
    monkeypatch.setattr(fairness_panel, "FairnessAPI", ServiceDouble.configured(pairs=[PAIR]))
    panel = fairness_panel.FairnessPanel(registered_pipeline={"A": RecordingPipeline()})
    card = panel.fairness_panel()
    frontend.set_value(card.children[0].children[0], "A")
    tab = BinningTab(frontend, panel, choose_tab(frontend, card, "Binning"))

    def round_of_work():
        tab.choose(feature="age")
        tab.click(tab.apply)
        tab.choose(method="Customize", feature="income")
        tab.click(tab.apply)
        tab.click(tab.new_config)
        tab.click(tab.evaluate)
        frontend.set_value(tab.performance_metrics, "AUC")
        tab.click(tab.evaluate)  # refused: another performance metric
        frontend.set_value(tab.performance_metrics, "Accuracy")
        tab.choose(feature="Select Attribute", method="Quantile")
        tab.click(tab.apply)  # refused: no feature
        tab.click(tab.clear_all)

    assert_repeating_leaves_nothing(frontend, card, round_of_work, rounds=5)


# ---------------------------------------------------------------------------
# On the real service


def test_two_configurations_evaluated_on_the_real_service(frontend):
    panel, card = card_on_the_real_service(frontend)
    panel.fairness_api.add_reference(column="gender", reference="M")
    panel.fairness_api.add_protected(column="gender", protected="F")
    tab = BinningTab(frontend, panel, choose_tab(frontend, card, "Binning"))
    assert list(tab.rebin_feature.options) == ["Select Attribute", "age", "income"]

    tab.choose(feature="age")
    frontend.set_value(tab.bin_size, 3)
    tab.click(tab.apply)
    tab.click(tab.new_config)
    tab.choose(method="Customize", feature="income")
    low, high = tab.slider.value
    frontend.set_value(tab.slider, (low, low + (high - low) / 2))
    tab.click(tab.apply)
    [summary] = tab.table.widgets()
    assert "3 quantile bins" in summary.value and "merged" in summary.value
    assert [n.text for n in tab.cap_out.notices()] == ["Binning Applied"]

    tab.click(tab.evaluate)
    assert tab.cap_out.kinds() == ["notice"] and tab.result_out.errors() == []
    [chart] = tab.result_out.images()
    png = chart.data["image/png"]
    assert len(png) > 10_000 and tab.result_out.tables()  # the chart and its table
    [result] = panel.fairness_api.binning_result
    assert list(result["value"]["Config"].unique())[1:] == ["Config 1", "Config 2"]

    tab.click(tab.clear_all)
    assert tab.result_out.is_empty() and panel.fairness_api.binning_result == []
    assert "Config 1" not in tab.table.widgets()[0].value


@pytest.mark.parametrize("scorer", ["f1_weighted", "average_precision"])
def test_a_registered_scorer_as_the_first_key_is_evaluated_as_scikit_learn_scores_it(frontend, scorer):
    panel, card = card_on_the_real_service(frontend, pair=("gender", "M", "F"),
                                           scoring={"Score": scorer, "Accuracy": "accuracy"})
    tab = BinningTab(frontend, panel, choose_tab(frontend, card, "Binning"))
    assert tab.performance_metrics.value == "Score"
    tab.choose(feature="age")
    tab.click(tab.apply)
    tab.click(tab.evaluate)
    assert tab.result_out.errors() == [] and tab.result_out.images()
    assert frontend.not_json_on_show(card) == []
    [result] = panel.fairness_api.binning_result
    evaluated = panel.fairness_api.get_df()
    scikit_learn = get_scorer(scorer)
    expected = scikit_learn._sign * scikit_learn(panel.registered_pipeline["credit"].estimator,
                                                 evaluated[FEATURES], evaluated["target"])
    assert result["value"]["Score"].iloc[0] == pytest.approx(expected, rel=1e-9)
