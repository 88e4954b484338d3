"""The README's Python examples, run as a user pastes them into a notebook:
each block a cell, in the README's order, in one namespace that starts with
what the README's prose says the user has (the demo's data set as `data`, and
fitted models of its target columns as `classifier`, `regressor`, `boosting`
and `logistic`). A cell shows what it displays and the value of its last line;
every dashboard card that a cell makes must be among what it shows, and every
chart that it asks for must be drawn under it.
"""

import ast
import re
from functools import lru_cache
from pathlib import Path

import ipywidgets as widgets
import pytest
from IPython.display import display
from sklearn.compose import ColumnTransformer
from sklearn.ensemble import GradientBoostingClassifier
from sklearn.linear_model import LogisticRegression, Ridge
from sklearn.pipeline import make_pipeline
from sklearn.preprocessing import OneHotEncoder, StandardScaler

from vexo.dashboard.fairness_panel import FairnessComparePanel, FairnessPanel
from real_data import demo_credit_data

ROOT = Path(__file__).resolve().parent.parent
FEATURES = ["income", "debt_to_income", "employment"]
CARD_CALLS = [(FairnessPanel, "fairness_panel"), (FairnessComparePanel, "compare_panel"),
              (FairnessComparePanel, "compare_high_code_panel")]
DRAWING_CALLS = {"performance", "marginal", "cal_cut_off", "choose_cut_off", "feature_select_plot",
                 "feature_rebinning_plot"}


def python_blocks():
    return re.findall(r"^```python\n(.*?)^```$", (ROOT / "README.md").read_text(), flags=re.S | re.M)


@lru_cache(maxsize=None)
def users_names():
    data = demo_credit_data()

    def fitted(estimator, target):
        columns = ColumnTransformer([("categories", OneHotEncoder(handle_unknown="ignore"), ["employment"]),
                                     ("numbers", StandardScaler(), ["income", "debt_to_income"])])
        return make_pipeline(columns, estimator).fit(data[FEATURES], data[target])

    logistic = fitted(LogisticRegression(max_iter=1000), "approved")
    return {"data": data, "classifier": logistic, "logistic": logistic, "regressor": fitted(Ridge(), "credit_limit"),
            "boosting": fitted(GradientBoostingClassifier(random_state=0), "approved")}


def run_cell(source, namespace):
    """Runs a cell as a notebook does: its statements, then the value of its
    last line, if that is an expression, shown unless it is None."""
    tree = ast.parse(source)
    last = tree.body.pop() if tree.body and isinstance(tree.body[-1], ast.Expr) else None
    exec(compile(tree, "<README cell>", "exec"), namespace)
    if last is not None:
        value = eval(compile(ast.Expression(last.value), "<README cell>", "eval"), namespace)
        if value is not None:
            display(value)


def calls_in(source, names):
    return [node.func.attr for node in ast.walk(ast.parse(source))
            if isinstance(node, ast.Call) and isinstance(node.func, ast.Attribute) and node.func.attr in names]


@pytest.fixture
def cards_made(monkeypatch):
    """Every card the panels make, in order."""
    made = []
    for cls, name in CARD_CALLS:
        def recorded(self, *args, _make=getattr(cls, name), **kwargs):
            card = _make(self, *args, **kwargs)
            made.append(card)
            return card

        monkeypatch.setattr(cls, name, recorded)
    return made


def test_the_readme_has_examples_of_every_card():
    calls = [call for block in python_blocks() for call in calls_in(block, {name for _, name in CARD_CALLS})]
    assert sorted(set(calls)) == sorted(name for _, name in CARD_CALLS)


def test_every_example_runs_and_shows_what_it_makes(frontend, cards_made):
    namespace = dict(users_names())
    for number, source in enumerate(python_blocks(), 1):
        where = f"README example {number}:\n{source}"
        cards_before, shown_before = len(cards_made), len(frontend.cell.history)
        try:
            run_cell(source, namespace)
        except Exception as error:
            raise AssertionError(f"{where}raises {type(error).__name__}: {error}") from error
        shown = frontend.cell.history[shown_before:]

        assert [item.text for item in shown if item.kind == "error"] == [], where
        shown_widgets = [item.obj for item in shown if item.kind == "widget"]
        for card in cards_made[cards_before:]:
            assert any(card is widget for widget in shown_widgets), f"{where}makes a card it does not show"
            errors = [item.text for out in frontend.walk(card) if isinstance(out, widgets.Output)
                      for item in frontend.area(out).errors()]
            assert errors == [], where
        charts = calls_in(source, DRAWING_CALLS)
        assert len([item for item in shown if item.kind == "image"]) == len(charts), f"{where}draws {charts}"
