"""A seeded random differential net for the fairness service: every figure it
shows, set against the README's definitions computed here with NumPy, pandas
and scikit-learn (oracle.py), over data and sequences that single calls miss.

Each case draws a data set (numbers with ties, gaps, infinities, -0.0 beside
0.0, subnormals, huge and tiny ranges; text and category columns with missing
values and unused categories; a category written two ways, such as 1, 1.0 and
True; weight columns), loaded as a user may load it (NumPy columns, after
convert_dtypes() or Arrow-backed, at times with a date with a time zone
beside), fits real models on it (a logistic regression or a
tree behind preprocessing, a regressor, a model that fills gaps in its input
in place, stand-ins whose predictions are a column of the data and so can be
constant, missing or infinite), registers them with a random split and walks
a random sequence: pairs of every kind added and removed at random positions,
refused where they must be, a model refitted in place. After each step it
checks the figures of the services over the registrations (every metric,
segments, the threshold grid and the chosen threshold, rebinning, feature
removal, a second service, the comparison). A second test hands out frames
and writes into them in every way pandas, NumPy and scikit-learn allow, and
checks that nothing else moved.

A case is its seed, in the test id: `pytest -k "sequence and seed17]"` repeats
it alone, and a failure lists every step of the case. For hunting locally,
`VEXO_DIFFERENTIAL_SEEDS=100-399` walks other seeds, and
`VEXO_DIFFERENTIAL_KEEP_GOING=1` goes on after a figure differs and lists
every difference at the end.
"""

from __future__ import annotations

import contextlib
import copy
import os
import warnings
from dataclasses import dataclass, field

import numpy as np
import pandas as pd
import pytest
from sklearn.base import BaseEstimator, ClassifierMixin, RegressorMixin
from sklearn.compose import ColumnTransformer
from sklearn.dummy import DummyClassifier, DummyRegressor
from sklearn.impute import SimpleImputer
from sklearn.linear_model import LinearRegression, LogisticRegression, Ridge
from sklearn.metrics import get_scorer_names
from sklearn.model_selection import train_test_split
from sklearn.pipeline import make_pipeline
from sklearn.preprocessing import FunctionTransformer, OneHotEncoder, StandardScaler, normalize
from sklearn.tree import DecisionTreeClassifier, DecisionTreeRegressor

from oracle import (DISPLAY_NAMES, GRID_METRICS, METRICS, MITIGATION_PASS_LINES, SPREADS, Pair, as_numbers,
                    category_name, fairness, grid_thresholds, numbers, quantile_rebinned, range_merged, removed, score,
                    segments, verdict_agrees)
from vexo.pipeline import register_pipeline
from vexo.workflow.fairness_api import FairnessAPI, FairnessAPI_ziriv, FairnessCompareAPI

try:
    import pyarrow  # noqa: F401
    ARROW = True
except ImportError:
    ARROW = False


def _seeds(text: str) -> list[int]:
    out = []
    for part in text.split(","):
        low, _, high = part.partition("-")
        out.extend(range(int(low), int(high or low) + 1))
    return out


_HUNT = os.environ.get("VEXO_DIFFERENTIAL_SEEDS")
# Hunting: go on after a figure differs, and list every difference at the end.
KEEP_GOING = os.environ.get("VEXO_DIFFERENTIAL_KEEP_GOING") == "1"
# The first cases, and a few further ones whose data reach rare corners (an
# edge between -0.0 and 0.0, a bin of one repeated value, a constant or
# overflowing feature mean).
SEQUENCE_SEEDS = _seeds(_HUNT) if _HUNT else list(range(1, 29)) + [41, 111, 207, 261, 372]
ISOLATION_SEEDS = _seeds(_HUNT) if _HUNT else list(range(1, 13)) + [174, 289]

RTOL = 1e-9


# ---------------------------------------------------------------------------
# Models


def clean_numbers(X):
    """Numbers a linear model can take: gaps 0, the infinite and huge held to +-1e6."""
    values = pd.DataFrame(X).astype(float).to_numpy()
    return np.nan_to_num(np.clip(values, -1e6, 1e6))


def as_text(X):
    return pd.DataFrame(X).astype(str)


def fill_in_place(X):
    """Fills the gaps of the numbers of the frame it is handed, in place (flags
    have none, and pandas 2.0 cannot fill an Arrow column of them with 0)."""
    numbers = [c for c in X.columns if pd.api.types.is_numeric_dtype(X[c]) and not pd.api.types.is_bool_dtype(X[c])]
    with warnings.catch_warnings():  # pandas 2 warns of a write into what may be a slice: that is the point
        warnings.simplefilter("ignore")
        X.fillna({c: 0 for c in numbers}, inplace=True)
    return X


class ColumnScore(ClassifierMixin, BaseEstimator):
    """P(positive class) = scale * the column "s": constant, missing, infinite, whatever it holds."""

    def __init__(self, scale=1.0):
        self.scale = scale

    def fit(self, X, y):
        self.classes_ = np.unique(np.asarray(y))
        self.scale_ = float(self.scale)
        return self

    def predict_proba(self, X):
        with np.errstate(all="ignore"):
            s = self.scale_ * as_numbers(X["s"])
            return np.column_stack([1 - s, s])

    def predict(self, X):
        return self.classes_[(self.predict_proba(X)[:, 1] >= 0.5).astype(int)]


class ColumnValue(RegressorMixin, BaseEstimator):
    """Predicts scale * the column "s"."""

    def __init__(self, scale=1.0):
        self.scale = scale

    def fit(self, X, y):
        self.scale_ = float(self.scale)
        return self

    def predict(self, X):
        with np.errstate(all="ignore"):
            return self.scale_ * as_numbers(X["s"])


MAX_ERROR = "neg_max_error" if "neg_max_error" in get_scorer_names() else "max_error"
CLASSIFIER_EXTRA_SCORING = {"BA": "balanced_accuracy", "Prec": "precision", "Rec": "recall", "AP": "average_precision",
                            "Jac": "jaccard", "Brier": "neg_brier_score"}
REGRESSOR_EXTRA_SCORING = {"EV": "explained_variance", "MaxErr": MAX_ERROR, "MedAE": "neg_median_absolute_error"}
DEFAULT_SCORING = {True: {"Accuracy": "accuracy", "AUC": "roc_auc", "F1": "f1"},
                   False: {"MSE": "neg_mean_squared_error", "MAE": "neg_mean_absolute_error", "R2": "r2"}}


# ---------------------------------------------------------------------------
# Data


