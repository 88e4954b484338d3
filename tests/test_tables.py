"""Every table the system shows is rendered one way: the panel's group table,
the service's result tables and the widget helpers' table write the same value
the same way, escaped, without the row index."""

import re

import numpy as np
import pandas as pd
import pytest

from harness import ONE_LINE_STYLE, html_table_rows
from panels import SINGLE, panel_on_double
from score_models import ScoreClassifier
from vexo.dashboard.widgets import VxWidget
from vexo.pipeline import register_pipeline
from vexo.workflow.fairness_api import FairnessAPI, FairnessCompareAPI

# A value of each kind a table holds, and how every table writes it.
SHOWN = [
    ("<script>alert(1)</script>", "<script>alert(1)</script>"),
    (0.81234, "0.812"),
    (np.float32(0.5), "0.500"),
    (-0.00001, "0.000"),
    (57939.75, "57939.750"),
    (12, "12"),
    (np.int64(7), "7"),
    (True, "True"),
    (None, "not defined"),
    (float("nan"), "not defined"),
]
VALUES = [value for value, _ in SHOWN]


def widget_table(frontend):
    frame = pd.DataFrame({"value": pd.Series(VALUES, dtype=object)}).set_axis([f"row {k}" for k in range(len(VALUES))])
    html = VxWidget.table(frame).value
    assert "row 0" not in html
    return html


def group_table(frontend):
    # The Setting tab shows the service's group table as it comes.
    pairs = [{"Attribute": value, "Type": "categorical", "Reference": "r", "Protected": "p"} for value in VALUES]
    panel, _ = panel_on_double(SINGLE, pairs=pairs)
    [table] = frontend.area(panel.pair_panel().children[-1]).table_items()
    assert table.index_hidden
    return table.html


def service_table(frontend):
    # A result of the service's own shape, drawn by the service.
    rows = len(VALUES)
    frame = pd.DataFrame({"value": pd.Series(VALUES, dtype=object), "Replaced By": ["-"] * rows,
                          "Group Pair": ["p"] * rows, "Fairness Metric": ["AIR"] * rows, "Fairness": [0.9] * rows,
                          "Result": ["pass"] * rows, "Accuracy": [0.5] * rows})
    result = {"performance_metric": "Accuracy", "fairness_metric": "AIR", "favorable_class": 1,
              "favorable_threshold": 0.5, "metric_threshold": 0.8, "value": frame}
    data = pd.DataFrame({"score": [0.2, 0.8, 0.4, 0.6], "g": ["a", "a", "b", "b"], "y": [0, 1, 0, 1]})
    api = FairnessAPI(pipeline=register_pipeline(ScoreClassifier().fit(None, None), data, "y", ["score"]),
                      original_scale=True)
    api.feature_select_plot(result)
    [table] = frontend.cell.table_items()
    assert table.index_hidden
    return table.html


@pytest.mark.parametrize("shown_by", [widget_table, group_table, service_table])
def test_every_table_writes_a_value_the_same_way_as_text(frontend, shown_by):
    rows = html_table_rows(shown_by(frontend))
    assert [row[0] for row in rows[1:]] == [text for _, text in SHOWN]


@pytest.mark.parametrize("shown_by", [widget_table, group_table, service_table])
def test_every_table_keeps_the_notebooks_math_typesetting_out(frontend, shown_by):
    # JupyterLab typesets "$...$" in HTML output: a category "$5 - $10" would read "5−10".
    [table_tag] = re.findall(r"<table[^>]*>", shown_by(frontend))
    assert {"tex2jax_ignore", "mathjax_ignore"} <= set(re.search(r'class="([^"]*)"', table_tag).group(1).split())


def test_a_table_caption_is_text_too(frontend):
    data = pd.DataFrame({"score": [0.2, 0.8, 0.4, 0.6], "g": ["a", "<i>b</i>", "a", "<i>b</i>"], "y": [0, 1, 0, 1]})
    api = FairnessAPI(pipeline=register_pipeline(ScoreClassifier().fit(None, None), data, "y", ["score"],
                                                 scoring={"<b>Acc</b>": "accuracy"}),
                      original_scale=True)
    api.add_reference(column="g", reference="a")
    api.add_protected(column="g", protected="<i>b</i>")
    api.feature_select_plot(api.feature_select(performance_metric="<b>Acc</b>", fairness_metric="AIR",
                                               favorable_class=1, favorable_threshold=0.5))
    [table] = frontend.cell.table_items()
    assert "<b>" not in table.html and "<i>" not in table.html
    assert "&lt;b&gt;Acc&lt;/b&gt;" in table.html


