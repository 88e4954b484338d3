"""Every table the system shows is rendered one way: the panel's group table,
the service's result tables and the widget helpers' table write the same value
the same way, escaped, without the row index."""

import re

import numpy as np
import pandas as pd
import pytest

from harness import html_table_rows
from panels import SINGLE, panel_on_double
from score_models import ScoreClassifier
from vexo.dashboard.widgets import VxWidget
from vexo.pipeline import register_pipeline
from vexo.workflow.fairness_api import FairnessAPI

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
