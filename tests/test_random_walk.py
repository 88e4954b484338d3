"""A seeded random walk over the dashboards' widgets, as a careless or hostile
user would click through them: on the real service, with real fitted
scikit-learn models, over data that holds markup, math, format strings,
unicode, 3,000-character categories, NaN, infinities, pandas' <NA>, NaT, mixed
types, and int and marked-up column and model names.

Each step walks the live widget tree from the cards (what is on show, enabled
and not hidden), picks one control and acts on it as the front end would:
chooses an option, moves a slider within its bounds, types a text or a number,
presses a button, switches a tab or a model.  After every step:

* nothing went to the log console (an error of a widget event that no output
  area caught);
* an error shown inside an output area is one that the dashboards mean to show
  there (`ACCEPTED_ERRORS`), and nothing was printed to stderr in one;
* no HTML rendered (notices, tables, HTML widgets) holds the data's markup raw;
* every widget on show is open, and its state is JSON the browser can read.

A C++ fault would end the test process itself.  On failure the message names
the case and seed and lists every event so far: the same seed walks the same
way again.  `VEXO_WALK_SEEDS=7,8 VEXO_WALK_EVENTS=2000` hunts longer locally.
"""

from __future__ import annotations

import os
import random
import re

import ipywidgets as widgets
import numpy as np
import pandas as pd
import pytest
from sklearn.compose import ColumnTransformer
from sklearn.impute import SimpleImputer
from sklearn.linear_model import LogisticRegression, Ridge
from sklearn.pipeline import make_pipeline
from sklearn.preprocessing import FunctionTransformer, OrdinalEncoder
from sklearn.tree import DecisionTreeClassifier, DecisionTreeRegressor

from harness import describe_widget, html_table_rows, is_hidden, state_json_problem

import vexo.dashboard.fairness_panel as fairness_panel
from vexo.pipeline import register_pipeline

EVENTS = int(os.environ.get("VEXO_WALK_EVENTS", "120"))

# ---------------------------------------------------------------------------
# Hostile data

SCRIPT = "<script>alert('vx')</script>"
BOLD = "<b>bold</b>"
NOTE = "<b>note</b>"  # a column name
# The dashboards' own HTML holds neither: any of these in rendered HTML is data
# shown unescaped.
RAW_MARKUP = ("<script", "<b>")
LONG = "long " + "x" * 2995
TEXTS = [SCRIPT, BOLD, "$x^2$", "{0} {name}", "100 %s %d", "ünïcødé ✓ 漢字 🙂", LONG, "plain"]
FEATURES = ["income", "debt", NOTE]


def hostile_frame(rows: int = 150, seed: int = 0, regression: bool = False) -> pd.DataFrame:
    rng = np.random.default_rng(seed)

    def pick(values):
        out = np.empty(rows, dtype=object)
        for i, k in enumerate(rng.integers(0, len(values), rows)):
            out[i] = values[k]
        return out

    income = np.round(rng.uniform(20_000, 90_000, rows), 2)
    debt = np.round(rng.uniform(0, 1, rows), 3)
    debt[rng.random(rows) < 0.1] = np.nan
    frame = pd.DataFrame({
        "income": income,
        "debt": debt,
        NOTE: pick(TEXTS + [None, np.nan, 7, pd.Timestamp("2020-01-01")]),
        7: rng.integers(0, 5, rows),
        "mixed": pick([1, "1", 2.5, None, True, "a", np.nan, pd.Timestamp("2021-06-30"), pd.NaT, pd.NA]),
        "na_text": pd.array(pick(["p", SCRIPT, None]), dtype="string"),
        "na_int": pd.array(pick([1, 2, None]), dtype="Int64"),
        "kind": pd.Categorical(pick([BOLD, "{0}", "$y$", None])),
        "when": pd.to_datetime(pick(["2020-01-01", "2021-06-30", None])),
        "flag": rng.random(rows) < 0.5,
        "maybe": pd.array(pick([True, False, None]), dtype="boolean"),
        "ratio": pick([0.5, 1.5, np.inf, -np.inf, np.nan]).astype(float),
        "huge": pick([-1e300, 1e300, 0.0]).astype(float),
        "same": 1.0,
        "empty": np.nan,
        "w_ref": np.round(rng.uniform(0, 1, rows), 3),
        "w_pro": np.round(rng.uniform(0, 1, rows), 3),
        "w_nan": np.where(rng.random(rows) < 0.1, np.nan, 0.5),
    })
    if regression:
        frame["target"] = np.round(income / 1000 + 20 * np.nan_to_num(debt) + rng.normal(0, 5, rows), 2)
    else:
        frame["target"] = ((income / 90_000 + rng.uniform(0, 0.6, rows)) > 0.8).astype(int)
    return frame