def number_column(rng, n, kind) -> np.ndarray:
    if kind == "normal":
        x = rng.normal(50, 10, n)
    elif kind == "lattice":  # ties on multiples of 0.1, whose sums do not round back
        x = rng.integers(0, 8, n) * 0.1
    elif kind == "specials":
        x = rng.normal(0, 1, n)
        marks = rng.random(n)
        x[marks < 0.08] = np.nan
        x[(marks >= 0.08) & (marks < 0.11)] = np.inf
        x[(marks >= 0.11) & (marks < 0.14)] = -np.inf
        x[(marks >= 0.14) & (marks < 0.2)] = -0.0
        x[(marks >= 0.2) & (marks < 0.26)] = 0.0
    elif kind == "zeros":  # -0.0 beside 0.0, at the low end or inside
        values = [-0.0, 0.0, 1.0, 0.25] + ([-1.0] if rng.random() < 0.5 else [])
        x = np.array(values)[rng.integers(0, len(values), n)]
    elif kind == "tiny":
        x = rng.integers(0, 30, n) * 5e-324 * rng.choice([-1.0, 1.0], n)
    elif kind == "huge":
        x = np.array([-1e300, -3e299, 0.0, 3e299, 1e300])[rng.integers(0, 5, n)]
    elif kind == "widest":  # sums overflow, though every mean is a float
        x = np.array([-1.5e308, 0.0, 1.0, 1.7e308])[rng.integers(0, 4, n)]
    elif kind == "thousands":
        x = (rng.integers(0, 61, n) * 1000 + rng.choice([0.0, 10.0])).astype(float)
    elif kind == "constant":
        x = np.full(n, rng.choice([0.1, 1234.567, 730000.0, -0.0]))
    else:  # "few"
        x = np.array([3.0, 3.0, 7.5, -1.0])[rng.integers(0, 4, n)]
    if kind not in ("specials", "constant") and rng.random() < 0.3:
        x = x.copy()
        x[rng.random(n) < 0.07] = np.nan
    return x


NUMBER_KINDS = ["normal", "lattice", "specials", "zeros", "zeros", "tiny", "huge", "thousands", "constant", "few"] * 2 \
    + ["widest"]


def score_column(rng, n, classifier) -> np.ndarray:
    kind = rng.choice(["random", "lattice", "gaps", "infinite", "constant", "wild"])
    if kind == "random":
        return rng.random(n)
    if kind == "lattice":  # many predictions exactly on a threshold
        return rng.integers(0, 21, n) * 0.05
    if kind == "gaps":
        s = rng.random(n)
        s[rng.random(n) < 0.1] = np.nan
        return s
    if kind == "infinite":
        s = rng.random(n)
        s[rng.random(n) < 0.05] = np.inf
        s[rng.random(n) < 0.03] = -np.inf
        return s
    if kind == "constant":
        return np.full(n, rng.choice([0.1, 0.3, 0.5]) if classifier else rng.choice([0.1, 1234.567]))
    return number_column(rng, n, str(rng.choice(NUMBER_KINDS)))


def objects(rng, n, values) -> np.ndarray:
    out = np.empty(n, dtype=object)
    for i, k in enumerate(rng.integers(0, len(values), n)):
        out[i] = values[k]
    return out


def weight_column(rng, n) -> np.ndarray:
    kind = rng.choice(["uniform", "zeros", "counts", "large"] * 3 + ["subnormal"])
    if kind == "uniform":
        return np.round(rng.random(n), 3)
    if kind == "zeros":
        return np.where(rng.random(n) < 0.5, 0.0, rng.random(n))
    if kind == "counts":
        return rng.integers(0, 4, n).astype(float)
    if kind == "subnormal":
        return rng.integers(0, 5, n) * 5e-324
    return rng.random(n) * 1e150


def ranks(x) -> np.ndarray:
    """Rank of each value among the column, gaps at the middle: a target that follows a wild column."""
    r = pd.Series(x).rank(pct=True).to_numpy()
    return np.nan_to_num(r, nan=0.5)


LABELS = [(0, 1), ("no", "yes"), (False, True), (3, 7)]
TWO_WAYS = [1, 1.0, True, 2, 2.0, 0, False, None]


def random_frame(rng, n, classifier) -> pd.DataFrame:
    frame = pd.DataFrame({
        "a1": number_column(rng, n, str(rng.choice(NUMBER_KINDS))),
        "a2": number_column(rng, n, str(rng.choice(NUMBER_KINDS))),
        "x1": number_column(rng, n, str(rng.choice(NUMBER_KINDS))),
        "x2": rng.integers(0, 5, n),
        "s": score_column(rng, n, classifier),
        "k": objects(rng, n, TWO_WAYS),
        "code": np.array([1.0, 2.0, 3.0, np.nan])[rng.integers(0, 4, n)],
        "b": rng.random(n) < 0.4,
        "w1": weight_column(rng, n),
        "w2": weight_column(rng, n),
        "w3": weight_column(rng, n),
    })
    if rng.random() < 0.3:  # a nullable integer column with gaps
        frame["x2"] = pd.array(np.where(rng.random(n) < 0.1, None, frame["x2"]), dtype="Int64")
    texts = objects(rng, n, ["a", "b", "c", "<b>d</b>", None, np.nan])
    frame["t"] = pd.array(texts, dtype="string") if rng.random() < 0.3 else pd.Series(texts, dtype=object)
    categories = ["q", "p", "zz", "r"]  # "zz" never occurs; the order is not alphabetical
    frame["c"] = pd.Categorical(objects(rng, n, ["p", "q", "r", None]), categories=categories)
    latent = (ranks(frame["s"] if rng.random() < 0.5 else frame["x1"]) + 0.5 * rng.random(n)
              + 0.2 * (frame["t"] == "a").fillna(False).to_numpy(dtype=float))
    if classifier:
        negative, positive = LABELS[rng.integers(0, len(LABELS))]
        is_positive = latent > np.median(latent)
        is_positive[:2] = [False, True]  # both classes, whatever the split
        frame["y"] = np.where(is_positive, positive, negative)
    else:
        y = 10 * latent + rng.normal(0, 1, n)
        frame["y"] = np.round(y, 1) if rng.random() < 0.5 else y
    index_kind = rng.choice(["range", "shuffled", "labels"])
    if index_kind == "shuffled":
        frame.index = rng.permutation(n) + 100
    elif index_kind == "labels":
        frame.index = [f"r{i}" for i in range(n)]
    return frame


# How a user may have loaded the frame: as built (NumPy columns, text as
# objects or pandas' string), after convert_dtypes() (nullable numbers,
# booleans and text; integral floats become integers), with Arrow-backed
# columns; and a date column with a time zone beside, at times.
LOADINGS = ["as built"] * 5 + ["convert_dtypes()"] * 2 + (["pyarrow"] if ARROW else [])


def as_loaded(frame, rng):
    """(how, the frame as loaded so)."""
    how = str(rng.choice(LOADINGS))
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # NumPy's overflow in pandas' test of huge floats for integers
        if how == "convert_dtypes()":
            frame = frame.convert_dtypes()
        elif how == "pyarrow":
            frame = frame.convert_dtypes(dtype_backend="pyarrow")
    if rng.random() < 0.3:
        dates = pd.Series(pd.date_range("2024-03-30", periods=len(frame), freq="37min", tz="Europe/Paris"),
                          index=frame.index)
        frame["d"] = dates.where(rng.random(len(frame)) > 0.1)
        how += ", with a date"
    return how, frame


CATEGORICAL = ["k", "code"]


def is_categorical(frame, column) -> bool:
    """The README's default: a column is categorical when its values are not numbers, or listed."""
    dtype = frame[column].dtype
    return (column in CATEGORICAL or pd.api.types.is_bool_dtype(dtype)
            or not pd.api.types.is_numeric_dtype(dtype))


