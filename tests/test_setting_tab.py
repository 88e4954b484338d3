"""The "Setting" tab of both dashboards: its controls and layout, the selector
row and range readouts, the pair submission with its notices, the favourable
setting and the deletion of group pairs."""

import warnings

import numpy as np
import pandas as pd
import ipywidgets as widgets
import pytest

from harness import Notice, css_classes, is_hidden, layout_of
from panels import COMPARISON, SINGLE, panel_on_double
from service_double import card_on_the_real_service, sample_frame

import vexo.dashboard.fairness_panel as fairness_panel

BOTH = pytest.mark.parametrize("dashboard", [SINGLE, COMPARISON])


class SettingTab:
    """The tab as the user sees it, its controls found by their place in the rows."""

    def __init__(self, frontend, panel, root=None):
        self.frontend = frontend
        self.panel = panel
        self.root = panel.pair_panel() if root is None else root
        title, _, add_row, _, fav_row, _, delete_row, self.air_output = self.root.children
        self.title = title
        self.add_row, self.fav_row, self.delete_row = add_row, fav_row, delete_row
        self.select_col = add_row.children[1].children[0]
        self.selector_area = add_row.children[3].children[0]
        self.add_button = add_row.children[5].children[0]
        self.fav_label, self.target_fav = fav_row.children[0].children[0], fav_row.children[1].children[0]
        self.threshold_label = fav_row.children[3].children[0]
        self.target_threshold = fav_row.children[4].children[0]
        self.remove_index = delete_row.children[1].children[0]
        self.delete_button = delete_row.children[3].children[0]

    # What the areas show.
    @property
    def table_area(self):
        return self.frontend.area(self.air_output)

    def selector_row(self):
        shown = self.frontend.area(self.selector_area).widgets()
        assert len(shown) == 1, self.frontend.area(self.selector_area).describe()
        return shown[0]

    def selectors(self):
        """The reference and protected selector of the row shown (the controls themselves)."""
        row = self.selector_row()
        return row.children[1].children[0], row.children[4].children[0]

    def readouts(self):
        """The texts of the two range readouts under the sliders."""
        row = self.selector_row()
        texts = []
        for column in (row.children[1], row.children[4]):
            shown = self.frontend.area(column.children[1]).widgets()
            assert len(shown) == 1
            texts.append(shown[0].value)
        return texts

    # What the user does.
    def choose_attribute(self, name):
        self.frontend.set_value(self.select_col, name)

    def add(self, reference, protected, name=None):
        ref, pro = self.selectors()
        if isinstance(ref, widgets.FloatRangeSlider):
            ref.value, pro.value = reference, protected
        else:
            self.frontend.set_value(ref, reference)
            self.frontend.set_value(pro, protected)
        self.frontend.click(self.add_button)

    def add_weighted(self, reference_column, protected_column, name=""):
        row = self.selector_row()
        name_box = row.children[0].children[0]
        ref, pro = row.children[3].children[0], row.children[6].children[0]
        self.frontend.set_value(ref, reference_column)
        self.frontend.set_value(pro, protected_column)
        self.frontend.type_text(name_box, name)
        self.frontend.click(self.add_button)

    def delete(self, index):
        if index is not None:
            self.frontend.set_value(self.remove_index, index)
        self.frontend.click(self.delete_button)


def group_rows(frame):
    return [tuple(row) for row in frame[["Attribute", "Reference", "Protected"]].itertuples(index=False)]


# ---------------------------------------------------------------------------
# Building the tab


@BOTH
def test_tab_stacks_its_rows_and_writes_the_default_favourable_setting(frontend, dashboard):
    panel, service = panel_on_double(dashboard)
    tab = SettingTab(frontend, panel)

    assert layout_of(tab.root) == {"width": "100%"} and css_classes(tab.root) == []
    assert tab.title.value == '<h4 style="margin-top: -5px; margin-bottom: -5px">Group Setting:</h4>'
    # The single-model tab puts a horizontal spacer between the add row and
    # the favourable row, the comparison tab a vertical one.
    gap = tab.root.children[3]
    assert (gap.layout.width, gap.layout.height) == (("5px", None) if dashboard == SINGLE else (None, "5px"))
    assert [layout_of(c)["width"] for c in tab.add_row.children if c.layout.width not in ("10px",)] == [
        "110px", "15%", "55%", "15%"]
    assert list(tab.select_col.options) == ["By Weights"] + panel.columns and tab.select_col.value == "By Weights"
    assert (tab.add_button.description, tab.add_button.button_style) == ("ADD", "danger")
    assert (tab.delete_button.description, tab.delete_button.button_style) == ("DEL", "danger")
    assert "pbtn" in css_classes(tab.add_button) and "pbtn" in css_classes(tab.delete_button)
    assert layout_of(tab.delete_row) == {"width": "45%"}
    assert all(type(c) is widgets.Box for c in (tab.delete_row.children[0], tab.delete_row.children[1]))

    assert list(tab.target_fav.options) == [0, 1] and tab.target_fav.value == 1
    assert tab.target_threshold.value == "0.5" and not is_hidden(tab.target_threshold)
    assert service.writes == [("fav_threshold", "0.5"), ("fav_class", 1)]
    # An empty group table is still shown, without its index; nothing to delete.
    assert tab.remove_index.options == () and tab.remove_index.value is None
    [table] = tab.table_area.table_items()
    assert table.index_hidden and table.frame.shape[0] == 0


@BOTH
def test_first_selector_row_is_the_weighted_one_without_reading_data(frontend, dashboard):
    panel, service = panel_on_double(dashboard)
    tab = SettingTab(frontend, panel)

    row = tab.selector_row()
    assert [c.layout.width for c in row.children] == ["120px", "10px", "70px", "20%", "10px", "70px", "20%"]
    assert [row.children[i].children[0].value for i in (2, 5)] == ["Reference:", "Protected:"]
    ref, pro = row.children[3].children[0], row.children[6].children[0]
    assert list(ref.options) == panel.columns and ref.value == panel.columns[0] == pro.value
    # Only the two class drop-downs of the build read the data.
    assert [c.name for c in service.calls].count("get_df") == 2