def _as_text(x):
    return x.astype(str)


def fitted(frame: pd.DataFrame, estimator):
    """`estimator` behind the column handling that the hostile features need."""
    columns = ColumnTransformer([
        ("numbers", SimpleImputer(), ["income", "debt"]),
        ("text", make_pipeline(FunctionTransformer(_as_text),
                               OrdinalEncoder(handle_unknown="use_encoded_value", unknown_value=-1,
                                              encoded_missing_value=-1)), [NOTE]),
    ])
    return make_pipeline(columns, estimator).fit(frame[FEATURES], frame["target"])


def registered(seed: int, rows: int) -> dict:
    """Two classifiers and two regressors, with names that are hostile too."""
    out = {}
    for regression, kinds in [(False, [LogisticRegression(max_iter=500), DecisionTreeClassifier(max_depth=3, random_state=0)]),
                              (True, [Ridge(), DecisionTreeRegressor(max_depth=3, random_state=0)])]:
        frame = hostile_frame(rows, seed, regression)
        for estimator in kinds:
            name = f"{type(estimator).__name__} <b>{'$x$' if regression else '{0}'}</b>"
            out[name] = register_pipeline(fitted(frame, estimator), frame, target="target", features=FEATURES)
    return out


# ---------------------------------------------------------------------------
# What the user does

TYPED = ["0.5", "", " ", "abc", "nan", "-1", "1e308", "9" * 40, "0,7", "{0}", "$x$", BOLD, "0.2"]
SELECTIONS = (widgets.Dropdown, widgets.ToggleButtons, widgets.Select, widgets.RadioButtons)
SLIDERS = (widgets.FloatSlider, widgets.IntSlider)
RANGES = (widgets.FloatRangeSlider, widgets.IntRangeSlider)
NUMBER_BOXES = (widgets.FloatText, widgets.BoundedFloatText, widgets.IntText, widgets.BoundedIntText)
CONTROLS = SELECTIONS + SLIDERS + RANGES + NUMBER_BOXES + (widgets.Text, widgets.Button, widgets.Checkbox)


def live_controls(frontend, roots) -> list:
    """The controls a user can reach: on show, not hidden, not disabled."""
    found, seen = [], set()

    def visit(w):
        if id(w) in seen or is_hidden(w):
            return
        seen.add(id(w))
        if isinstance(w, CONTROLS) and not getattr(w, "disabled", False):
            found.append(w)
        for child in getattr(w, "children", ()) or ():
            visit(child)
        if isinstance(w, widgets.Output):
            for shown in frontend.area(w).widgets():
                visit(shown)

    for root in roots:
        visit(root)
    return found


def _on_step(value, low, step):
    return low + round((value - low) / step) * step if step else value


