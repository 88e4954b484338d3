"""The README's fairness definitions written out with NumPy, pandas and
scikit-learn alone, for the tests that set the service's figures against
them. Nothing here calls the service: every expected figure comes from the
data, the fitted model and the definitions.

    pair = Pair("categorical", "gender", "Male", "Female")
    w_ref, w_pro = pair.weights(evaluated_rows)
    fairness("AIR", p, y, w_ref, w_pro, fav_class=1, threshold=0.5, classifier=True)   # NaN: not defined

`y` is the outcome as the definitions read it: for a classifier 1 where the
target is the positive class (`classes_[1]`), else 0; for a regressor the
target itself.
"""

from __future__ import annotations

import math
from dataclasses import dataclass
from fractions import Fraction

import numpy as np
import pandas as pd
from sklearn import metrics as skm

SPREADS = ("SMD", "RSMD")
METRICS = ("AIR", "Precision", "Recall", "SMD", "Odds Ratio", "RSMD")
GRID_METRICS = ("AIR", "Precision", "Recall")
DISPLAY_NAMES = {"AIR": "AIR", "Precision": "Precision Ratio", "Recall": "Recall Ratio", "SMD": "SMD",
                 "Odds Ratio": "Odds Ratio", "RSMD": "RSMD"}
# The pass lines of the mitigation views (threshold grid, chosen threshold,
# feature removal, rebinning).
MITIGATION_PASS_LINES = {"AIR": 0.8, "Precision": 0.8, "Recall": 0.8, "Odds Ratio": 0.68, "SMD": 30, "RSMD": 30}


# ---------------------------------------------------------------------------
# Groups


def is_missing(value) -> bool:
    """None, NaN, pandas' <NA> and NaT: a missing category, whichever names it."""
    if value is None:
        return True
    try:
        return bool(pd.isna(value))
    except (TypeError, ValueError):  # a range, or anything pandas cannot judge
        return False


def category_name(value) -> str:
    return "missing" if is_missing(value) else str(value)


def same_category(a, b) -> bool:
    """Two namings of a category that a pair cannot hold on both sides: two
    missing values, or one value written alike. 1 beside 1.0 or True names
    the same rows two ways, which a pair may do."""
    if is_missing(a) or is_missing(b):
        return is_missing(a) and is_missing(b)
    return str(a) == str(b) and bool(a == b)


def category_rows(values: pd.Series, category) -> np.ndarray:
    """The rows whose value equals `category` (as Python compares them: 1 == 1.0
    == True); for a missing category the rows without a value."""
    missing = values.isna().to_numpy()
    if is_missing(category):
        return missing
    objects = values.astype(object).to_numpy()
    return np.array([not gap and bool(value == category) for value, gap in zip(objects, missing)], dtype=bool)


def as_numbers(values: pd.Series) -> np.ndarray:
    """A numeric column as float64, missing values NaN."""
    return values.to_numpy(dtype=float, na_value=np.nan)


def range_rows(values: pd.Series, low, high) -> np.ndarray:
    """low <= value < high; a missing value is in no range."""
    x = as_numbers(values)
    with np.errstate(invalid="ignore"):
        return (x >= low) & (x < high)


@dataclass(frozen=True)
class Pair:
    kind: str  # "categorical", "numerical" or "weighted"
    column: object  # the attribute; a weighted pair's name
    reference: object  # a category, a (low, high) range, or the reference weight column
    protected: object

    def register(self, api):
        if self.kind == "weighted":
            api.add_weighted_pair(self.reference, self.protected, self.column)
        else:
            api.add_reference(column=self.column, reference=self.reference)
            api.add_protected(column=self.column, protected=self.protected)

    def weights(self, frame: pd.DataFrame):
        """(reference weights, protected weights), one per row."""
        if self.kind == "weighted":
            return as_numbers(frame[self.reference]), as_numbers(frame[self.protected])
        values = frame[self.column]
        if self.kind == "numerical":
            return (range_rows(values, *self.reference).astype(float),
                    range_rows(values, *self.protected).astype(float))
        return category_rows(values, self.reference).astype(float), category_rows(values, self.protected).astype(float)

    def label(self):
        """How a categorical pair is named in every table; None for the others,
        whose labels the README leaves open."""
        if self.kind != "categorical":
            return None
        return f"{self.column}:{category_name(self.protected)} vs {self.column}:{category_name(self.reference)}"

    def same_as(self, other: "Pair") -> bool:
        """The same pair registered again."""
        if self.kind != other.kind or str(self.column) != str(other.column):
            return False
        if self.kind == "categorical":
            return same_category(self.reference, other.reference) and same_category(self.protected, other.protected)
        if self.kind == "numerical":
            return ([float(v) for v in self.reference + self.protected]
                    == [float(v) for v in other.reference + other.protected])
        return (self.reference, self.protected) == (other.reference, other.protected)

    def refusal(self):
        """Why the service must refuse this pair on its own, or None."""
        if self.kind == "categorical" and same_category(self.reference, self.protected):
            return "the same group on both sides"
        if self.kind == "numerical":
            (a, b), (c, d) = self.reference, self.protected
            if not (a <= b and c <= d):
                return "a range whose low end is above its high end"
            if max(a, c) < min(b, d) or (a == c and b == d):
                return "ranges that overlap, or the same range twice"
        return None