@pytest.mark.parametrize("dashboard, use_ziriv, hidden", [
    (SINGLE, False, True),
    (SINGLE, True, False),
    (COMPARISON, False, True),
])
def test_regressor_offers_lower_or_higher_and_may_hide_the_threshold(frontend, dashboard, use_ziriv, hidden):
    settings = {"regression": True}
    if dashboard == COMPARISON:
        settings["is_regressor"] = True
    panel, service = panel_on_double(dashboard, use_ziriv=use_ziriv, **settings)
    tab = SettingTab(frontend, panel)

    assert list(tab.target_fav.options) == ["lower", "higher"] and tab.target_fav.value == "higher"
    assert is_hidden(tab.target_threshold) is hidden and is_hidden(tab.threshold_label) is hidden
    if dashboard == SINGLE:
        median = np.round(np.median(service.df["target"].astype(float)), 6)
        assert tab.target_threshold.value == str(float(median))
    else:
        # The comparison never reads a median: two get_df calls, both for the classes.
        assert tab.target_threshold.value == "0.5"
        assert [c.name for c in service.calls].count("get_df") == 2
    assert service.writes == [("fav_threshold", tab.target_threshold.value), ("fav_class", "higher")]


@pytest.mark.parametrize("target, text", [([1.0, 3.0, 5.0], "3.0"), ([12.3456789] * 3, "12.345679")])
def test_regressor_threshold_is_the_rounded_target_median(frontend, target, text):
    df = pd.DataFrame({"age": [30.0, 40.0, 50.0], "target": target})
    panel, service = panel_on_double(SINGLE, df=df, regression=True)
    assert SettingTab(frontend, panel).target_threshold.value == text


def test_rebuilding_the_tab_keeps_pairs_and_resets_the_favourable_setting(frontend):
    panel, service = panel_on_double(SINGLE)
    tab = SettingTab(frontend, panel)
    tab.choose_attribute("gender")
    tab.add("M", "F")
    frontend.set_value(tab.target_fav, 0)
    frontend.type_text(tab.target_threshold, "0.7")
    assert service.values["fav_class"] == 0 and service.values["fav_threshold"] == "0.7"

    again = SettingTab(frontend, panel)

    assert service.values["fav_class"] == 1 and service.values["fav_threshold"] == "0.5"
    assert group_rows(again.table_area.tables()[0]) == [("gender", "M", "F")]
    assert list(again.remove_index.options) == [0]


def test_a_failing_group_table_ends_the_build(frontend):
    panel, service = panel_on_double(SINGLE)
    service.fail("get_group_df", RuntimeError("table unavailable"))
    with pytest.raises(RuntimeError, match="table unavailable"):
        panel.pair_panel()  # the delete choices read the table before the table area exists


def test_builder_errors_leave_the_method(frontend):
    panel = fairness_panel.FairnessComparePanel(registered_pipeline={})
    with pytest.raises(AttributeError, match="compare_api"):
        panel.pair_panel()
    with pytest.raises(TypeError):
        panel.pair_panel(1)


# ---------------------------------------------------------------------------
# The selector row


def graded_setting_tab(frontend, dashboard):
    """The Setting tab over data with a categorical attribute "grade" of the categories b, a, b, c, ..."""
    df = sample_frame()
    df["grade"] = (["b", "a", "b", "c"] * 10)
    panel, _ = panel_on_double(dashboard, df=df)
    return panel, SettingTab(frontend, panel)


@BOTH
def test_categorical_attribute_offers_its_sorted_categories(frontend, dashboard):
    _, tab = graded_setting_tab(frontend, dashboard)

    tab.choose_attribute("grade")

    ref, pro = tab.selectors()
    assert list(ref.options) == ["a", "b", "c"] == list(pro.options)
    row = tab.selector_row()
    assert [c.layout.width for c in row.children] == ["80px", "30%", "10px", "80px", "30%"]


@BOTH
def test_a_drop_down_tooltip_reads_the_chosen_text_unless_it_holds_a_hint(frontend, dashboard):
    # A drop-down may be too narrow for a long choice: its tooltip shows it whole.
    panel, tab = graded_setting_tab(frontend, dashboard)
    row = tab.selector_row()
    ref, pro = row.children[3].children[0], row.children[6].children[0]

    frontend.set_value(ref, panel.columns[2])
    assert (tab.select_col.tooltip, ref.tooltip, pro.tooltip) == ("By Weights", panel.columns[2], panel.columns[0])
    assert (tab.target_fav.tooltip, tab.remove_index.tooltip) == ("1", "Choose group index")

    tab.choose_attribute("grade")
    assert tab.select_col.tooltip == "grade"
    assert [selector.tooltip for selector in tab.selectors()] == ["Choose Reference group", "Choose Protected group"]