def fit_model(rng, frame, classifier, family):
    """A fitted model of `family` and the features it reads."""
    target = frame["y"]
    if family == "column":
        features = ["s", "x1"]
        model = (ColumnScore if classifier else ColumnValue)(scale=float(rng.choice([1.0, 1.0, 0.5, 2.0])))
        return model.fit(frame[features], target), features
    if family == "constant":
        features = ["x1", "t"]
        model = (DummyClassifier(strategy="prior") if classifier
                 else DummyRegressor(strategy="constant", constant=float(rng.choice([0.1, 1234.567]))))
        return model.fit(frame[features], target), features
    numeric = ["x1", "x2"] + (["s"] if rng.random() < 0.5 else [])
    # A zero is no category: a model that fills gaps with 0 reads numbers and flags alone.
    texts = [c for c in (["b"] if family == "fills in place" else ["t", "c", "b"]) if rng.random() < 0.5]
    parts = [("numbers", make_pipeline(FunctionTransformer(clean_numbers), StandardScaler()), numeric)]
    if texts:
        parts.append(("texts", make_pipeline(FunctionTransformer(as_text), OneHotEncoder(handle_unknown="ignore")),
                      texts))
    columns = ColumnTransformer(parts)
    if family == "tree":
        estimator = (DecisionTreeClassifier if classifier else DecisionTreeRegressor)(
            max_depth=int(rng.integers(2, 6)), random_state=0)
    elif classifier:
        estimator = LogisticRegression(C=float(rng.choice([0.05, 1.0, 100.0])), max_iter=500)
    else:
        estimator = Ridge() if rng.random() < 0.5 else LinearRegression()
    steps = [columns, estimator]
    if family == "fills in place":
        steps.insert(0, FunctionTransformer(fill_in_place))
    features = numeric + texts
    return make_pipeline(*steps).fit(frame[features], target), features


FAMILIES = ["linear", "tree", "fills in place", "column", "column", "constant"]


def refit_in_place(rng, model, frame, features, classifier):
    """The same model object fitted again, as a user refits it: other
    settings or other rows, so that its predictions change."""
    if isinstance(model, (ColumnScore, ColumnValue)):
        model.set_params(scale=model.scale_ * float(rng.choice([0.5, 0.8, 1.5])))
        model.fit(frame[features], frame["y"])
        return
    if isinstance(model, DummyRegressor):
        model.set_params(constant=float(model.constant) + 1.0)
        model.fit(frame[features], frame["y"])
        return
    if not isinstance(model, DummyClassifier):
        rows = rng.choice(len(frame), len(frame), replace=True)
        rows[:2] = [0, 1]  # both classes
    else:
        rows = np.concatenate([[0, 1], np.flatnonzero(frame["y"] == frame["y"].iloc[1])])
    target = frame["y"].iloc[rows]  # of the dtype the model was first fitted on
    model.fit(frame.iloc[rows][features], target if classifier else target * 2.0 + 1.0)


# ---------------------------------------------------------------------------
# Registrations and what the definitions say of them