def act(frontend, control, rng: random.Random) -> str:
    """Acts on `control` as the user would; what was done, for the trail."""
    if isinstance(control, widgets.Button):
        frontend.click(control)
        return "click"
    if isinstance(control, SELECTIONS):
        values = [o[1] if isinstance(o, tuple) else o for o in control.options]
        if not values:
            return "nothing to choose"
        value = rng.choice(values)
        frontend.set_value(control, value)
        return f"choose {_short(value)}"
    if isinstance(control, RANGES):
        low, high = sorted(_on_step(rng.uniform(control.min, control.max), control.min, control.step)
                           for _ in range(2))
        value = tuple(min(max(v, control.min), control.max) for v in (low, high))
        if isinstance(control, widgets.IntRangeSlider):
            value = tuple(int(v) for v in value)
        frontend.set_value(control, value)
        return f"range {value}"
    if isinstance(control, SLIDERS):
        value = min(max(_on_step(rng.uniform(control.min, control.max), control.min, control.step), control.min),
                    control.max)
        if isinstance(control, widgets.IntSlider):
            value = int(value)
        frontend.set_value(control, value)
        return f"slide {value!r}"
    if isinstance(control, NUMBER_BOXES):
        # The front end sends numbers only (never NaN); a bounded box holds them to its bounds.
        whole = isinstance(control, (widgets.IntText, widgets.BoundedIntText))
        low = getattr(control, "min", -10.0)
        high = getattr(control, "max", 10.0)
        choices = [0, 1, -1, low, high, rng.uniform(low, min(high, 50)), 10**6, 0.8, 30]
        value = rng.choice(choices)
        value = int(value) if whole else float(value)
        if isinstance(control, (widgets.BoundedFloatText, widgets.BoundedIntText)):
            value = min(max(value, control.min), control.max)
        frontend.set_value(control, value)
        return f"type number {value!r}"
    if isinstance(control, widgets.Text):
        text = rng.choice(TYPED)
        frontend.type_text(control, text)
        return f"type {_short(text)}"
    if isinstance(control, widgets.Checkbox):
        frontend.set_value(control, not control.value)
        return f"tick {not control.value}"
    raise AssertionError(f"no action for {describe_widget(control)}")


def _short(value) -> str:
    text = repr(value)
    return text if len(text) <= 60 else text[:57] + "..."


def _weight(control) -> float:
    """How often a control is picked.  Switching tabs is favoured, choosing a
    model (which starts over with no group pairs) is not, and ADD is, so that
    the walk spends its time on data: pairs of hostile groups in every chart."""
    if isinstance(control, widgets.ToggleButtons):
        return 2
    if isinstance(control, widgets.Dropdown) and control.options[:1] == ("Select Model",):
        return 0.3
    if isinstance(control, widgets.Button):
        return {"ADD": 4, "Compare": 0.5}.get(control.description, 1)
    return 1


# ---------------------------------------------------------------------------
# What must hold after every event

# Errors that the dashboards show inside an output area by design, as the
# service's refusal of what the user asked for: (type, pattern of the message).
# Anything else there (a TypeError from deep inside pandas, an IndexError of our
# own) is a fault.  Refusals of a group pair are not tracebacks at all: the
# "Setting" tab shows them as notices.
ACCEPTED_ERRORS: list[tuple[type, str]] = [
    # Compare with a classifier beside a regressor: the comparison service says
    # why in the card's area, and the card stays usable.
    (ValueError, r"^the compared models must all be classifiers or all be regressors$"),
    # DEL with a row that another view of the same comparison deleted first
    # (the card and the programmatic entry share one comparison) or that a new
    # comparison no longer has: the service names the row, the table stays.
    (IndexError, r"^no group pair at row \d+: the group table has \d+ rows$"),
]