# ---------------------------------------------------------------------------
# The metrics


def favourable(p, threshold, fav_class) -> np.ndarray:
    """Favourable predictions; a missing prediction never is one."""
    with np.errstate(invalid="ignore"):
        return (p >= threshold) if fav_class == 1 else (p < threshold)


def favourable_outcome(y, fav_class, threshold, classifier) -> np.ndarray:
    if classifier:
        return y == fav_class
    return favourable(y, threshold, fav_class)


def scaled(values):
    """`values` times a power of two that brings the largest to about 1: exact,
    so that spreads and weighted means of huge or subnormal values neither
    overflow nor vanish."""
    largest = np.max(np.abs(values))
    return np.ldexp(values, -math.frexp(largest)[1]) if largest > 0 else values


def standardized_difference(values, w_ref, w_pro):
    """100 (mean_P - mean_R) / sd over the rows given; NaN where not defined."""
    if len(values) < 2 or not np.isfinite(values).all() or w_ref.sum() == 0 or w_pro.sum() == 0:
        return np.nan
    if (values == values[0]).all():  # no spread at all, however the mean rounds
        return np.nan
    v = scaled(values)
    sd = np.std(v, ddof=1)
    if sd == 0:
        return np.nan
    # Weighted means do not change when all weights are scaled alike.
    return 100 * (np.average(v, weights=scaled(w_pro)) - np.average(v, weights=scaled(w_ref))) / sd


def fairness(metric, p, y, w_ref, w_pro, fav_class, threshold, classifier):
    """One pair's metric over the rows given; NaN where it is not defined."""
    if metric in SPREADS:
        with np.errstate(all="ignore"):
            values = p if metric == "SMD" else p - y
        return standardized_difference(np.asarray(values, float), w_ref, w_pro)
    fav_pred = favourable(p, threshold, fav_class)
    fav_out = favourable_outcome(y, fav_class, threshold, classifier)

    def divide(num, den):
        return num / den if den > 0 else np.nan

    def rate(w):
        w = scaled(w)  # a rate does not change when its weights are scaled alike
        if metric == "AIR":
            return divide(np.sum(w * fav_pred), np.sum(w))
        if metric == "Precision":
            return divide(np.sum(w * (fav_pred & fav_out)), np.sum(w * fav_pred))
        if metric == "Recall":
            return divide(np.sum(w * (fav_pred & fav_out)), np.sum(w * fav_out))
        share = divide(np.sum(w * fav_pred), np.sum(w))
        return share / (1 - share) if share < 1 else np.nan  # odds; every prediction favourable has none

    if w_ref.sum() == 0 or w_pro.sum() == 0:
        return np.nan
    reference, protected = rate(w_ref), rate(w_pro)
    return protected / reference if reference > 0 and np.isfinite(protected) else np.nan


def passes(metric, value, metric_threshold, fav_class) -> bool:
    if metric in SPREADS:  # only a difference against the protected group fails
        return value >= -metric_threshold if fav_class == 1 else value <= metric_threshold
    return value >= metric_threshold


def verdict_agrees(shown: str, metric, value, metric_threshold, fav_class, tie=0.0) -> bool:
    """The verdict shown for `value`; within `tie` of the pass line a value
    computed another way can round to either side, so either verdict agrees."""
    if np.isnan(value):
        return shown.startswith("not defined")
    if passes(metric, value - tie, metric_threshold, fav_class) != passes(metric, value + tie, metric_threshold,
                                                                           fav_class):
        return shown in ("pass", "fail")
    return shown == ("pass" if passes(metric, value, metric_threshold, fav_class) else "fail")