# ---------------------------------------------------------------------------
# What the results tables show: the answer first, fitted to a narrow box


def scored_pipeline(rows=400, seed=3, races=("White", "Black")):
    rng = np.random.default_rng(seed)
    data = pd.DataFrame({"score": rng.random(rows), "race": rng.choice(races, rows),
                         "prob_white": rng.random(rows), "prob_black": rng.random(rows),
                         "credit_history_years": rng.normal(10, 3, rows)})
    data["y"] = (data["score"] + rng.normal(0, 0.3, rows) > 0.5).astype(int)
    return register_pipeline(ScoreClassifier().fit(None, None), data, "y", ["score", "credit_history_years"],
                             categorical=["race"])


def scored_service():
    api = FairnessAPI(pipeline=scored_pipeline(), original_scale=True)
    api.add_reference(column="race", reference="White")
    api.add_protected(column="race", protected="Black")
    return api


def metrics(api):
    api.performance(metric="AIR", favorable_class=1, favorable_threshold=0.5, metric_threshold=0.8)


def segments(api):
    api.marginal(segmented_feature="credit_history_years", favorable_class=1, favorable_threshold=0.5,
                 metric_threshold=0.8, bins=3, metric="AIR")


def chosen_threshold(api):
    api.cal_cut_off(performance_metric="F1", fairness_metric="AIR", favorable_class=1, favorable_threshold_bins=20)
    api.choose_cut_off(favorable_threshold=0.5)


def removal(api):
    api.feature_select_plot(api.feature_select(performance_metric="Accuracy", fairness_metric="AIR",
                                               favorable_class=1, favorable_threshold=0.5))


def rebinning(api, feature="credit_history_years"):
    api.set_feature_bin(binning_feature=feature, binning_method="quantile", binning_num=3)
    api.feature_rebinning_plot(api.feature_rebinning(performance_metric="Accuracy", fairness_metric="AIR",
                                                     favorable_class=1, favorable_threshold=0.5))


# The headers each results table shows with two pairs; with one pair, those
# it shows and what its caption says then.
RESULTS = {
    "metrics": (metrics, ["Pair", "AIR", "Result", "Protected size", "Reference size"],
                (["Pair", "AIR", "Result", "Protected size", "Reference size"], "")),
    "segments": (segments, ["Pair", "Segment", "AIR", "Result", "Rows"],
                 (["Segment", "AIR", "Result", "Rows"], "race:Black vs race:White")),
    "chosen threshold": (chosen_threshold, ["Group Pair", "AIR", "Result"], (["Group Pair", "AIR", "Result"], "")),
    "feature removal": (removal, ["Removed Feature", "Group Pair", "AIR", "Result", "Accuracy", "Replaced By"],
                        (["Removed Feature", "AIR", "Result", "Accuracy", "Replaced By"], "race:Black vs race:White")),
    "rebinning": (rebinning, ["Config", "Group Pair", "AIR", "Result", "Accuracy", "Binning"],
                  (["Config", "AIR", "Result", "Accuracy", "Binning"], "race:Black vs race:White")),
}


def shown_table(frontend, api, draw):
    draw(api)
    html = frontend.cell.table_items()[-1].html
    caption = re.search(r"<caption>(.*?)</caption>", html, re.S)
    return html, html_table_rows(html), caption.group(1).strip() if caption else ""


def cells_of(html, column):
    """The HTML of each cell of the column at position `column`."""
    cells = re.findall(r'<td id="[^"]*" class="data row\d+ col(\d+)" >(.*?)</td>', html, re.S)
    return [text for col, text in cells if col == str(column)]


def pieces_of(html, column):
    """The HTML of the pieces of each cell of a column (a pair's, or those of a one-line cell), cell by cell."""
    return [piece for text in cells_of(html, column)
            for piece in re.findall(r'<span style="(?:display: inline-block|white-space: nowrap)">(.*?)</span>', text)]


def kept_whole(html, column):
    """The pieces that the cells of a column keep whole, cell by cell, as they read."""
    return [piece.replace("<wbr>", "") for piece in pieces_of(html, column)]