class Walk:
    def __init__(self, frontend, roots, case: str, seed: int):
        self.frontend = frontend
        self.roots = roots
        self.case, self.seed = case, seed
        self.rng = random.Random(seed)
        self.trail: list[str] = []
        self.seen: dict[int, int] = {}  # area id -> items of its history already checked

    def fail(self, problem: str):
        lines = "\n".join(f"  {i:3d}. {step}" for i, step in enumerate(self.trail, 1))
        pytest.fail(f"{self.case}, seed {self.seed}, after {len(self.trail)} events: {problem}\n"
                    f"events so far (the same seed walks the same way again):\n{lines}", pytrace=False)

    def step(self):
        controls = live_controls(self.frontend, self.roots)
        if not controls:
            self.fail("no control left to act on")
        control = self.rng.choices(controls, weights=[_weight(c) for c in controls])[0]
        before = describe_widget(control)
        try:
            done = act(self.frontend, control, self.rng)
        except Exception as error:  # noqa: BLE001 -- reported with the trail
            self.trail.append(f"{before}: raised")
            self.fail(f"acting raised {type(error).__name__}: {error}")
        self.trail.append(f"{before[:120]}: {done}")
        self.check()

    def check(self):
        log_errors = self.frontend.unread_log_errors()
        if log_errors:
            self.frontend.log_errors()  # read: this test reports them itself
            self.fail("error in the log console:\n" + "\n".join(e.text for e in log_errors))
        for area in self.frontend.areas():
            start = self.seen.get(id(area), 0)
            new = area.history[start:]
            self.seen[id(area)] = len(area.history)
            for item in new:
                self.check_item(item)
        for root in self.roots:
            for w in self.frontend.walk(root):
                if w.comm is None:
                    self.fail(f"a closed widget on show: {describe_widget(w)}")
                self.check_state(w)
                self.check_widget_html(w)

    def check_state(self, w):
        problem = state_json_problem(w)
        if problem is not None:
            self.fail(problem)

    def check_item(self, item):
        if item.kind == "error":
            if not any(isinstance(item.exception, kind) and re.search(pattern, item.message)
                       for kind, pattern in ACCEPTED_ERRORS):
                self.fail(f"error in an output area:\n{item.text}")
        elif item.kind in ("widget", "notice"):
            self.check_widget_html(item.obj)
        elif item.kind == "table":
            self.check_html(item.html, "table")
            try:
                html_table_rows(item.html)
            except AssertionError as error:
                self.fail(f"table: {error}")
        elif item.kind == "html":
            self.check_html(item.html, "html output")
        elif item.kind == "stream" and item.name == "stderr":
            self.fail(f"printed to stderr in an area: {item.text[:500]!r}")

    def check_widget_html(self, w):
        if isinstance(w, (widgets.HTML, widgets.HTMLMath, widgets.Label)):
            self.check_html(w.value, f"widget {describe_widget(w)}")

    def check_html(self, html: str, where: str):
        for raw in RAW_MARKUP:
            if raw in html:
                self.fail(f"raw {raw!r} in {where}: {html[:300]!r}")


# ---------------------------------------------------------------------------
# The walks

# (dashboard, seed, rows): a data set of a few rows leaves groups, classes and
# segments empty in the evaluated split.
_SEEDS = os.environ.get("VEXO_WALK_SEEDS")
CASES = ([(d, int(s), rows) for s in _SEEDS.split(",") for d in ("single", "comparison") for rows in (150, 12)]
         if _SEEDS else [("single", 1, 150), ("single", 2, 12), ("comparison", 3, 150), ("comparison", 4, 12)])


@pytest.mark.parametrize("dashboard, seed, rows", CASES, ids=[f"{d}-seed{s}-{r}rows" for d, s, r in CASES])
def test_random_walk_leaves_no_error_and_nothing_unescaped(frontend, dashboard, seed, rows):
    registry = registered(seed, rows)
    if dashboard == "single":
        panel = fairness_panel.FairnessPanel(registered_pipeline=registry)
        roots = [panel.fairness_panel()]
    else:
        panel = fairness_panel.FairnessComparePanel(registered_pipeline=registry)
        classifiers = list(registry)[:2]
        roots = [panel.compare_panel(), panel.compare_high_code_panel(*classifiers)]
    walk = Walk(frontend, roots, f"{dashboard} dashboard on {rows} rows", seed)
    walk.check()
    for _ in range(EVENTS):
        walk.step()