def numbers(column):
    """A results column as numbers: "not defined" (or None) is NaN."""
    return np.array([np.nan if v is None or isinstance(v, str) else float(v) for v in column], dtype=float)


# ---------------------------------------------------------------------------
# Performance scores


CLASS_SCORERS = ("accuracy", "balanced_accuracy", "precision", "recall", "f1", "jaccard")
PROBABILITY_SCORERS = ("roc_auc", "average_precision", "neg_brier_score")
REGRESSION_SCORERS = ("r2", "explained_variance", "neg_mean_squared_error", "neg_mean_absolute_error",
                      "neg_median_absolute_error", "neg_max_error")


def depends_on_threshold(scorer) -> bool:
    return scorer in CLASS_SCORERS


def score(scorer, y, p, threshold=0.5):
    """A scorer in its natural sign (a loss as the loss itself); NaN where not
    defined. A classifier's class scores call `p >= threshold` positive (a
    missing prediction negative), whatever the favourable class."""
    if scorer in CLASS_SCORERS:
        positive = y == 1
        with np.errstate(invalid="ignore"):
            predicted = p >= threshold
        tp = np.sum(predicted & positive)
        fp = np.sum(predicted & ~positive)
        fn = np.sum(~predicted & positive)
        tn = np.sum(~predicted & ~positive)

        def divide(num, den):
            return num / den if den > 0 else np.nan

        if scorer == "accuracy":
            return (tp + tn) / len(y)
        if scorer == "balanced_accuracy":
            if positive.all() or not positive.any():
                return np.nan
            return (tp / (tp + fn) + tn / (tn + fp)) / 2
        return divide(*{"precision": (tp, tp + fp), "recall": (tp, tp + fn), "f1": (2 * tp, 2 * tp + fp + fn),
                        "jaccard": (tp, tp + fp + fn)}[scorer])
    # A missing or infinite prediction leaves every score of the predictions
    # themselves open: scikit-learn refuses to compute one over them.
    if not np.isfinite(p).all():
        return np.nan
    if scorer in PROBABILITY_SCORERS:
        with np.errstate(all="ignore"):
            if scorer == "roc_auc":
                value = skm.roc_auc_score(y, p) if 0 < y.sum() < len(y) else np.nan
            elif scorer == "average_precision":  # depends on the order of the predictions alone
                order = np.unique(p, return_inverse=True)[1]
                value = skm.average_precision_score(y, order) if y.sum() > 0 else np.nan
            else:
                value = np.mean((p - y) ** 2)
        return value if np.isfinite(value) else np.nan
    with np.errstate(all="ignore"):
        if scorer in ("r2", "explained_variance"):
            if (y == y[0]).all():  # no variance to explain
                return np.nan
            value = (skm.r2_score if scorer == "r2" else skm.explained_variance_score)(y, p)
        else:
            error = np.abs(y - p)
            value = {"neg_mean_squared_error": lambda: np.mean(error ** 2),
                     "neg_mean_absolute_error": lambda: np.mean(error),
                     "neg_median_absolute_error": lambda: np.median(error),
                     "neg_max_error": lambda: np.max(error),
                     "max_error": lambda: np.max(error)}[scorer]()  # the older scikit-learn's name
    return float(value) if np.isfinite(value) else np.nan


# ---------------------------------------------------------------------------
# Segments


def edge_texts(edge) -> set:
    """How a segment edge is written: from 1,000 up to 10^15 in full with
    thousands separators, the others to 4 significant digits; zero is 0,
    whichever sign it carries."""
    if edge == 0:
        return {"0"}
    if np.isfinite(edge) and 1000 <= abs(edge) < 1e15:
        return {f"{edge:,.0f}"}
    return {f"{edge:.4g}"}


@dataclass
class Segment:
    names: set  # the labels it may carry; empty where the README leaves the label open
    rows: np.ndarray  # bool mask


def quantile_edges(finite, bins):
    """numpy.quantile(finite, k / bins), k = 0 .. bins, equal edges merged."""
    return np.unique(np.quantile(finite, [k / bins for k in range(bins + 1)]))


def sort_categories(values: pd.Series, representatives: list) -> list:
    """Categories in sorted order: a pandas category column in the order of its
    categories; others as they compare (numbers before text), or in the order in
    which they first appear where they do not compare."""
    if isinstance(values.dtype, pd.CategoricalDtype):
        order = {c: k for k, c in enumerate(values.dtype.categories)}
        return sorted(representatives, key=lambda v: order[v])
    try:
        return sorted(representatives)
    except TypeError:
        pass
    numbers_ = [v for v in representatives if isinstance(v, (int, float, np.number))]
    texts = [v for v in representatives if isinstance(v, str)]
    if len(numbers_) + len(texts) == len(representatives):
        try:
            return sorted(numbers_) + sorted(texts)
        except TypeError:
            pass
    return list(representatives)