def random_split(rng, n):
    """(keywords for register_pipeline, the evaluated row positions the README promises)."""
    kind = rng.choice(["train_test_split", "a run of rows", "random positions", "a run for training"])
    if kind == "train_test_split":
        test_size, state = float(rng.choice([0.25, 0.3, 0.5])), int(rng.integers(0, 100))
        _, test = train_test_split(np.arange(n), test_size=test_size, random_state=state)
        return {"test_size": test_size, "random_state": state}, np.sort(test)  # the rows in their order
    if kind == "a run of rows":
        start = int(rng.integers(0, n // 3))
        stop = int(rng.integers(start + max(n // 3, 2), n + 1))
        test = np.arange(start, min(stop, n))
        if len(test) == n:
            test = test[1:]
        return {"test_index": test}, test
    if kind == "random positions":
        test = rng.choice(n, int(rng.integers(max(n // 4, 2), n)), replace=False)
        return {"test_index": test}, test
    train = np.arange(0, int(rng.integers(1, max(n // 2, 2))))
    return {"train_index": train}, np.setdiff1d(np.arange(n), train)


@dataclass
class Expected:
    """One registration as the definitions see it: the evaluated rows of the
    caller's frame as registered, the outcome, and the model's predictions
    (a copy of the model, as it was when the registration was first used)."""

    name: str
    rows: pd.DataFrame
    model: object
    features: list
    classifier: bool
    scoring: dict
    p: np.ndarray = field(init=False)
    y: np.ndarray = field(init=False)

    def __post_init__(self):
        self.model = copy.deepcopy(self.model)
        self.p = self.predict(self.rows)
        target = self.rows["y"]
        self.y = ((target == self.model.classes_[1]).to_numpy(dtype=float) if self.classifier
                  else as_numbers(target))
        self._weights = {}

    def predict(self, frame) -> np.ndarray:
        X = frame[self.features].copy(deep=True)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            if self.classifier:
                return np.asarray(self.model.predict_proba(X), dtype=float)[:, 1]
            return np.asarray(self.model.predict(X), dtype=float).ravel()

    def weights(self, pair):
        key = id(pair)
        if key not in self._weights:
            self._weights[key] = (pair, pair.weights(self.rows))
        return self._weights[key][1]

    def metric(self, pair, metric, fav, t, p=None, rows=None):
        w_ref, w_pro = self.weights(pair)
        p = self.p if p is None else p
        if rows is None:
            return fairness(metric, p, self.y, w_ref, w_pro, fav, t, self.classifier)
        return fairness(metric, p[rows], self.y[rows], w_ref[rows], w_pro[rows], fav, t, self.classifier)

    def scorer(self, name, thresholding=False):
        own = {"ACC": "accuracy", "F1": "f1"}
        if thresholding and name in own:
            return own[name]
        return self.scoring.get(name, own.get(name, name))

    def score(self, name, p, t, thresholding=False):
        return score(self.scorer(name, thresholding), self.y, p, t)


class World:
    """A case: the caller's frame, its models of one kind, their registrations."""

    def __init__(self, seed, rows=None):
        self.seed = seed
        self.rng = rng = np.random.default_rng(seed)
        self.classifier = bool(rng.random() < 0.7)
        n = rows or int(rng.choice([12, 40, 150, 400, 400, 900, 1600]))
        # How the frame was loaded is drawn apart, so that each seed draws the
        # rest of its case as it did before loadings were drawn.
        loading, self.frame = as_loaded(random_frame(rng, n, self.classifier), np.random.default_rng([seed, 30]))
        self.as_registered = self.frame.copy(deep=True)
        self.trail: list[str] = [f"seed {seed}: {'classifier' if self.classifier else 'regressor'}, {n} rows, "
                                 f"loaded {loading}"]
        for column in ["a1", "a2", "x1", "s", "w1", "w2", "w3"]:
            x = as_numbers(self.frame[column])
            finite = x[np.isfinite(x)]
            span = [finite.min(), finite.max()] if finite.size else []
            self.trail.append(f"  {column}: {len(np.unique(finite))} distinct finite values in {span}, "
                              f"{int(np.isnan(x).sum())} missing, {int(np.isinf(x).sum())} infinite")
        self.registrations = []  # (registered pipeline, Expected, split keywords)
        self.failures: list[str] = []
        for k in range(int(rng.integers(2, 4))):
            self.register(str(rng.choice(FAMILIES)), name=f"model {k}")

    def register(self, family, name, model=None, features=None, split=None, scoring="random"):
        rng = self.rng
        if model is None:
            model, features = fit_model(rng, self.frame, self.classifier, family)
        if split is None:
            split = random_split(rng, len(self.frame))
        keywords, test = split
        if scoring == "random":
            scoring = None
            if rng.random() < 0.5:
                extra = CLASSIFIER_EXTRA_SCORING if self.classifier else REGRESSOR_EXTRA_SCORING
                scoring = dict(DEFAULT_SCORING[self.classifier])
                scoring.update(dict([list(extra.items())[int(rng.integers(0, len(extra)))]]))
        pipeline = register_pipeline(model, self.frame, "y", features, categorical=CATEGORICAL, scoring=scoring,
                                     **keywords)
        expected = Expected(name, self.as_registered.iloc[test].reset_index(drop=True), model, features,
                            self.classifier, scoring or DEFAULT_SCORING[self.classifier])
        self.registrations.append((pipeline, expected, split))
        self.trail.append(f"register {name}: {type(model).__name__} {family}, features {features}, "
                          f"split {sorted(keywords)}, scoring {scoring}")
        return pipeline, expected

    def say(self, text):
        self.trail.append(text)

    def check(self, check, *args, **kwargs):
        try:
            check(*args, **kwargs)
        except AssertionError as failure:
            if not KEEP_GOING:
                raise
            first = " / ".join(line.strip() for line in str(failure).splitlines()[:4] if line.strip())
            self.failures.append(f"{check.__name__}: {first}")
            self.say(f"  FAILED {check.__name__}: {first}")

    def explain(self) -> str:
        return "\n".join(f"  {line}" for line in self.trail)


@contextlib.contextmanager
def the_case(world):
    """A failure names the case and every step so far: the seed walks the same way again."""
    try:
        yield
    except Exception as failure:
        raise AssertionError(f"{type(failure).__name__}: {failure}\n\nthe case so far:\n{world.explain()}") \
            from failure
    if world.failures:
        raise AssertionError(f"{len(world.failures)} differences:\n" + "\n".join(world.failures)
                             + f"\n\nthe case:\n{world.explain()}")


# ---------------------------------------------------------------------------
# Comparisons


def absolute_tolerance(metric):
    return 1e-9 if metric in SPREADS else 1e-12


def close(shown, expected, what, metric=None):
    shown = np.asarray(shown, dtype=float)
    expected = np.asarray(expected, dtype=float)
    assert shown.shape == expected.shape, f"{what}: {shown.shape} figures, expected {expected.shape}"
    np.testing.assert_allclose(shown, expected, rtol=RTOL, atol=absolute_tolerance(metric), equal_nan=True,
                               err_msg=what)


def verdict_close(shown, metric, expected, metric_threshold, fav):
    """The verdict agrees with the expected value, a value as close to the pass
    line as `close` allows the shown one to be counting as a tie."""
    tie = absolute_tolerance(metric) + RTOL * abs(expected)
    return verdict_agrees(shown, metric, expected, metric_threshold, fav, tie=tie)


def any_of(expectations, check, what):
    """`check(e)` holds for one of the expectations (a registration whose model
    was refitted in place may show the model as it was or as it is, but one of
    them throughout)."""
    failures = []
    for e in expectations:
        try:
            check(e)
            return
        except AssertionError as failure:
            failures.append(f"against {e.name}: {failure}")
    raise AssertionError(f"{what}:\n" + "\n".join(failures))


def favourable_setting(rng, e: Expected):
    """A favourable class and threshold: often exactly a prediction, where >= and > part."""
    finite = e.p[np.isfinite(e.p)]
    candidates = [0.5, 0.0, -0.0] if e.classifier else [float(np.median(e.y)), 0.0]
    if finite.size:
        ordered = np.unique(finite)
        candidates += [float(rng.choice(finite)), float(rng.choice(finite)), float(ordered[0]), float(ordered[-1])]
        if len(ordered) > 1:
            k = int(rng.integers(0, len(ordered) - 1))
            with np.errstate(over="ignore"):
                middle = ordered[k] / 2 + ordered[k + 1] / 2
            candidates.append(float(middle))
    if not e.classifier:
        candidates.append(float(rng.choice(e.y)))
    t = float(rng.choice(candidates))
    return int(rng.integers(0, 2)), t if np.isfinite(t) else 0.5


def metric_threshold(rng, metric):
    return float(rng.choice([0.0, 10.0, 30.0] if metric in SPREADS else [0.5, 0.8, 1.0, 1.25]))


def check_pair_metrics(service, e_list, pairs, fav, t, metrics=METRICS):
    for metric in metrics:
        shown = numbers(service._pair_metrics(metric, fav, t))
        any_of(e_list, lambda e: close(shown, [e.metric(pair, metric, fav, t) for pair in pairs],
                                        f"{metric}, class {fav}, threshold {t!r}", metric),
               f"{metric} of every pair")


def check_results_table(table, e, pairs, metric, fav, t, m):
    """Rows of `performance_result` (of one model): pair, sizes, value, verdict."""
    assert len(table) == len(pairs), f"{len(table)} rows for {len(pairs)} pairs"
    for k, pair in enumerate(pairs):
        values = dict(zip(table.columns, table.iloc[k]))
        label = pair.label()
        if label is not None:
            assert values["Pair"] == label, (values["Pair"], label)
        w_ref, w_pro = e.weights(pair)
        for side, w in (("Reference", w_ref), ("Protected", w_pro)):
            size = values[f"{side} size"]
            if pair.kind == "weighted":
                rel = 5e-4 if w.sum() >= 1e15 * (1 - 1e-9) else 1e-9  # from 1e15 on, four significant digits
                assert float(size) == pytest.approx(w.sum(), rel=rel, abs=0.006), (side, size, w.sum())
            else:
                assert size == str(int(w.sum())), (pair, side, size, int(w.sum()))
        expected = e.metric(pair, metric, fav, t)
        close(numbers([values["Value"]]), [expected], f"{metric} of {pair}", metric)
        assert verdict_close(values["Result"], metric, expected, m, fav), (values["Result"], expected, m)


def check_performance(world, service, e_list_by_model, pairs, model_names=None):
    rng = world.rng
    metric = str(rng.choice(METRICS))
    fav, t = favourable_setting(rng, e_list_by_model[0][0])
    m = metric_threshold(rng, metric)
    world.say(f"  performance {metric}, class {fav}, threshold {t!r}, metric threshold {m}")
    service.performance(metric=metric, favorable_class=fav, favorable_threshold=t, metric_threshold=m)
    result = service.performance_result
    if model_names is None:
        any_of(e_list_by_model[0], lambda e: check_results_table(result, e, pairs, metric, fav, t, m), "performance")
        return
    assert list(dict.fromkeys(result["Model"])) == model_names
    for name, e_list in zip(model_names, e_list_by_model):
        block = result[result["Model"] == name].reset_index(drop=True)
        any_of(e_list, lambda e: check_results_table(block, e, pairs, metric, fav, t, m), f"performance of {name}")


SEGMENTED = ["a1", "a2", "x1", "x2", "s", "t", "c", "k", "code", "b", "w1"]


def check_segment_table(table, e, pairs, feature, bins, metric, fav, t, m):
    cut = segments(e.rows[feature], bins, is_categorical(e.rows, feature))
    assert len(table) == len(pairs) * len(cut), (
        f"{len(table)} rows; expected {len(cut)} segments {[sorted(s.names) for s in cut]} for each of "
        f"{len(pairs)} pairs; shown {list(dict.fromkeys(table['Segment']))}")
    k = 0
    for pair in pairs:
        for segment in cut:
            values = dict(zip(table.columns, table.iloc[k]))
            k += 1
            if segment.names:
                assert values["Segment"] in segment.names, (values["Segment"], sorted(segment.names))
            assert values["Rows"] == str(int(segment.rows.sum())), (values["Segment"], values["Rows"],
                                                                     int(segment.rows.sum()))
            if pair.label() is not None:
                assert values["Pair"] == pair.label()
            expected = e.metric(pair, metric, fav, t, rows=segment.rows)
            close(numbers([values["Value"]]), [expected], f"{metric} of {pair} in segment {values['Segment']}",
                  metric)
            assert verdict_close(values["Result"], metric, expected, m, fav), (values["Result"], expected)


def check_marginal(world, service, e_list_by_model, pairs, model_names=None):
    rng = world.rng
    feature = str(rng.choice(SEGMENTED if rng.random() < 0.5 else ["a1", "a2", "x1", "s"]))
    bins = int(rng.choice([0, 1, 2, 3, 4, 5, 7, 10]))
    metric = str(rng.choice(METRICS))
    fav, t = favourable_setting(rng, e_list_by_model[0][0])
    m = metric_threshold(rng, metric)
    world.say(f"  marginal {feature}, {bins} bins, {metric}, class {fav}, threshold {t!r}")
    service.marginal(segmented_feature=feature, favorable_class=fav, favorable_threshold=t, metric_threshold=m,
                     bins=bins, metric=metric)
    result = service.marginal_result
    if model_names is None:
        any_of(e_list_by_model[0], lambda e: check_segment_table(result, e, pairs, feature, bins, metric, fav, t, m),
               f"segments of {feature}")
        return
    assert list(dict.fromkeys(result["Model"])) == model_names
    for name, e_list in zip(model_names, e_list_by_model):
        block = result[result["Model"] == name].reset_index(drop=True)
        any_of(e_list, lambda e: check_segment_table(block, e, pairs, feature, bins, metric, fav, t, m),
               f"segments of {feature} for {name}")


def check_grid(world, service, e_list, pairs):
    rng = world.rng
    e0 = e_list[0]
    if not e0.classifier:
        with pytest.raises(ValueError):
            service.cal_cut_off(performance_metric="ACC", fairness_metric="AIR", favorable_class=1,
                                favorable_threshold_bins=10)
        return
    performance = str(rng.choice(["ACC", "F1"] + list(e0.scoring)))
    metric = str(rng.choice(GRID_METRICS))
    fav = int(rng.integers(0, 2))
    bins = int(rng.choice([1, 2, 5, 10, 20, 33]))
    world.say(f"  cal_cut_off {performance}, {metric}, class {fav}, {bins} intervals")
    if all(grid_thresholds(e.p, bins) is None for e in e_list):
        with pytest.raises(ValueError):
            service.cal_cut_off(performance_metric=performance, fairness_metric=metric, favorable_class=fav,
                                favorable_threshold_bins=bins)
        return
    grid = service.cal_cut_off(performance_metric=performance, fairness_metric=metric, favorable_class=fav,
                               favorable_threshold_bins=bins)

    def agrees(e):
        thresholds = grid_thresholds(e.p, bins)
        assert thresholds is not None
        shown = grid["Threshold"].to_numpy(dtype=float)
        if len(thresholds) == 1:  # one prediction value: one threshold, however many intervals
            np.testing.assert_array_equal(shown, thresholds)
            assert service.grid_step == 0.01
        else:
            np.testing.assert_array_equal(shown, thresholds)
            assert service.grid_step == pytest.approx(thresholds[1] - thresholds[0], rel=1e-9)
        assert list(grid.columns[:2]) == ["Threshold", performance]
        expected = [e.score(performance, e.p, th, thresholding=True) for th in thresholds]
        close(grid[performance], expected, f"{performance} on the grid")
        assert len(grid.columns) == 2 + len(pairs)
        for column, pair in zip(grid.columns[2:], pairs):
            close(grid[column], [e.metric(pair, metric, fav, th) for th in thresholds], f"{column} on the grid")

    any_of(e_list, agrees, "threshold grid")
    thresholds = grid["Threshold"].to_numpy(dtype=float)
    chosen = float(rng.choice([rng.choice(thresholds), rng.uniform(thresholds[0], thresholds[-1])
                               if np.isfinite(thresholds[-1] - thresholds[0]) else thresholds[0]]))
    world.say(f"  choose_cut_off {chosen!r}")
    view = service.choose_cut_off(favorable_threshold=chosen)

    def view_agrees(e):
        assert list(view.columns) == ["Group Pair", DISPLAY_NAMES[metric], "Result", performance]
        assert len(view) == len(pairs)
        for k, pair in enumerate(pairs):
            expected = e.metric(pair, metric, fav, chosen)
            close(numbers([view.iloc[k, 1]]), [expected], f"{metric} of {pair} at {chosen!r}")
            assert verdict_close(view.iloc[k, 2], metric, expected, MITIGATION_PASS_LINES[metric], fav)
            if pair.label() is not None:
                assert view.iloc[k, 0] == pair.label()
        close(numbers(view.iloc[:, 3]), [e.score(performance, e.p, chosen, thresholding=True)] * len(pairs),
              f"{performance} at {chosen!r}")

    any_of(e_list, view_agrees, "the chosen threshold")


def check_scenarios(result, e, pairs, scenarios, performance, metric, fav, t):
    """A feature removal or rebinning result: each scenario's model run on its
    own frame, every pair's metric and the performance beside it."""
    table = result["value"]
    assert list(dict.fromkeys(table.iloc[:, 0])) == [name for name, _ in scenarios]
    assert table.columns[6] == performance
    for name, frame in scenarios:
        rows = table[table.iloc[:, 0] == name]
        assert len(rows) == len(pairs), (name, len(rows))
        p = e.p if frame is None else e.predict(frame)
        expected = [e.metric(pair, metric, fav, t, p=p) for pair in pairs]
        close(numbers(rows["Fairness"]), expected, f"{metric} with {name}", metric)
        for shown, value in zip(rows["Result"], expected):
            assert verdict_close(shown, metric, value, MITIGATION_PASS_LINES[metric], fav), (name, shown, value)
        close(numbers(rows[performance]), [e.score(performance, p, t)] * len(pairs), f"{performance} with {name}")
        for shown, pair in zip(rows["Group Pair"], pairs):
            if pair.label() is not None:
                assert shown == pair.label()


def numerical_features(e):
    return [f for f in e.features if not is_categorical(e.rows, f)]


def check_feature_removal(world, service, e_list, pairs):
    rng = world.rng
    e0 = e_list[0]
    performance = str(rng.choice(list(e0.scoring)))
    metric = str(rng.choice(METRICS))
    fav, t = favourable_setting(rng, e0)
    world.say(f"  feature_select {performance}, {metric}, class {fav}, threshold {t!r}")
    result = service.feature_select(performance_metric=performance, fairness_metric=metric, favorable_class=fav,
                                    favorable_threshold=t)

    def agrees(e):
        scenarios = [("baseline", None)] + [(f, removed(e.rows, f, not is_categorical(e.rows, f))) for f in e.features]
        check_scenarios(result, e, pairs, scenarios, performance, metric, fav, t)

    any_of(e_list, agrees, "feature removal")


def check_rebinning(world, service, e_list, pairs):
    rng = world.rng
    e0 = e_list[0]
    features = numerical_features(e0)
    service.binning_result, service.binning_list, service.binning_dict = [], [], {}  # "Clear All"
    configs, open_config = [], {}
    for _ in range(int(rng.integers(1, 5))):
        if rng.random() < 0.25 and open_config:
            service.add_new_config()
            configs.append(open_config)
            open_config = {}
            continue
        # The column a stand-in model predicts from, most often: its bins are its predictions.
        feature = "s" if "s" in features and rng.random() < 0.7 else str(rng.choice(features))
        x = as_numbers(e0.rows[feature])
        finite = x[np.isfinite(x)]
        if rng.random() < 0.5 or not finite.size:
            bins = int(rng.choice([1, 2, 3, 4, 6]))
            service.set_feature_bin(binning_feature=feature, binning_method="quantile", binning_num=bins)
            open_config[feature] = ("quantile", bins)
        else:
            low, high = sorted(float(v) for v in rng.choice(finite, 2))
            if rng.random() < 0.5:  # one value merged with itself
                low = high
            service.set_feature_bin(binning_feature=feature, binning_method="customize", binning_range=(low, high))
            open_config[feature] = ("customize", (low, high))
    if open_config:
        configs.append(open_config)
    table = service.get_binning_table()
    assert list(table["Config"]) == [f"Config {k + 1}" for k, c in enumerate(configs) for _ in c]
    assert list(table["Feature"]) == [f for c in configs for f in c]
    for feature in features:
        x = as_numbers(e0.rows[feature])
        finite = x[np.isfinite(x)]
        if finite.size:
            assert tuple(service.get_binning_bound(feature)) == (finite.min(), finite.max())

    def rebinned(e, config):
        frame = e.rows
        for feature, (method, setting) in config.items():
            frame = (quantile_rebinned(frame, feature, setting) if method == "quantile"
                     else range_merged(frame, feature, *setting))
        return frame

    performance = str(rng.choice(list(e0.scoring)))
    metric = str(rng.choice(METRICS))
    fav, t = favourable_setting(rng, e0)
    # A bin of one repeated value keeps that value: at a threshold right there a
    # value rewritten slightly off changes sides.
    kept = np.zeros(len(e0.rows), dtype=bool)
    for config in configs:
        frame = rebinned(e0, config)
        for feature, (method, setting) in config.items():
            x = as_numbers(e0.rows[feature])
            with np.errstate(invalid="ignore"):
                binned = np.isfinite(x) if method == "quantile" else (x >= setting[0]) & (x <= setting[1])
            kept |= binned & (as_numbers(frame[feature]) == x)
    if kept.any() and np.isfinite(e0.p[kept]).any() and rng.random() < 0.8:
        t = float(rng.choice(e0.p[kept & np.isfinite(e0.p)]))
    world.say(f"  feature_rebinning {configs}, {performance}, {metric}, class {fav}, threshold {t!r}")
    result = service.feature_rebinning(performance_metric=performance, fairness_metric=metric, favorable_class=fav,
                                       favorable_threshold=t)

    def agrees(e):
        scenarios = [("baseline", None)] + [(f"Config {k + 1}", rebinned(e, c)) for k, c in enumerate(configs)]
        check_scenarios(result, e, pairs, scenarios, performance, metric, fav, t)

    any_of(e_list, agrees, "rebinning")
    kept = service.get_feature_rebinning_config(performance_metric=performance, fairness_metric=metric)
    pd.testing.assert_frame_equal(kept["value"], result["value"])


def check_rows(service, e):
    """get_df(): the evaluated rows of the caller's frame as registered, in the
    data set's column order, and the model's predictions."""
    frame = service.get_df()
    assert list(frame.columns) == list(e.rows.columns) + ["Prediction"]
    pd.testing.assert_frame_equal(frame[list(e.rows.columns)], e.rows, check_exact=True)
    np.testing.assert_array_equal(frame["Prediction"].to_numpy(dtype=float), e.p)


# ---------------------------------------------------------------------------
# Random pairs


def column_values(frame, column) -> list:
    values = frame[column].astype(object)
    return list(dict.fromkeys(v for v in values if not pd.isna(v)))


def random_pair(rng, world, pairs) -> Pair:
    frame = world.frame
    kinds = ["categorical", "categorical", "numerical", "numerical", "weighted", "two ways"]
    if any(p.kind == "numerical" for p in pairs):
        kinds.append("near twin")
    if pairs:
        kinds.append("again")
    kind = str(rng.choice(kinds))
    if kind == "again":
        return pairs[int(rng.integers(0, len(pairs)))]
    if kind == "weighted":
        reference, protected = rng.choice(["w1", "w2", "w3"], 2, replace=False)
        return Pair("weighted", f"weights {rng.integers(0, 1000)}", str(reference), str(protected))
    if kind == "two ways":
        column = str(rng.choice(["k", "code", "b"]))
        named = {"k": [(1, 1.0), (1, True), (1.0, True), (2, 2.0), (0, False), (0.0, False)],
                 "code": [(1, 1.0), (2.0, 2), (True, 1.0)],
                 "b": [(True, 1), (False, 0.0), (np.True_, 1.0)]}[column]
        reference, protected = named[int(rng.integers(0, len(named)))]
        if rng.random() < 0.5:
            reference, protected = protected, reference
        return Pair("categorical", column, reference, protected)
    if kind == "categorical":
        column = str(rng.choice(["t", "c", "k", "code", "b"]))
        choices = column_values(frame, column) + [None, np.nan, "zz" if column in ("t", "c") else 9]
        if column == "t":
            choices.append(pd.NA)
        reference, protected = (choices[int(k)] for k in rng.integers(0, len(choices), 2))
        return Pair("categorical", column, reference, protected)
    if kind == "near twin":  # bounds apart by less than the labels show
        twin = [p for p in pairs if p.kind == "numerical"][0]
        factor = 1 + float(rng.choice([1e-4, 3e-4, 1e-12]))
        bounds = [float(v) * factor if abs(float(v) * factor) < 1e308 else float(v)
                  for v in twin.reference + twin.protected]
        return Pair("numerical", twin.column, tuple(bounds[:2]), tuple(bounds[2:]))
    column = str(rng.choice(["a1", "a2", "x1", "w1"]))
    x = as_numbers(frame[column])
    finite = np.unique(x[np.isfinite(x)])
    pool = list(finite) + [0.0, -0.0] if finite.size else [0.0, 1.0, 2.0, 3.0]
    bounds = sorted(float(v) for v in rng.choice(pool, 4))
    if rng.random() < 0.15:  # overlapping ranges: to be refused
        bounds = [bounds[0], bounds[2], bounds[1], bounds[3]]
    reference, protected = tuple(bounds[:2]), tuple(bounds[2:])
    if rng.random() < 0.5:
        reference, protected = protected, reference
    return Pair("numerical", column, reference, protected)


def refusal(pair, pairs):
    own = pair.refusal()
    if own:
        return own
    if any(pair.same_as(other) for other in pairs):
        return "registered already"
    return None


def add(world, services, pairs, pair):
    """Adds `pair` to every service; each must refuse it exactly when the definitions do."""
    why = refusal(pair, pairs)
    world.say(f"add {pair}" + (f" (to be refused: {why})" if why else ""))
    for name, service in services.items():
        before = len(service.get_reference())
        try:
            pair.register(service)
        except (ValueError, KeyError) as error:
            assert why, f"{name} refused {pair}: {error}"
            assert len(service.get_reference()) == before
            continue
        assert not why, f"{name} accepted {pair}, which it must refuse ({why})"
    if not why:
        pairs.append(pair)


def remove(world, services, pairs):
    k = int(world.rng.integers(0, len(pairs)))
    position = np.int64(k) if world.rng.random() < 0.5 else k
    world.say(f"remove pair {k}: {pairs[k]}")
    for service in services.values():
        service.remove_pair(remove_id=position)
    pairs.pop(k)


def check_pair_state(service, pairs):
    assert len(service.get_reference()) == len(pairs)
    table = service.get_group_df()
    assert len(table) == len(pairs)
    assert list(table.iloc[:, 1]) == [p.kind for p in pairs]
    for (_, row), pair in zip(table.iterrows(), pairs):
        if pair.kind == "categorical":
            assert [row.iloc[0], row.iloc[2], row.iloc[3]] == [
                pair.column, category_name(pair.reference), category_name(pair.protected)], (list(row), pair)
        elif pair.kind == "numerical":  # a range of finite bounds is named by them
            assert not any(word in str(row.iloc[k]) for k in (2, 3) for word in ("inf", "nan")), (list(row), pair)
    attributes = {p.column for p in pairs if p.kind != "weighted"}
    assert set(service.get_categories()) == attributes
    assert set(service.fairness.reference_dict) == attributes


# ---------------------------------------------------------------------------
# The sequences


HEAVY_CHECKS = ["performance", "marginal", "grid", "removal", "rebinning", "second", "comparison"]


@pytest.mark.parametrize("seed", SEQUENCE_SEEDS, ids=[f"seed{s}" for s in SEQUENCE_SEEDS])
def test_every_figure_follows_the_definitions_through_a_random_sequence(frontend, seed):
    world = World(seed)
    with the_case(world):
        walk(world)


def walk(world):
    rng = world.rng
    (first, e_first, split), *others = world.registrations
    main = FairnessAPI(pipeline=first, original_scale=True)
    second = (FairnessAPI_ziriv if rng.random() < 0.5 else FairnessAPI)(pipeline=first, original_scale=True)
    compared = [first] + [r for r, _, _ in others]
    names = [f"model {k}" for k in range(len(compared))]
    compare = FairnessCompareAPI(pipelines=dict(zip(names, compared)), output_permission=False)
    for pipeline, e, _ in world.registrations:  # first use of each registration, before any refit
        world.check(check_rows, FairnessAPI(pipeline=pipeline, original_scale=True), e)
    dataset = first.dataset
    assert list(dataset.columns) == list(world.frame.columns)
    np.testing.assert_array_equal(dataset.test_index, split[1])
    pd.testing.assert_frame_equal(dataset.data, world.as_registered.reset_index(drop=True), check_exact=True)
    for column in world.frame.columns:
        if column != "y":
            expected_type = "categorical" if is_categorical(world.frame, column) else "numerical"
            assert dataset.meta_info[column]["type"] == expected_type, column
    assert first.get_feature_types() == ["categorical" if is_categorical(world.frame, f) else "numerical"
                                         for f in e_first.features]

    services = {"the service": main, "a second service": second, "the comparison": compare}
    pairs: list[Pair] = []
    # What the first registration's figures may be: its model as registered,
    # and after a refit in place also the model as refitted.
    e_main = [e_first]
    e_models = [[e] for _, e, _ in world.registrations]
    refit_at = int(rng.integers(2, 7)) if rng.random() < 0.35 else -1
    heavy = list(rng.permutation(HEAVY_CHECKS))
    steps = int(rng.integers(6, 10))
    for step in range(steps):
        if step == refit_at:
            e_main, e_models = refit(world, pairs, e_main, e_models)
            if pairs:  # the mitigations predict again: with the model as it was, or as it is, never both
                world.check(check_feature_removal, world, main, e_main, pairs)
        elif pairs and rng.random() < 0.3:
            remove(world, services, pairs)
        else:
            add(world, services, pairs, random_pair(rng, world, pairs))
        for service in services.values():
            world.check(check_pair_state, service, pairs)
        fav, t = favourable_setting(rng, e_first)
        world.say(f"  every metric, class {fav}, threshold {t!r}")
        world.check(check_pair_metrics, main, e_main, pairs, fav, t)
        world.check(check_pair_metrics, second, e_main, pairs, fav, t, metrics=[str(rng.choice(METRICS))])
        if not pairs:
            with pytest.raises(ValueError):
                main.performance(metric="AIR", favorable_class=1, favorable_threshold=0.5, metric_threshold=0.8)
            continue
        if not heavy:
            heavy = list(rng.permutation(HEAVY_CHECKS))
        heavy_check = heavy.pop()
        if heavy_check == "performance":
            world.check(check_performance, world, main, [e_main], pairs)
        elif heavy_check == "marginal":
            world.check(check_marginal, world, main, [e_main], pairs)
        elif heavy_check == "grid":
            world.check(check_grid, world, main, e_main, pairs)
        elif heavy_check == "removal":
            world.check(check_feature_removal, world, main, e_main, pairs)
        elif heavy_check == "rebinning":
            world.check(check_rebinning, world, main, e_main, pairs)
        elif heavy_check == "second":
            either = check_performance if rng.random() < 0.5 else check_marginal
            world.check(either, world, second, [e_main], pairs)
        else:
            either = check_performance if rng.random() < 0.5 else check_marginal
            world.check(either, world, compare, e_models, pairs, names)


def refit(world, pairs, e_main, e_models):
    """The first model refitted in place: a new registration of it shows the
    refitted model; the registration made before shows the model as it was or
    as it is, but one of them in each result."""
    pipeline, e_old, (keywords, test) = world.registrations[0]
    model = pipeline.estimator
    world.say(f"refit {type(model).__name__} in place")
    refit_in_place(world.rng, model, world.frame, e_old.features, world.classifier)
    again, e_new = world.register("as refitted", name="model 0 refitted", model=model, features=e_old.features,
                                  split=(keywords, test), scoring=e_old.scoring)
    fresh = FairnessAPI(pipeline=again, original_scale=True)
    world.check(check_rows, fresh, e_new)
    for pair in pairs:
        pair.register(fresh)
    fav, t = favourable_setting(world.rng, e_new)
    world.check(check_pair_metrics, fresh, [e_new], pairs, fav, t)
    if pairs:
        world.check(check_feature_removal, world, fresh, [e_new], pairs)
    e_new.name = "the model as refitted"
    return [e_old, e_new], [[e_old, e_new]] + e_models[1:]


# ---------------------------------------------------------------------------
# Isolation


def numeric_columns(frame):
    return [c for c in frame.columns
            if pd.api.types.is_float_dtype(frame[c].dtype) and not isinstance(frame[c].dtype, pd.CategoricalDtype)]


def other_value(frame, column):
    values = frame[column]
    if isinstance(values.dtype, pd.CategoricalDtype):
        return values.dtype.categories[-1]
    if pd.api.types.is_bool_dtype(values.dtype):
        return not bool(values.iloc[0])
    if pd.api.types.is_numeric_dtype(values.dtype):
        return 98765
    return "written"


def _one_column(frame, rng):
    return frame.columns[int(rng.integers(0, len(frame.columns)))]


def _numbers(frame, rng):
    columns = numeric_columns(frame)
    return columns if columns else [_one_column(frame, rng)]


def _writeable(array):
    array = np.asarray(array)
    array.setflags(write=True)
    return array


# Every way a user may write into a frame: (name, write, whether it goes
# through the frame's own memory rather than through pandas).
WRITERS = [
    ("cell by label", lambda f, r: f.loc.__setitem__((f.index[0], c := _one_column(f, r)), other_value(f, c)), False),
    ("cell by position", lambda f, r: f.iloc.__setitem__(
        (int(r.integers(0, len(f))), j := int(r.integers(0, f.shape[1]))), other_value(f, f.columns[j])), False),
    ("cell with at", lambda f, r: f.at.__setitem__((f.index[-1], c := _one_column(f, r)), other_value(f, c)), False),
    ("cell through the column", lambda f, r: f[(c := _one_column(f, r))].iloc.__setitem__(0, other_value(f, c)), False),
    ("rows by label", lambda f, r: f.loc.__setitem__((f.index[:5], c := _one_column(f, r)), other_value(f, c)), False),
    ("whole column", lambda f, r: f.__setitem__(c := _one_column(f, r), f[c].iloc[::-1].to_numpy()), False),
    ("fillna in place", lambda f, r: f.fillna({c: 0.0 for c in numeric_columns(f)}, inplace=True), False),
    ("column's fillna in place", lambda f, r: f[_numbers(f, r)[0]].fillna(0.0, inplace=True), False),
    ("replace in place", lambda f, r: f.replace({c: {f[c].iloc[0]: other_value(f, c)} for c in [_one_column(f, r)]},
                                                inplace=True), False),
    ("clip in place", lambda f, r: f[_numbers(f, r)[0]].clip(-1.0, 1.0, inplace=True), False),
    ("update", lambda f, r: f.update(pd.DataFrame({c: [other_value(f, c)] for c in _numbers(f, r)[:1]},
                                                  index=f.index[:1])), False),
    ("sort in place", lambda f, r: f.sort_values(_one_column(f, r), inplace=True), False),
    ("drop in place", lambda f, r: f.drop(columns=[_one_column(f, r)], inplace=True), False),
    ("StandardScaler(copy=False)", lambda f, r: StandardScaler(copy=False).fit_transform(f[_numbers(f, r)]), False),
    ("StandardScaler(copy=False), one column",
     lambda f, r: StandardScaler(copy=False).fit_transform(f[[_numbers(f, r)[0]]]), False),
    ("SimpleImputer(copy=False)",
     lambda f, r: SimpleImputer(missing_values=float(f[(c := _numbers(f, r)[0])].iloc[0]), strategy="constant",
                                fill_value=-7.0, copy=False).fit_transform(f[[c]]), False),
    ("normalize(copy=False)", lambda f, r: normalize(f[_numbers(f, r)], copy=False), False),
    ("a column's NumPy array made writeable", lambda f, r: _writeable(f[_numbers(f, r)[0]]).__setitem__(0, -7.0),
     True),
    ("the frame's NumPy array made writeable", lambda f, r: _writeable(f[_numbers(f, r)]).__setitem__(0, -7.0), True),
    ("a column's to_numpy", lambda f, r: f[_numbers(f, r)[0]].to_numpy().__setitem__(0, -7.0), True),
    ("a column's array", lambda f, r: f[(c := _one_column(f, r))].array.__setitem__(0, other_value(f, c)), True),
]


def write(writer, frame, rng):
    """A user's write, whatever pandas or scikit-learn say of it: refusing is fine."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        try:
            writer(frame, rng)
        except Exception:  # noqa: BLE001 -- a refused write is a fine outcome
            pass


def snapshot(services):
    figures = {}
    for name, service in services.items():
        if hasattr(service, "_pair_metrics"):
            figures[name] = [service._pair_metrics(metric, 1, 0.5) for metric in METRICS]
    return figures


@pytest.mark.parametrize("seed", ISOLATION_SEEDS, ids=[f"seed{s}" for s in ISOLATION_SEEDS])
def test_writes_to_handed_out_frames_or_the_callers_own_change_nothing_else(frontend, seed):
    world = World(seed, rows=int(np.random.default_rng(seed).choice([40, 300])))
    with the_case(world):
        if world.rng.random() < 0.5:  # a model that fills gaps in the frames it is handed
            world.register("fills in place", name="gap filler")
        write_everywhere(world)


def write_everywhere(world):
    rng = world.rng
    (first, e_first, _), *_ = world.registrations
    e_list = [e for _, e, _ in world.registrations]
    names = [f"model {k}" for k in range(len(e_list))]
    main = FairnessAPI(pipeline=first, original_scale=True)
    services = {"the service": main,
                "a second service": FairnessAPI_ziriv(pipeline=first, original_scale=True),
                "the comparison": FairnessCompareAPI(
                    pipelines={name: r for name, (r, _, _) in zip(names, world.registrations)},
                    output_permission=False)}
    pairs: list[Pair] = []
    while len(pairs) < 3:
        add(world, services, pairs, random_pair(rng, world, pairs))
    world.check(check_rows, main, e_first)
    world.check(check_pair_metrics, main, [e_first], pairs, 1, 0.5)
    world.check(check_feature_removal, world, main, [e_first], pairs)

    def removal():
        return main.feature_select(performance_metric=list(e_first.scoring)[0], fairness_metric="AIR",
                                   favorable_class=1, favorable_threshold=0.5)["value"]

    removal_before = removal()
    registered = {e.name: r.dataset.data.copy(deep=True) for r, e, _ in world.registrations}
    handed_out = {name: service.get_df().copy(deep=True) for name, service in services.items()}
    figures = snapshot(services)
    callers_frame_written = False

    targets = [(f"get_df() of {name}", service.get_df) for name, service in services.items()]
    targets += [(f"dataset.data of {e.name}", lambda r=r: r.dataset.data) for r, e, _ in world.registrations]
    targets.append(("the caller's own frame", lambda: world.frame))
    for _ in range(int(rng.integers(6, 12))):
        target, frame_of = targets[int(rng.integers(0, len(targets)))]
        own = target == "the caller's own frame"
        # Writes through the memory of their own frame are the caller's own, in
        # pandas' terms: the registration shares it under copy-on-write.
        choices = [w for w in WRITERS if not (own and w[2])]
        name, writer, _ = choices[int(rng.integers(0, len(choices)))]
        world.say(f"write: {name} into {target}")
        write(writer, frame_of(), rng)
        callers_frame_written |= own
        for label, service in services.items():
            pd.testing.assert_frame_equal(service.get_df(), handed_out[label], check_exact=True,
                                          obj=f"get_df() of {label}")
        for r, e, _ in world.registrations:
            pd.testing.assert_frame_equal(r.dataset.data, registered[e.name], check_exact=True,
                                          obj=f"the data of {e.name}")
        if not callers_frame_written:
            pd.testing.assert_frame_equal(world.frame, world.as_registered, check_exact=True,
                                          obj="the caller's frame")
        assert snapshot(services) == figures, "the figures changed"
    pd.testing.assert_frame_equal(removal(), removal_before, check_exact=True, obj="the feature removal")
    world.check(check_performance, world, services["the comparison"], [[e] for e in e_list], pairs, names)
    world.check(check_marginal, world, main, [[e_first]], pairs)