@pytest.mark.parametrize("values, bounds, step, readout", [
    ([2.0, 7.0, 12.0], (2.0, 12.0), 0.1, "2.0 - 12.0"),
    ([0.0, 50.0, 100.0], (0.0, 100.0), 1.0, "0.0 - 100.0"),
    ([0.0, 10.0, 250.0], (0.0, 250.0), 2.5, "0.00e+00 - 2.50e+02"),
    # Far above the slider's first bounds: written maximum first, then minimum.
    ([20000.0, 50000.0, 90000.0], (20000.0, 90000.0), 700.0, "2.00e+04 - 9.00e+04"),
    # A column of mixed numbers: a whole-number maximum above a fractional minimum.
    (pd.Series([2.5, 7, 12], dtype=object), (2.5, 12.0), 0.095, "2.5 - 12.0"),
    # Missing and infinite values fall in no range: the slider spans the finite ones.
    ([np.inf, 2.0, np.nan], (2.0, 2.0), 0.0, "2.0 - 2.0"),
    ([-np.inf, 2.0, 12.0], (2.0, 12.0), 0.1, "2.0 - 12.0"),
    (pd.array([2, None, 12], dtype="Int64"), (2.0, 12.0), 0.1, "2.0 - 12.0"),
    # A range wider than the largest float still gets its hundredth as the step.
    ([-1e308, 0.0, 1e308], (-1e308, 1e308), 2e306, "-1.00e+308 - 1.00e+308"),
    # Rounded to 2 places by way of x 100, a bound below -1.8e306 would read -inf.
    ([-1.5e308, 0.0, 50.0], (-1.5e308, 50.0), 1.5e306, "-1.5e+308 - 50.0"),
])
@BOTH
def test_numerical_attribute_sets_both_sliders_to_its_range(frontend, dashboard, values, bounds, step, readout):
    df = pd.DataFrame({"gender": ["F", "M", "F"], "amount": values, "target": [0, 1, 0]})
    panel, service = panel_on_double(dashboard, df=df)
    panel.meta_info["amount"] = {"type": "numerical"}  # whatever its dtype
    tab = SettingTab(frontend, panel)

    tab.choose_attribute("amount")

    for slider in tab.selectors():
        assert (slider.min, slider.max) == bounds and slider.value == bounds
        assert slider.step == pytest.approx(step)
    assert panel.max_ == bounds[1]
    assert tab.readouts() == [f'<p style="margin-top: -5px">{readout}</p>'] * 2


@pytest.mark.parametrize("values", [[np.nan] * 3, [np.inf, np.nan, -np.inf]], ids=["missing", "infinite"])
@BOTH
def test_a_numerical_attribute_without_finite_values_says_so_instead_of_sliders(frontend, dashboard, values):
    df = pd.DataFrame({"gender": ["F", "M", "F"], "amount": values, "target": [0, 1, 0]})
    panel, service = panel_on_double(dashboard, df=df)
    tab = SettingTab(frontend, panel)

    tab.choose_attribute("amount")

    assert tab.frontend.area(tab.selector_area).notices() == [Notice("No finite values to choose a range from", "info")]
    assert not hasattr(panel, "max_")


def test_readout_follows_the_slider_in_the_attributes_format(frontend):
    df = pd.DataFrame({"amount": [0.0, 250.0], "target": [0, 1]})
    panel, service = panel_on_double(SINGLE, df=df)
    tab = SettingTab(frontend, panel)
    tab.choose_attribute("amount")

    ref, _ = tab.selectors()
    ref.value = (2.5, 250.0)

    assert tab.readouts()[0] == '<p style="margin-top: -5px">2.50e+00 - 2.50e+02</p>'


def test_switching_attributes_keeps_max_and_slider_until_the_next_numerical_one(frontend):
    df = pd.DataFrame({"gender": ["F", "M"], "age": [20.0, 60.0], "income": [1.0, 5.0], "target": [0, 1]})
    panel, service = panel_on_double(SINGLE, df=df)
    tab = SettingTab(frontend, panel)
    tab.choose_attribute("age")
    tab.selectors()[0].value = (30.0, 40.0)

    tab.choose_attribute("gender")
    assert panel.max_ == 60.0
    tab.choose_attribute("By Weights")
    assert tab.selector_row().children[0].children[0].placeholder == "Category Name"
    tab.choose_attribute("age")

    assert tab.selectors()[0].value == (20.0, 60.0)


def test_selector_errors_show_in_the_selector_area(frontend):
    panel, service = panel_on_double(SINGLE)
    del panel.meta_info["age"]
    tab = SettingTab(frontend, panel)

    tab.choose_attribute("age")

    [error] = frontend.area(tab.selector_area).errors()
    assert error.error_type is KeyError


# ---------------------------------------------------------------------------
# Submitting a pair


weight_notice = "Weight column should be numeric and cannot be smaller than 0"
same_group_notice = "Protected group cannot be same as reference group"
overlap_notice = "There should not be overlap between the value range of two groups"
unique_reference_notice = "Only support unique reference group for single variable"


@pytest.mark.parametrize("attribute, reference, protected, notice, registered", [
    ("gender", "M", "F", None, [("gender", "M", "F")]),
    ("gender", "F", "F", same_group_notice, []),
    ("age", (20.0, 40.0), (20.0, 40.0), same_group_notice, []),
    ("age", (20.0, 40.0), (30.0, 60.0), overlap_notice, []),
    ("age", (30.0, 35.0), (20.0, 60.0), overlap_notice, []),
    ("age", (20.0, 40.0), (40.0, 60.0), None, [("age", "20.0<=age<40.0", "40.0<=age<60.0")]),
    ("age", (30.0, 30.0), (20.0, 60.0), None, [("age", "30.0<=age<30.0", "20.0<=age<60.0")]),
])
@BOTH
def test_pair_checks_and_registration(frontend, dashboard, attribute, reference, protected, notice, registered):
    df = pd.DataFrame({"gender": ["F", "M", "F", "M"], "age": [20.0, 30.0, 45.0, 60.0], "target": [0, 1, 0, 1]})
    panel, service = panel_on_double(dashboard, df=df)
    tab = SettingTab(frontend, panel)
    tab.choose_attribute(attribute)
    service.forget()

    tab.add(reference, protected)

    assert tab.table_area.notices() == ([] if notice is None else [Notice(notice, "info")])
    assert tab.table_area.kinds() == (["notice"] if notice else []) + ["table"]
    assert group_rows(service.get_group_df()) == registered
    assert list(tab.remove_index.options) == list(range(len(registered)))
    if registered:
        assert service.calls_to("add_reference")[0].kwargs == {"column": attribute, "reference": reference}
        assert service.calls_to("add_protected")[0].kwargs == {"column": attribute, "protected": protected}
    else:
        assert not service.calls_to("add_reference")