def segments(values: pd.Series, bins: int, categorical: bool) -> list:
    """The segments of a feature over the rows given, "missing" last."""
    missing = values.isna().to_numpy()
    out = []
    if categorical:
        objects = values.astype(object).to_numpy()
        found = {}  # one entry per category as Python compares them; its names as they appear
        for value in objects[~missing]:
            found.setdefault(value, set()).add(str(value))
        for category in sort_categories(values, list(found)):
            out.append(Segment(found[category], category_rows(values, category)))
    else:
        x = as_numbers(values)
        finite = x[np.isfinite(x)]
        present = ~np.isnan(x)
        if finite.size:
            edges = quantile_edges(finite, max(bins, 1))
            position = np.searchsorted(edges[1:-1], x, side="right")
            if len(edges) == 1:
                names = {f"= {t}" for t in edge_texts(edges[0])} | {f"[{t} – {t}]" for t in edge_texts(edges[0])}
                out.append(Segment(names, present))
            for k in range(len(edges) - 1):
                close = "]" if k == len(edges) - 2 else ")"
                names = {f"[{a} – {b}{close}" for a in edge_texts(edges[k]) for b in edge_texts(edges[k + 1])}
                out.append(Segment(names, present & (position == k)))
        elif present.any():  # infinite values alone: one segment, named as the service likes
            out.append(Segment(set(), present))
    if missing.any():
        out.append(Segment({"missing"}, missing))
    return out


# ---------------------------------------------------------------------------
# Thresholds


def grid_thresholds(p, bins):
    """The thresholds of a grid of `bins` intervals over the finite
    predictions (one where they are all equal); None where there is no usable
    range (no finite prediction, or a span past the largest float)."""
    finite = p[np.isfinite(p)]
    if not finite.size:
        return None
    low, high = finite.min(), finite.max()
    if low == high:
        return np.array([low])
    with np.errstate(over="ignore"):
        if not np.isfinite(high - low):
            return None
    return np.linspace(low, high, bins + 1)


# ---------------------------------------------------------------------------
# The evaluated rows as feature removal and rebinning change them


def exact_mean(values) -> float:
    """The mean, correctly rounded: a repeated value is its own mean, and the
    mean of huge values does not overflow."""
    values = np.asarray(values, dtype=float)
    if values.size == 0:
        return np.nan
    if (values == values[0]).all():
        return float(values[0])
    return float(sum(map(Fraction, values.tolist())) / len(values))


def removed(frame, feature, numerical):
    """The rows with `feature` replaced by its mean (of its finite values) or
    its most frequent value."""
    out = frame.copy()
    values = frame[feature]
    if numerical:
        x = as_numbers(values)
        out[feature] = exact_mean(x[np.isfinite(x)])
        return out
    modes = values.mode(dropna=True)
    column = pd.Series(modes.iloc[0] if len(modes) else None, index=frame.index)
    try:
        column = column.astype(values.dtype)
    except (TypeError, ValueError):
        pass
    out[feature] = column
    return out


def quantile_rebinned(frame, feature, bins):
    """The rows with each finite value of `feature` replaced by the mean of its
    quantile bin (edges as the segments take them, the last bin closed);
    missing and infinite values stay as they are."""
    out = frame.copy()
    x = as_numbers(frame[feature])
    finite = np.isfinite(x)
    binned = x.copy()
    if finite.any():
        edges = quantile_edges(x[finite], bins)
        bin_of = np.clip(np.searchsorted(edges, x[finite], side="right") - 1, 0, max(len(edges) - 2, 0))
        means = {k: exact_mean(x[finite][bin_of == k]) for k in np.unique(bin_of)}
        binned[finite] = [means[k] for k in bin_of]
    out[feature] = binned
    return out


def range_merged(frame, feature, low, high):
    """The rows with the values of `feature` from `low` to `high` replaced by their mean."""
    out = frame.copy()
    x = as_numbers(frame[feature])
    with np.errstate(invalid="ignore"):
        inside = (x >= low) & (x <= high)
    if inside.any():
        x = x.copy()
        x[inside] = exact_mean(x[inside])
    out[feature] = x
    return out