def pair_column(rows):
    return next(k for k, header in enumerate(rows[0]) if "Pair" in header)


@pytest.mark.parametrize("draw, headers, single", RESULTS.values(), ids=RESULTS.keys())
def test_a_results_table_leads_with_the_pair_its_value_and_verdict(frontend, draw, headers, single):
    api = scored_service()
    api.add_weighted_pair("prob_white", "prob_black", "white vs black")
    _, rows, caption = shown_table(frontend, api, draw)
    assert rows[0] == headers
    assert "race:Black" not in caption


@pytest.mark.parametrize("draw, headers, single", RESULTS.values(), ids=RESULTS.keys())
def test_a_column_that_holds_one_value_on_every_row_goes_into_the_caption(frontend, draw, headers, single):
    _, rows, caption = shown_table(frontend, scored_service(), draw)
    shown, stated = single
    assert rows[0] == shown
    assert stated in caption and (stated or "race:Black" not in caption)


def test_compared_models_with_one_pair_state_it_in_the_caption(frontend):
    pipelines = {"Model 1": scored_pipeline(), "Model 2": scored_pipeline(seed=4)}
    compare = FairnessCompareAPI(pipelines=pipelines, output_permission=False)
    compare.add_reference(column="race", reference="White")
    compare.add_protected(column="race", protected="Black")
    _, rows, caption = shown_table(frontend, compare, metrics)
    assert rows[0] == ["Model", "AIR", "Result", "Protected size", "Reference size"]
    assert [row[0] for row in rows[1:]] == ["Model 1", "Model 2"]
    assert caption.endswith(" \u00b7 race:Black vs race:White")


def test_the_performance_at_a_chosen_threshold_is_stated_once_in_the_caption(frontend):
    _, rows, caption = shown_table(frontend, scored_service(), chosen_threshold)
    assert re.fullmatch(r"Threshold 0\.500 \u00b7 F1 0\.\d{3}", caption)
    assert "F1" not in rows[0]


# A weighted pair's name is the user's own words: it wraps at its spaces, the
# groups before their " vs ", and a group alone wider than its column after
# its ":" or an underscore.
WEIGHTED_PIECES = ["white", "vs", "black:", "prob_black", "vs prob_white"]


def test_a_pair_breaks_at_its_own_separators_and_a_long_name_after_an_underscore(frontend):
    api = scored_service()
    api.add_weighted_pair("prob_white", "prob_black", "white vs black")
    html, rows, _ = shown_table(frontend, api, removal)
    column = pair_column(rows)
    assert kept_whole(html, column)[:7] == ["race:Black", "vs race:White", *WEIGHTED_PIECES]
    assert pieces_of(html, column)[:2] == ["race:<wbr>Black", "vs race:<wbr>White"]
    assert pieces_of(html, column)[5:7] == ["prob_<wbr>black", "vs prob_<wbr>white"]
    # However narrow the box, the pair column keeps room for most groups whole.
    assert re.search(rf"td\.col{column} \{{\s*min-width: 6em;", html)
    assert "credit_<wbr>history_<wbr>years" in html
    assert "credit_history_years" in [row[0] for row in rows]
    assert "white vs black: prob_black vs prob_white" in [row[pair_column(rows)] for row in rows]


def test_a_range_breaks_after_its_lower_bound_and_before_its_upper_one_but_a_category_s_sign_stays(frontend):
    api = FairnessAPI(pipeline=scored_pipeline(races=("White", "a<b")), original_scale=True)
    api.add_reference(column="race", reference="White")
    api.add_protected(column="race", protected="a<b")
    api.add_reference(column="credit_history_years", reference=(-1.5, 3.25))
    api.add_protected(column="credit_history_years", protected=(3.25, 40.0))
    html, rows, _ = shown_table(frontend, api, removal)
    pieces = pieces_of(html, pair_column(rows))
    assert "race:<wbr>a&lt;b" in pieces
    assert "3.25&lt;=<wbr>credit_<wbr>history_<wbr>years<wbr>&lt;40.0" in pieces
    assert "vs -1.5&lt;=<wbr>credit_<wbr>history_<wbr>years<wbr>&lt;3.25" in pieces