@pytest.mark.parametrize("reference, label", [
    ((20.5, 60.0), "20.5<=age<60.0"),
    ((0.0, 150.0), "0.0<=age<1.50e+02"),
    ((-150.0, 100.0), "-150.0<=age<100.0"),
    ((-1.5e308, 100.0), "-1.5e+308<=age<100.0"),  # as the service labels it
])
def test_another_reference_group_warns_but_registers(frontend, reference, label):
    df = pd.DataFrame({"age": [min(-200.0, reference[0]), 0.0, 300.0], "target": [0, 1, 0]})
    panel, service = panel_on_double(SINGLE, df=df, reference_dict={"age": "something else"},
                                pairs=[{"Attribute": "age", "Type": "numerical", "Reference": "x", "Protected": "y"}])
    tab = SettingTab(frontend, panel)
    tab.choose_attribute("age")

    tab.add(reference, (200.0, 300.0))

    assert tab.table_area.notices() == [Notice(unique_reference_notice, "info")]
    assert service.calls_to("add_protected")  # registered all the same
    # The same label gives no warning.
    object.__setattr__(service, "fixed_reference_dict", {"age": label})
    tab.add(reference, (200.0, 300.0))
    assert tab.table_area.notices() == []


@pytest.mark.parametrize("w_ref, w_pro, notice", [
    ([0.0, 0.5, 1.0], [0.2, 0.3, 0.9], None),
    ([-0.5, 0.5, 1.0], [0.2, 0.3, 0.9], weight_notice),
    ([0.0, 0.5, 1.0], [0.2, -0.5, 0.9], weight_notice),
    (["a", "b", "c"], [0.2, 0.3, 0.9], weight_notice),
    ([0.0, 0.5, 1.0], ["a", "b", "c"], weight_notice),
])
@BOTH
def test_weighted_pair_needs_numeric_non_negative_weights(frontend, dashboard, w_ref, w_pro, notice):
    df = pd.DataFrame({"w_ref": w_ref, "w_pro": w_pro, "target": [0, 1, 0]})
    panel, service = panel_on_double(dashboard, df=df)
    tab = SettingTab(frontend, panel)

    tab.add_weighted("w_ref", "w_pro")

    assert tab.table_area.notices() == ([] if notice is None else [Notice(notice, "info")])
    expected = [] if notice else [("add_weighted_pair", ("w_ref", "w_pro", "By Weights"))]
    assert [(c.name, c.args) for c in service.calls_to("add_weighted_pair")] == expected


@pytest.mark.parametrize("weights", [
    pd.Series(["0.5", "0.2", "0.9"], dtype="category"),
    pd.Series([0.5, 0.2, 0.9], dtype="category"),
    pd.Series(pd.to_datetime(["2020-01-01", "2021-06-01", None])),
    pd.Series(pd.to_timedelta([1, 2, 3], unit="D")),
    pd.Series([0.5, "a", 0.2], dtype=object),
    pd.Series([None, None, None], dtype="Int64"),
], ids=["text categories", "number categories", "dates", "durations", "mixed types", "all <NA>"])
@pytest.mark.parametrize("side", ["reference", "protected"])
@BOTH
def test_a_weight_column_without_a_usable_minimum_gets_the_weight_notice(frontend, dashboard, weights, side):
    df = pd.DataFrame({"w": [0.1, 0.2, 0.3], "target": [0, 1, 0]})
    df["odd"] = weights
    panel, service = panel_on_double(dashboard, df=df)
    tab = SettingTab(frontend, panel)

    tab.add_weighted("odd", "w") if side == "reference" else tab.add_weighted("w", "odd")

    assert tab.table_area.notices() == [Notice(weight_notice, "info")]
    assert tab.table_area.kinds() == ["notice", "table"]
    assert not service.calls_to("add_weighted_pair")


def test_weighted_pair_name_is_used_as_typed(frontend):
    panel, service = panel_on_double(SINGLE)
    tab = SettingTab(frontend, panel)
    tab.add_weighted("w_ref", "w_pro", name="  ")
    assert service.calls_to("add_weighted_pair")[0].args == ("w_ref", "w_pro", "  ")


@pytest.mark.parametrize("member, error, notice", [
    ("add_reference", ValueError("this group pair is already registered"),
     "Group pair not added: this group pair is already registered"),
    ("add_protected", KeyError("column 'gender' is not in the data"),
     "Group pair not added: column 'gender' is not in the data"),
    ("add_reference", RuntimeError(), "Group pair not added: RuntimeError"),
])
@BOTH
def test_a_refused_registration_says_so_above_the_redrawn_table(frontend, dashboard, member, error, notice):
    panel, service = panel_on_double(dashboard)
    service.fail(member, error)
    tab = SettingTab(frontend, panel)
    tab.choose_attribute("gender")

    tab.add("M", "F")

    assert tab.table_area.notices() == [Notice(notice, "error")]
    assert tab.table_area.kinds() == ["notice", "table"] and tab.table_area.errors() == []
    assert len(service.calls_to("add_protected")) == (member == "add_protected")
    assert list(tab.remove_index.options) == []


def test_a_refusal_is_shown_as_text(frontend):
    panel, service = panel_on_double(SINGLE)
    service.fail("add_weighted_pair", ValueError("<script>alert(1)</script> {0} $x$"))
    tab = SettingTab(frontend, panel)

    tab.add_weighted("w_ref", "w_pro")

    [notice] = tab.table_area.widgets()
    assert "<script>" not in notice.value and "&lt;script&gt;alert(1)&lt;/script&gt; {0}" in notice.value


def test_an_error_outside_registration_shows_in_the_table_area(frontend):
    panel, service = panel_on_double(SINGLE)
    tab = SettingTab(frontend, panel)
    tab.choose_attribute("gender")
    service.fail("get_categories", RuntimeError("categories unavailable"))
    service.pairs.append({"Attribute": "race", "Type": "categorical", "Reference": "a", "Protected": "b"})

    tab.add("M", "F")

    [error] = tab.table_area.errors()
    assert error.message == "categories unavailable"
    assert tab.table_area.kinds() == ["error"]  # cleared first, no table after the error


# ---------------------------------------------------------------------------
# Favourable setting and deletion


@pytest.mark.parametrize("typed", ["0.7", "", "abc"])
def test_threshold_is_stored_as_typed(frontend, typed):
    panel, service = panel_on_double(SINGLE)
    tab = SettingTab(frontend, panel)
    service.forget()
    frontend.type_text(tab.target_threshold, typed)
    # Every keystroke writes the text so far, then the class again.
    assert service.writes[-2:] == [("fav_threshold", typed), ("fav_class", 1)]
    assert [w.name for w in service.writes] == ["fav_threshold", "fav_class"] * (len(service.writes) // 2)


def test_changing_the_class_writes_both(frontend):
    panel, service = panel_on_double(SINGLE, regression=True, use_ziriv=True)
    tab = SettingTab(frontend, panel)
    service.forget()
    frontend.set_value(tab.target_fav, "lower")
    assert service.writes == [("fav_threshold", tab.target_threshold.value), ("fav_class", "lower")]


PAIRS = [{"Attribute": a, "Type": "categorical", "Reference": r, "Protected": p}
         for a, r, p in [("gender", "M", "F"), ("race", "a", "b"), ("race", "a", "c")]]


@BOTH
def test_deleting_a_pair_redraws_the_table_and_the_choices(frontend, dashboard):
    panel, service = panel_on_double(dashboard, pairs=PAIRS)
    tab = SettingTab(frontend, panel)
    tab.choose_attribute("gender")
    tab.add("F", "F")  # leaves a notice in the table area
    service.forget()

    tab.delete(1)

    assert service.calls_to("remove_pair")[0].kwargs == {"remove_id": 1}
    assert tab.table_area.kinds() == ["table"]
    assert group_rows(tab.table_area.tables()[0]) == [("gender", "M", "F"), ("race", "a", "c")]
    assert tab.table_area.table_items()[0].index_hidden
    assert list(tab.remove_index.options) == [0, 1]


def test_deleting_with_nothing_chosen_hands_none_on(frontend):
    panel, service = panel_on_double(SINGLE)
    tab = SettingTab(frontend, panel)

    tab.delete(None)

    assert service.calls_to("remove_pair")[0].kwargs == {"remove_id": None}
    assert tab.table_area.kinds() == ["table"] and tab.remove_index.options == ()


def test_a_failing_deletion_keeps_the_table_above_the_error(frontend):
    panel, service = panel_on_double(SINGLE, pairs=PAIRS)
    tab = SettingTab(frontend, panel)
    service.fail("remove_pair", IndexError("no such row"))

    tab.delete(2)

    assert tab.table_area.kinds() == ["table", "error"]
    assert list(tab.remove_index.options) == [0, 1, 2]


def test_group_table_shows_data_values_as_text(frontend):
    pair = {"Attribute": "note", "Type": "categorical", "Reference": "<b>x</b>", "Protected": "<script>y</script>"}
    panel, service = panel_on_double(SINGLE, pairs=[pair])
    tab = SettingTab(frontend, panel)

    [table] = tab.table_area.table_items()
    html = table.obj.to_html()
    assert "&lt;script&gt;y&lt;/script&gt;" in html and "<script>" not in html
    assert "&lt;b&gt;x&lt;/b&gt;" in html


def test_buttons_of_a_build_that_failed_midway_answer_with_an_error(frontend, monkeypatch):
    # The build fails after ADD and DEL got their handlers (the third regressor
    # test, for the hiding). The buttons live on as widgets; pressing one must
    # report an error, not bring the kernel down.
    from ipywidgets.widgets.widget import _instances

    panel, service = panel_on_double(SINGLE)
    tests = []

    def unreadable_the_third_time(estimator):
        tests.append(estimator)
        if len(tests) == 3:
            raise RuntimeError("model unreadable")
        return False

    monkeypatch.setattr(fairness_panel, "is_regressor", unreadable_the_third_time)
    with pytest.raises(RuntimeError, match="model unreadable"):
        panel.pair_panel()
    add, delete = [w for w in _instances.values()
                   if isinstance(w, widgets.Button) and w.description in ("ADD", "DEL")][-2:]

    frontend.click(add)
    frontend.click(delete)

    assert [e.error_type for e in frontend.log_errors()] == [ReferenceError, ReferenceError]


def test_a_closed_tab_is_freed(frontend):
    import gc
    import weakref

    panel, service = panel_on_double(SINGLE)
    tab = SettingTab(frontend, panel)
    tab.choose_attribute("age")
    root = weakref.ref(tab.root)
    for widget in list(frontend.walk(tab.root)):
        widget.close()
    del tab
    frontend.cell.items.clear()
    gc.collect()

    assert root() is None


# ---------------------------------------------------------------------------
# Columns of every kind


def shown(values):
    """A list of values as a test compares them: each value's type and repr
    (so that NaN equals NaN and 1 differs from 1.0)."""
    return [(type(v).__name__, repr(v)) for v in values]


def categories_after_choosing(frontend, dashboard, column, name="attribute"):
    """The categories both drop-downs offer once `column` is chosen, on a tab
    built over data whose first column is `column`."""
    df = pd.DataFrame({name: column, "target": np.arange(len(column)) % 2})
    panel, service = panel_on_double(dashboard, df=df)
    panel.meta_info[name] = {"type": "categorical"}
    tab = SettingTab(frontend, panel)
    tab.choose_attribute(name)
    ref, pro = tab.selectors()
    assert shown(ref.options) == shown(pro.options)
    return list(ref.options), tab, service


_rng = np.random.default_rng(3)
_N = 200
_LONG = "x" * 3000


def _own_object(value):
    """The value, or for a text of two characters or more a new object of the
    same text (Python keeps one object of each shorter text)."""
    return "".join(list(value)) if isinstance(value, str) and len(value) > 1 else value


def _one_object_per_row(values, rows):
    """`rows` values drawn from `values`, each text an object of its own, as
    NumPy's `astype(object)` makes them."""
    return pd.Series([_own_object(v) for v in _rng.choice(np.array(values, dtype=object), rows)], dtype=object)


def _shared_then_one_per_row(values, rows):
    """Rows whose texts share their objects, then as many with an object each."""
    shared = _rng.choice(np.array(values, dtype=object), rows)
    return pd.concat([pd.Series(shared, dtype=object), _one_object_per_row(values, rows)], ignore_index=True)

SORTABLE = {
    "text": pd.Series(_rng.choice(["b", "a", "<b>c</b>", "ü", "$x$", "{0}", _LONG], _N)),
    "text as objects": pd.Series(_rng.choice(["b", "a", "C"], _N), dtype=object),
    "integers": pd.Series(_rng.integers(-3, 4, _N)),
    "floats with NaN": pd.Series(np.where(_rng.random(_N) < 0.2, np.nan, _rng.integers(0, 5, _N) / 2)),
    "booleans": pd.Series(_rng.random(_N) < 0.5),
    "categories": pd.Series(_rng.choice(["r2", "r1", "r10"], _N)).astype("category"),
    "dates with NaT": pd.Series(pd.to_datetime(_rng.choice(["2021-03-01", "2020-01-01", None], _N))),
    "dates with a zone": pd.Series(pd.to_datetime(_rng.choice(["2021-03-01", "2020-01-01"], _N)).tz_localize("UTC")),
    "nullable integers with <NA>": pd.Series(_rng.choice([3, 1, None], _N), dtype="Int64"),
    "numbers of several types": pd.Series(_rng.choice([1, 2.5, 0, -1.5], _N).tolist(), dtype=object),
    # Longer than the first rows in which a text column's repeated objects are
    # looked for: texts sharing their objects, texts of one object each, and
    # texts whose objects stop being shared half-way.
    "text of shared objects": pd.Series(_rng.choice(np.array(["bb", "aa", "Cc"], dtype=object), 5000)),
    "text of one object per row": _one_object_per_row(["bb", "aa", "Cc"], 5000),
    "text of one object per row, 70,000 rows": _one_object_per_row(["bb", "aa", "Cc"], 70_000),
    "text of shared objects, then one per row": _shared_then_one_per_row(["bb", "aa", "Cc"], 3000),
    "text dtype of one object per row": pd.Series(_rng.choice(["bb", "aa", "Cc"], 5000), dtype="str"),
}
# pandas up to 2.1 hands NumPy nullable integers with <NA> as objects, which NumPy cannot sort: they are
# listed as other objects are.
_NULLABLE_AS_OBJECTS = (
    [("nullable integers with <NA>", SORTABLE.pop("nullable integers with <NA>"), [1, 3, pd.NA])]
    if np.asarray(SORTABLE["nullable integers with <NA>"]).dtype == object else [])


@pytest.mark.parametrize("column", SORTABLE.values(), ids=SORTABLE.keys())
@BOTH
def test_categories_are_what_numpy_unique_gives_where_it_can_sort(frontend, dashboard, column):
    options, _, _ = categories_after_choosing(frontend, dashboard, column)
    assert shown(options) == shown(np.unique(column))


def _mixed(values):
    return pd.Series(values, dtype=object)


UNSORTABLE = [
    ("text with gaps", _mixed(["b", None, "a", "b", None]), ["a", "b", None]),
    # pandas 3 holds a gap of its text dtype as NaN, pandas 2 as None.
    ("text dtype with gaps", pd.Series(["b", None, "a"], dtype="str"), ["a", "b", pd.Series([None], dtype="str")[0]]),
    ("categories with gaps", pd.Series(["b", None, "a"], dtype="category"), ["a", "b", np.nan]),
    ("booleans with <NA>", pd.Series([True, None, False], dtype="boolean"), [False, True, pd.NA]),
    ("mixed types", _mixed([2, "x", pd.NA, 1.5, "a", True, pd.Timestamp("2020-01-01"), None, "x", 2]),
     [True, 1.5, 2, "a", "x", pd.Timestamp("2020-01-01"), None, pd.NA]),
    ("numbers that do not compare", _mixed(["a", 2j, 1, 1j, 0.5]), [1j, 2j, 0.5, 1, "a"]),
    ("text with gaps, one object per row", _one_object_per_row(["bb", None, "aa", np.nan], 5000),
     ["aa", "bb", None, np.nan]),
    ("text with gaps, shared objects then one per row", _shared_then_one_per_row(["bb", None, "aa"], 3000),
     ["aa", "bb", None]),
    ("mixed types, one object per row",
     _one_object_per_row([2, "xx", pd.NA, 1.5, "ab", True, pd.Timestamp("2020-01-01"), None], 5000),
     [True, 1.5, 2, "ab", "xx", pd.Timestamp("2020-01-01"), None, pd.NA]),
] + _NULLABLE_AS_OBJECTS


@pytest.mark.parametrize("column, expected", [case[1:] for case in UNSORTABLE], ids=[case[0] for case in UNSORTABLE])
@BOTH
def test_a_column_numpy_cannot_sort_lists_its_missing_values_last_and_groups_the_rest_by_type(
        frontend, dashboard, column, expected):
    with pytest.raises(TypeError):
        np.unique(column)

    options, _, _ = categories_after_choosing(frontend, dashboard, column)
    reversed_rows, _, _ = categories_after_choosing(frontend, dashboard, column[::-1].reset_index(drop=True))

    assert shown(options) == shown(expected) == shown(reversed_rows)


def test_missing_numbers_held_as_objects_are_listed_once_and_last(frontend):
    # NumPy "sorts" these without complaint, into no order, with NaN twice.
    column = _mixed([1.0, np.nan, 0.5, np.nan])
    options, _, _ = categories_after_choosing(frontend, SINGLE, column)
    assert shown(options) == shown([0.5, 1.0, np.nan])


def test_a_missing_category_can_be_chosen_on_either_side(frontend):
    column = pd.Series(["b", None, "a", np.nan], dtype=object)
    options, tab, service = categories_after_choosing(frontend, SINGLE, column)
    service.forget()

    tab.add(None, None)  # the same missing value on both sides
    assert tab.table_area.notices() == [Notice(same_group_notice, "info")]

    tab.add("a", options[-1])
    ref, pro = tab.selectors()
    assert pro.value is options[-1]
    assert service.calls_to("add_protected")[0].kwargs["protected"] is options[-1]


@pytest.mark.parametrize("name, kind, values, expected", [
    (7, "numerical", [1.0, 5.0, 3.0], (1.0, 5.0)),
    ("7", "categorical", ["q", "p", "q"], ["p", "q"]),
    (0, "categorical", ["z", "y", "z"], ["y", "z"]),
    ("<b>x</b>", "numerical", [10.0, 30.0, 20.0], (10.0, 30.0)),
])
@BOTH
def test_a_column_is_found_by_its_own_name_among_names_of_other_types(frontend, dashboard, name, kind, values,
                                                                        expected):
    df = pd.DataFrame({"gender": ["F", "M", "F"], 7: [100.0, 200.0, 300.0], "7": ["t", "s", "t"],
                       0: ["u", "v", "u"], "<b>x</b>": [1.0, 2.0, 3.0], "target": [0, 1, 0]})
    df[name] = values
    panel, service = panel_on_double(dashboard, df=df)
    panel.meta_info[name] = {"type": kind}
    tab = SettingTab(frontend, panel)

    tab.choose_attribute(name)

    ref, _ = tab.selectors()
    if kind == "numerical":
        assert (ref.min, ref.max) == expected
    else:
        assert list(ref.options) == expected


@pytest.mark.parametrize("column", [case[1] for case in UNSORTABLE] + [pd.Series([], dtype=object)],
                         ids=[case[0] for case in UNSORTABLE] + ["no rows"])
@BOTH
def test_the_tab_builds_whatever_the_first_column_holds(frontend, dashboard, column):
    df = pd.DataFrame({"first": column, "w": 0.5, "target": 0})
    panel, service = panel_on_double(dashboard, df=df)
    tab = SettingTab(frontend, panel)
    assert tab.selector_row().children[0].children[0].placeholder == "Category Name"


# ---------------------------------------------------------------------------
# On the real service


def test_setting_tab_on_the_real_service(frontend):
    panel, card = card_on_the_real_service(frontend)
    tab = SettingTab(frontend, panel, root=frontend.find(card, widgets.Box, css="inner-padding").children[0])
    service = panel.fairness_api
    assert (service.fav_threshold, service.fav_class) == ("0.5", 1)

    tab.choose_attribute("gender")
    tab.add("M", "F")
    tab.choose_attribute("age")
    low, high = tab.selectors()[0].min, tab.selectors()[0].max
    tab.add((low, 40.0), (40.0, high))
    tab.choose_attribute("gender")
    tab.add("F", "M")  # another reference for gender: a warning, and the service decides
    assert tab.table_area.notices() == [Notice(unique_reference_notice, "info")]
    tab.choose_attribute("By Weights")
    tab.add_weighted("w_ref", "w_pro", name="weights")

    shown = tab.table_area.tables()[-1]
    assert list(shown["Attribute"]) == ["gender", "age", "gender", "weights"]
    assert service.fairness.reference_dict["gender"] == "gender:M"
    assert service.fairness.reference_dict["age"] == f"{float(low)}<=age<40.0"
    assert list(tab.remove_index.options) == [0, 1, 2, 3]

    tab.delete(1)
    assert list(tab.table_area.tables()[-1]["Attribute"]) == ["gender", "gender", "weights"]
    assert list(tab.remove_index.options) == [0, 1, 2]


def real_setting_tab(frontend, frame):
    """The "Setting" tab of a card over a model registered with `frame`, on the real service."""
    from sklearn.linear_model import LogisticRegression
    from vexo.pipeline import register_pipeline

    from service_double import FEATURES

    model = LogisticRegression(max_iter=1000).fit(frame[FEATURES], frame["target"])
    panel = fairness_panel.FairnessPanel(registered_pipeline={"m": register_pipeline(model, frame, "target", FEATURES)})
    card = panel.fairness_panel()
    frontend.set_value(frontend.find(card, widgets.Dropdown), "m")
    return SettingTab(frontend, panel, root=frontend.find(card, widgets.Box, css="inner-padding").children[0])


def test_a_second_pair_on_the_missing_reference_named_by_another_missing_value_gets_no_notice(frontend):
    frame = sample_frame(rows=120)
    frame["embarked"] = pd.Series(np.array(["S", "C", None, np.nan], dtype=object)[np.arange(120) % 4], dtype=object)
    tab = real_setting_tab(frontend, frame)
    tab.choose_attribute("embarked")
    options = list(tab.selectors()[0].options)
    [none] = [o for o in options if o is None]
    [nan] = [o for o in options if isinstance(o, float)]

    tab.add(none, "S")
    tab.add(nan, "C")  # the same rows, named by NaN this time: the same reference group
    assert tab.table_area.notices() == []
    assert group_rows(tab.table_area.tables()[-1]) == [("embarked", "missing", "S"), ("embarked", "missing", "C")]
    assert tab.panel.fairness_api.fairness.reference_dict["embarked"] == "embarked:missing"

    tab.add("S", "C")  # another reference group is still told
    assert tab.table_area.notices() == [Notice(unique_reference_notice, "info")]
    assert frontend.not_json_on_show(tab.root) == []


def panel_on_the_real_service(dashboard, g):
    """(panel, service): a panel of either dashboard holding a real service over a model that predicts the
    column "score", beside a categorical column "g" of the values `g` (objects, drawn at random)."""
    from vexo.pipeline import register_pipeline
    from vexo.workflow.fairness_api import FairnessAPI, FairnessCompareAPI

    from score_models import ScoreClassifier

    rng = np.random.default_rng(8)
    frame = pd.DataFrame({"score": rng.random(120), "g": rng.choice(np.array(g, dtype=object), 120)})
    frame["target"] = (frame["score"] > 0.3).astype(int)
    pipeline = register_pipeline(ScoreClassifier().fit(frame[["score"]], frame["target"]), frame, "target",
                                 ["score"], categorical=["g"])
    if dashboard == SINGLE:
        panel = fairness_panel.FairnessPanel(registered_pipeline={})
        panel.fairness_api = service = FairnessAPI(pipeline=pipeline, original_scale=True)
    else:
        panel = fairness_panel.FairnessComparePanel(registered_pipeline={})
        panel.compare_api = service = FairnessCompareAPI(pipelines={"a": pipeline, "b": pipeline},
                                                         output_permission=False)
    panel.columns = list(frame.columns)
    panel.meta_info = service.meta_info
    return panel, service


def shown_or_missing(values):
    """`shown`, with every missing value as "missing" (which one the data holds depends on pandas)."""
    return ["missing" if v is None or (pd.api.types.is_scalar(v) and pd.isna(v)) else shown([v])[0] for v in values]


# (the values of g, the options both drop-downs offer as (label, value), the labels of a pair chosen)
@pytest.mark.parametrize("g, options, pair", [
    (["1", 1, "a"], [("1", 1), ("'1'", "1"), ("a", "a")], ("'1'", "1")),
    # A NumPy number reads as a number, whatever NumPy's repr of it.
    ([np.int64(1), "1", "a"], [("1", np.int64(1)), ("'1'", "1"), ("a", "a")], ("1", "'1'")),
    (["missing", None, "x"], [("'missing'", "missing"), ("x", "x"), ("missing", None)], ("'missing'", "missing")),
    # A text "missing" reads like the missing category, rows without a value or not: the service names it so.
    (["missing", "x"], [("'missing'", "missing"), ("x", "x")], ("'missing'", "x")),
], ids=["text and number", "NumPy number and text", "text missing beside missing values", "text missing alone"])
@BOTH
def test_categories_that_read_alike_are_offered_under_labels_that_tell_them_apart(frontend, dashboard, g, options,
                                                                                    pair):
    panel, service = panel_on_the_real_service(dashboard, g)
    tab = SettingTab(frontend, panel)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        tab.choose_attribute("g")  # from the numbers of the first column, "score"
    assert [str(w.message) for w in caught] == []  # a warning would be printed in the selector area

    ref, pro = tab.selectors()
    for selector in (ref, pro):
        assert list(selector._options_labels) == [label for label, _ in options]
        # The choices are the column's own values.
        assert shown_or_missing(selector._options_values) == shown_or_missing(value for _, value in options)
    value_of = dict(zip(ref._options_labels, ref._options_values))

    tab.add(value_of[pair[0]], value_of[pair[1]])

    assert tab.table_area.notices() == []
    assert group_rows(tab.table_area.tables()[-1]) == [("g", *pair)]
    assert group_rows(service.get_group_df()) == [("g", *pair)]


def test_the_reference_label_the_tab_compares_is_the_services(frontend):
    panel, service = panel_on_the_real_service(SINGLE, ["1", 1, "a"])
    tab = SettingTab(frontend, panel)
    tab.choose_attribute("g")
    tab.add("1", 1)

    tab.add("1", "a")  # the same reference group
    assert tab.table_area.notices() == []
    tab.add(1, "a")  # another one, which the service registers all the same
    assert tab.table_area.notices() == [Notice(unique_reference_notice, "info")]
    assert group_rows(tab.table_area.tables()[-1]) == [("g", "'1'", "1"), ("g", "'1'", "a"), ("g", "1", "a")]
    assert service.fairness.reference_dict == {"g": "g:'1'"}


class Touchy:
    """A category that compares by identity, unless `interrupted` is set: then the comparison is interrupted,
    as by Ctrl-C in the kernel."""

    interrupted = False

    def __init__(self, name):
        self.name = name

    def __eq__(self, other):
        if Touchy.interrupted:
            raise KeyboardInterrupt
        return self is other

    __hash__ = object.__hash__

    def __repr__(self):
        return self.name


def test_an_interrupt_while_comparing_the_two_categories_stops_the_submission(frontend, monkeypatch):
    a, b = Touchy("a"), Touchy("b")
    _, tab, service = categories_after_choosing(frontend, SINGLE, pd.Series([a, b, a], dtype=object))
    ref, pro = tab.selectors()
    frontend.set_value(ref, a)
    frontend.set_value(pro, b)
    service.forget()

    monkeypatch.setattr(Touchy, "interrupted", True)
    with pytest.raises(KeyboardInterrupt):
        frontend.click(tab.add_button)
    assert not service.calls_to("add_reference")


@pytest.mark.parametrize("submit, notice, rows", [
    (lambda tab: (tab.choose_attribute("gender"), tab.add("M", "F"), tab.add("M", "F")),
     "Group pair not added: this group pair is already registered", 1),
    (lambda tab: (tab.add_weighted("w_ref", "w_pro"), tab.add_weighted("w_ref", "w_pro")),
     "Group pair not added: this group pair is already registered", 1),
    (lambda tab: tab.add_weighted("w_gap", "w_pro"),
     "Group pair not added: weight column 'w_gap' must hold finite weights >= 0", 0),
], ids=["categorical pair twice", "weighted pair twice", "weights with a gap"])
def test_the_services_refusal_of_a_pair_is_shown(frontend, submit, notice, rows):
    frame = sample_frame(rows=120)
    frame["w_gap"] = frame["w_ref"].where(frame.index % 7 != 0)
    tab = real_setting_tab(frontend, frame)

    submit(tab)

    assert tab.table_area.notices() == [Notice(notice, "error")]
    assert tab.table_area.kinds() == ["notice", "table"]
    assert len(tab.table_area.tables()[0]) == rows == len(tab.remove_index.options)