@pytest.mark.parametrize("draw", [draw for draw, _, _ in RESULTS.values()], ids=RESULTS.keys())
def test_a_category_holding_the_separators_stays_whole_while_a_weighted_pair_breaks_after_its_name(frontend, draw):
    api = FairnessAPI(pipeline=scored_pipeline(races=("White", "b vs c: d")), original_scale=True)
    api.add_reference(column="race", reference="White")
    api.add_protected(column="race", protected="b vs c: d")
    api.add_weighted_pair("prob_white", "prob_black", "white vs black")
    html, rows, _ = shown_table(frontend, api, draw)
    kept = kept_whole(html, pair_column(rows))
    assert list(dict.fromkeys(kept)) == ["race:b vs c: d", "vs race:White", *WEIGHTED_PIECES]


def test_numbers_are_right_aligned_and_never_broken(frontend):
    html, rows, _ = shown_table(frontend, scored_service(), metrics)
    right = set(re.findall(r"td\.col(\d+) \{\s*text-align: right;", html))
    unbroken = set(re.findall(r"td\.col(\d+) \{\s*white-space: nowrap;", html))
    numbers = {str(k) for k, header in enumerate(rows[0]) if header in ("AIR", "Protected size", "Reference size")}
    assert right == unbroken == numbers


# ---------------------------------------------------------------------------
# What a scenario changed, told after the answer: on one line in a narrow box

# User texts that reach that column: a category (the most frequent value that
# replaced a feature) and a feature's name (in its binning).
MARKUP = '<b title="x">it\'s & "that"</b>'


def removal_of_a_category(api):
    removal(api)
    return f"most frequent {MARKUP}"


def rebinning_of_a_named_feature(api):
    rebinning(api, feature=f"{MARKUP}_years")
    return f"{MARKUP}_years: 3 quantile bins"


def pipeline_with_markup(rows=200, seed=5):
    rng = np.random.default_rng(seed)
    data = pd.DataFrame({"score": rng.random(rows), "race": rng.choice(["White", "Black"], rows),
                         "home": rng.choice([MARKUP, "rent"], rows, p=[0.8, 0.2]),
                         f"{MARKUP}_years": rng.normal(10, 3, rows)})
    data["y"] = (data["score"] + rng.normal(0, 0.3, rows) > 0.5).astype(int)
    return register_pipeline(ScoreClassifier().fit(None, None), data, "y", ["score", "home", f"{MARKUP}_years"],
                             categorical=["race"])


@pytest.mark.parametrize("draw", [removal_of_a_category, rebinning_of_a_named_feature])
def test_what_a_scenario_changed_stays_on_one_line_whole_in_its_tooltip_and_escaped(frontend, draw):
    api = FairnessAPI(pipeline=pipeline_with_markup(), original_scale=True)
    api.add_reference(column="race", reference="White")
    api.add_protected(column="race", protected="Black")
    api.add_weighted_pair("score", "score", "white vs black")
    expected = draw(api)
    html, rows, _ = shown_table(frontend, api, lambda _: None)
    # The reader of the rows fails on any markup but the renderer's own, and on
    # a tooltip that differs from the text of its cell.
    last = len(rows[0]) - 1
    assert expected in [row[last] for row in rows[1:]]
    assert "<b " not in html and "</b>" not in html
    one_line = cells_of(html, last)
    assert len(one_line) == len(rows) - 1
    style = re.escape(ONE_LINE_STYLE)
    assert all(re.fullmatch(rf'<div title="[^"<>]*" style="{style}[^"<>]*">'
                            r'<span style="white-space: nowrap">[^<>]*</span></div>', text)
               for text in one_line), one_line
    assert not any("<div" in text for k in range(last) for text in cells_of(html, k))
    # Its heading does not wrap either: past the box's edge it would make the heading row tall.
    assert re.search(rf"th\.col{last} \{{\s*white-space: nowrap;", html)


def test_the_binning_of_several_features_ends_its_line_only_between_features(frontend):
    # In a column too narrow for all of it, the line shows whole features and an ellipsis.
    api = scored_service()
    api.set_feature_bin(binning_feature="score", binning_method="quantile", binning_num=3)
    rebinning(api)
    html, rows, _ = shown_table(frontend, api, lambda _: None)
    last = len(rows[0]) - 1
    assert kept_whole(html, last) == ["as registered", "score: 3 quantile bins;",
                                      "credit_history_years: 3 quantile bins"]
    assert rows[-1][last] == "score: 3 quantile bins; credit_history_years: 3 quantile bins"
