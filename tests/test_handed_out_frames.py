"""What a user calls on a frame the package hands out (`get_df()`, one of its
columns, `dataset.data`) gives what it gives on a copy of that frame, on every
pandas (on pandas 2 with copy-on-write set or not; a median with bottleneck on or
off, where it is installed): the same result, or the same error where the copy
raises too. Where the
README says a call differs (writes into the frame on pandas 2, the cumulative
sums and extremes of a nullable column from pandas 2.1 on), the table names
the exception and its reason, and the test holds the call to it."""

from __future__ import annotations

import subprocess
import sys
import warnings
from pathlib import Path

import numpy as np
import pandas as pd
import pytest

from score_models import ScoreClassifier
from vexo.pipeline import register_pipeline
from vexo.workflow.fairness_api import FairnessAPI

PANDAS_2 = pd.__version__.startswith("2.")
PANDAS_VERSION = tuple(int(part) for part in pd.__version__.split(".")[:2])
N = 40


def the_columns():
    """The kinds of column a user has, with gaps where the kind holds any, ties to rank and count, the
    probability column "score" and the target "y"."""
    rng = np.random.default_rng(11)
    i = np.arange(N)
    frame = pd.DataFrame({
        "float": np.where(i % 7 == 3, np.nan, np.round(rng.normal(50, 10, N), 1)),
        "float, no gap": np.round(rng.normal(0, 1, N), 2),
        "int": rng.integers(-3, 5, N),
        "bool": rng.random(N) > 0.5,
        "Int64": pd.array(np.where(i % 6 == 2, None, rng.integers(0, 6, N)), dtype="Int64"),
        "Float64": pd.array(np.where(i % 5 == 1, None, np.round(rng.normal(0, 1, N), 2)), dtype="Float64"),
        "boolean": pd.array(np.where(i % 8 == 5, None, rng.random(N) > 0.5), dtype="boolean"),
        "text": pd.Series(np.where(i % 9 == 4, None, rng.choice(["a", "b", "c"], N)), dtype=object),
        "string": pd.array(np.where(i % 6 == 1, None, rng.choice(["s", "t", "u"], N)), dtype="string"),
        "category": pd.Categorical(rng.choice(["x", "y", "z"], N)),
        "date": pd.Series(pd.date_range("2024-01-01", periods=N, freq="D")).where(i % 10 != 7),
        "date with a time zone": pd.date_range("2024-03-30", periods=N, freq="6h", tz="Europe/Paris"),
    })
    if not PANDAS_2:
        # pandas 3's own text dtype, which a text column gets by default.
        frame["str"] = pd.array(rng.choice(["p", "q", "r"], N), dtype="str")
    frame["score"] = rng.random(N)
    frame["y"] = (frame["score"] > 0.4).astype(int)
    return frame


KINDS = [c for c in the_columns().columns if c not in ("score", "y")]
TEST_ROWS = {"rows at random": np.flatnonzero(np.arange(N) % 3 != 1), "a run of rows": np.arange(8, N)}
# No booleans: a frame's quantiles refuse them.
NUMBERS = ["float", "float, no gap", "int", "Int64", "Float64"]


def made_services():
    """A registration and a service over it for each split (the service of rows at random keeps a copy of its
    own, the other views of the registration's rows), and one of a frame of numbers alone, over which a
    frame's reductions and arithmetic give results rather than a text column's TypeError."""
    made = {}
    for name, columns, split in [("every kind", KINDS, "rows at random"), ("every kind", KINDS, "a run of rows"),
                                 ("numbers", NUMBERS, "rows at random")]:
        registered = register_pipeline(ScoreClassifier().fit(None, None), the_columns()[columns + ["score", "y"]],
                                       "y", ["score"] + columns, test_index=TEST_ROWS[split])
        made[name, split] = (registered, FairnessAPI(pipeline=registered, original_scale=True))
    return made


@pytest.fixture(scope="module")
def services():
    return made_services()


FRAMES = {
    "get_df(), rows at random": lambda services: services["every kind", "rows at random"][1].get_df(),
    "get_df(), a run of rows": lambda services: services["every kind", "a run of rows"][1].get_df(),
    "dataset.data": lambda services: services["every kind", "rows at random"][0].dataset.data,
    "get_df() of numbers": lambda services: services["numbers", "rows at random"][1].get_df(),
    "dataset.data of numbers": lambda services: services["numbers", "rows at random"][0].dataset.data,
}


# ---------------------------------------------------------------------------
# The calls


def fill_value(x):
    """A value each column holds (its first one), to fill gaps with and compare with."""
    if isinstance(x, pd.DataFrame):
        return {column: fill_value(x[column]) for column in x.columns}
    return x.dropna().iloc[0]


def numbers(frame):
    return list(frame.select_dtypes("number").columns)


def key(frame, column, otherwise="int"):
    """`column` to group, sort or join by, or `otherwise` where the frame holds numbers alone."""
    return column if column in frame.columns else otherwise


def every_other_row(x):
    """A condition that holds on the even rows, shaped as `x`."""
    even = np.arange(len(x)) % 2 == 0
    if isinstance(x, pd.DataFrame):
        return pd.DataFrame({column: even for column in x.columns}, index=x.index)
    return pd.Series(even, index=x.index)


def reversed_rows(x):
    """`x` with its rows in reverse order under its own index, to pair each row with another."""
    return x.iloc[::-1].set_axis(x.index)


def every_kernel(grouped):
    """What pandas' group kernels give of a grouping, each its result or the name of the error it raises: its
    reductions, ranks, cumulative sums and shifts."""
    kernels = {name: lambda grouped, name=name: getattr(grouped, name)() for name in (
        "sum", "prod", "min", "max", "mean", "median", "std", "var", "sem", "first", "last", "count", "nunique",
        "cumsum", "cummax", "rank", "shift", "diff", "ffill", "idxmax")}
    kernels["quantile"] = lambda grouped: grouped.quantile(0.25)
    kernels["nth"] = lambda grouped: grouped.nth(1)
    results = {}
    for name, kernel in kernels.items():
        result, error = outcome(kernel, grouped)
        results[name] = result if error is None else type(error).__name__
    return results


def in_place(method, *arguments):
    """A call that writes into `x` (`inplace=True`), and `x` after it."""
    def call(x):
        getattr(x, method)(*[argument(x) if callable(argument) else argument for argument in arguments],
                           inplace=True)
        return x
    return call


def element_wise(x, function):
    if isinstance(x, pd.Series):
        return x.map(function)
    return x.map(function) if hasattr(pd.DataFrame, "map") else x.applymap(function)


FRAME, COLUMN = "frame", "column"

# A call: a function of `x` (a frame or a column), or {FRAME: ..., COLUMN: ...} where it differs or applies
# to one of them only.
CALLS = {}
for name in ("median", "mean", "sum", "prod", "min", "max", "std", "var", "sem", "skew", "kurt", "count", "any",
             "all", "nunique", "idxmax", "idxmin"):
    CALLS[f"{name}()"] = lambda x, name=name: getattr(x, name)()
    if name not in ("count", "nunique", "any", "all"):
        CALLS[f"{name}(numeric_only=True)"] = {FRAME: lambda x, name=name: getattr(x, name)(numeric_only=True)}
CALLS.update({
    "median(skipna=False)": lambda x: x.median(skipna=False),
    "median(axis=1)": {FRAME: lambda x: x.median(axis=1, numeric_only=True)},
    "mean(axis=1)": {FRAME: lambda x: x.mean(axis=1, numeric_only=True)},
    "select_dtypes('number').median()": {FRAME: lambda x: x.select_dtypes("number").median()},
    "iloc[::2].median()": lambda x: x.iloc[::2].median(numeric_only=True) if isinstance(x, pd.DataFrame)
    else x.iloc[::2].median(),
    "head(10).median()": {COLUMN: lambda x: x.head(10).median()},
    "dropna().median()": {COLUMN: lambda x: x.dropna().median()},
    "quantile(0.3)": lambda x: x.quantile(0.3),
    "quantile([0.25, 0.75])": lambda x: x.quantile([0.25, 0.75]),
    "quantile(numeric_only=True)": {FRAME: lambda x: x.quantile([0.1, 0.5], numeric_only=True)},
    "quantile(interpolation='nearest')": lambda x: x.quantile(0.4, interpolation="nearest"),
    "describe()": lambda x: x.describe(),
    "describe(include='all')": {FRAME: lambda x: x.describe(include="all")},
    "agg(['min', 'median', 'max'])": lambda x: x.agg(["min", "median", "max"]),
    "rank()": lambda x: x.rank(),
    "rank(pct=True, method='first')": lambda x: x.rank(pct=True, method="first"),
    # A frame's cumulative sums and extremes are those of its numbers: text and categories have none.
    "cumsum()": {FRAME: lambda x: x.select_dtypes("number").cumsum(), COLUMN: lambda x: x.cumsum()},
    "cumprod()": {FRAME: lambda x: x.select_dtypes("number").cumprod(), COLUMN: lambda x: x.cumprod()},
    "cummax()": {FRAME: lambda x: x.select_dtypes("number").cummax(), COLUMN: lambda x: x.cummax()},
    "cummin()": {FRAME: lambda x: x.select_dtypes("number").cummin(), COLUMN: lambda x: x.cummin()},
    "cumsum(skipna=False)": {FRAME: lambda x: x.select_dtypes("number").cumsum(skipna=False),
                             COLUMN: lambda x: x.cumsum(skipna=False)},
    "diff()": lambda x: x.diff(),
    "pct_change()": lambda x: x.pct_change(),
    "shift(2)": lambda x: x.shift(2),
    "round(1)": lambda x: x.round(1),
    "abs()": lambda x: x.abs(),
    "clip(-1, 1)": lambda x: x.clip(-1, 1),
    "select_dtypes('number').clip(-1, 1)": {FRAME: lambda x: x.select_dtypes("number").clip(-1, 1)},
    "fillna(a value of each column)": lambda x: x.fillna(fill_value(x)),
    "fillna(0)": lambda x: x.fillna(0),
    "ffill()": lambda x: x.ffill(),
    "bfill()": lambda x: x.bfill(),
    "interpolate()": lambda x: x.interpolate(),
    "isna()": lambda x: x.isna(),
    "notna()": lambda x: x.notna(),
    "dropna()": lambda x: x.dropna(),
    "value_counts()": lambda x: x.value_counts(),
    "value_counts(normalize=True, dropna=False)": lambda x: x.value_counts(normalize=True, dropna=False),
    "unique()": {COLUMN: lambda x: x.unique()},
    "pd.factorize": {COLUMN: lambda x: pd.factorize(x)},
    "mode()": lambda x: x.mode(),
    "nlargest(5)": {FRAME: lambda x: x.nlargest(5, ["int", "float"]), COLUMN: lambda x: x.nlargest(5)},
    "nsmallest(5)": {FRAME: lambda x: x.nsmallest(5, ["float"]), COLUMN: lambda x: x.nsmallest(5)},
    "sort_values()": {FRAME: lambda x: x.sort_values([key(x, "text"), "float"]), COLUMN: lambda x: x.sort_values()},
    "sort_values(ascending=False)": {FRAME: lambda x: x.sort_values("Float64", ascending=False),
                                     COLUMN: lambda x: x.sort_values(ascending=False)},
    "sort_index(ascending=False)": lambda x: x.sort_index(ascending=False),
    "argsort()": {COLUMN: lambda x: x.argsort()},
    "is_monotonic_increasing, is_unique, hasnans": {
        COLUMN: lambda x: (x.is_monotonic_increasing, x.sort_values().is_monotonic_increasing, x.is_unique, x.hasnans)},
    "groupby(...).mean()": {FRAME: lambda x: x.groupby(key(x, "text")).mean(numeric_only=True),
                            COLUMN: lambda x: x.groupby(np.arange(len(x)) % 3).mean()},
    "groupby(...).median()": {FRAME: lambda x: x.groupby(key(x, "category"), observed=True).median(numeric_only=True),
                              COLUMN: lambda x: x.groupby(np.arange(len(x)) % 3).median()},
    "groupby(...).agg(...)": {
        FRAME: lambda x: x.groupby("Int64")[numbers(x)].agg(["mean", "median", "min", "max", "std"]),
        COLUMN: lambda x: x.groupby(np.arange(len(x)) % 3).agg(["min", "max", "count"])},
    "groupby(...).transform('median')": {FRAME: lambda x: x.groupby(key(x, "bool"))[numbers(x)].transform("median"),
                                         COLUMN: lambda x: x.groupby(np.arange(len(x)) % 3).transform("median")},
    "groupby(column).size()": {FRAME: lambda x: x.groupby(key(x, "string")).size(),
                               COLUMN: lambda x: x.groupby(x, observed=True).size()},
    "groupby(...).<kernel>()": {
        FRAME: lambda x: every_kernel(x.groupby(key(x, "category"), observed=True)[numbers(x)]),
        COLUMN: lambda x: every_kernel(x.groupby(np.arange(len(x)) % 3))},
    "groupby(column).value_counts()": {COLUMN: lambda x: x.groupby(np.arange(len(x)) % 2).value_counts()},
    "rolling(5).median()": lambda x: x.rolling(5).median(),
    "rolling(3).mean()": lambda x: x.rolling(3).mean(),
    "expanding().max()": lambda x: x.expanding().max(),
    "ewm(span=3).mean()": lambda x: x.ewm(span=3).mean(),
    "corr()": {FRAME: lambda x: x.corr(numeric_only=True), COLUMN: lambda x: x.corr(reversed_rows(x))},
    "corr(method='spearman')": {FRAME: lambda x: x.corr(method="spearman", numeric_only=True),
                                COLUMN: lambda x: x.corr(reversed_rows(x), method="spearman")},
    "cov()": {FRAME: lambda x: x.cov(numeric_only=True), COLUMN: lambda x: x.cov(reversed_rows(x))},
    "autocorr()": {COLUMN: lambda x: x.autocorr()},
    "astype(str)": lambda x: x.astype(str),
    "astype(object)": lambda x: x.astype(object),
    "astype('category')": lambda x: x.astype("category"),
    "astype(float)": lambda x: x.astype(float),
    "to_numpy()": lambda x: x.to_numpy(),
    "to_numpy(dtype=float, na_value=nan)": {COLUMN: lambda x: x.to_numpy(dtype=float, na_value=np.nan)},
    "np.asarray": lambda x: np.asarray(x),
    "to_dict()": lambda x: x.to_dict(),
    "to_csv()": lambda x: x.to_csv(),
    "replace(a value, another)": {FRAME: lambda x: x.replace(1, -1),
                                  COLUMN: lambda x: x.replace(fill_value(x), x.iloc[-1])},
    "replace({...})": {FRAME: lambda x: x.replace({key(x, "text", "float"): {"a": "A"}, "int": {0: 10}})},
    "where(...)": lambda x: x.where(every_other_row(x)),
    "mask(...)": lambda x: x.mask(every_other_row(x)),
    "where(..., other rows)": lambda x: x.where(every_other_row(x), reversed_rows(x)),
    "duplicated()": lambda x: x.duplicated(),
    "drop_duplicates()": lambda x: x.drop_duplicates(),
    "drop_duplicates(subset)": {FRAME: lambda x: x.drop_duplicates([key(x, "text"), key(x, "bool")])},
    "apply(...)": {FRAME: lambda x: x.apply(lambda column: column.nunique()), COLUMN: lambda x: x.apply(repr)},
    "apply(..., axis=1)": {FRAME: lambda x: x.apply(lambda row: repr(row.iloc[0]), axis=1)},
    "map/applymap(repr)": lambda x: element_wise(x, repr),
    "between": {COLUMN: lambda x: x.between(x.min(), x.median())},
    "pd.cut(..., 3)": {COLUMN: lambda x: pd.cut(x, 3)},
    "pd.qcut(..., 4)": {COLUMN: lambda x: pd.qcut(x, 4, duplicates="drop")},
    "pd.get_dummies": lambda x: pd.get_dummies(x),
    "merge": {FRAME: lambda x: x.merge(x[[key(x, "text"), "Float64"]].drop_duplicates(key(x, "text")),
                                           on=key(x, "text")),
              COLUMN: lambda x: pd.merge(x.to_frame(), x.dropna().drop_duplicates().to_frame(), on=x.name)},
    "merge on numbers": {FRAME: lambda x: x[["int", "float"]].merge(x[["int", "Float64"]], on="int")},
    "concat": lambda x: pd.concat([x, x.iloc[::-1]]),
    "concat(axis=1)": lambda x: pd.concat([x, x], axis=1),
    "pivot_table(aggfunc='median')": {FRAME: lambda x: x.pivot_table(
        index=key(x, "text"), columns=key(x, "bool", "Int64"), values="float", aggfunc="median")},
    "pivot_table(aggfunc='mean')": {FRAME: lambda x: x.pivot_table(index=key(x, "category"), values=numbers(x),
                                                                   aggfunc="mean", observed=True)},
    "pd.crosstab": {FRAME: lambda x: pd.crosstab(x[key(x, "text")], x[key(x, "boolean", "Int64")])},
    "== a value": {FRAME: lambda x: x == 1, COLUMN: lambda x: x == fill_value(x)},
    "> a value": {COLUMN: lambda x: x > fill_value(x)},
    "isin": {FRAME: lambda x: x.isin([1, "a", True]), COLUMN: lambda x: x.isin(list(x.dropna().unique()[:2]))},
    "+ a column": {COLUMN: lambda x: x + reversed_rows(x)},
    "set_index(...).sort_index()": {FRAME: lambda x: x.set_index(key(x, "text")).sort_index()},
    "melt": {FRAME: lambda x: x.melt(id_vars=[key(x, "text")], value_vars=["float", "Float64"])},
    "T": {FRAME: lambda x: x.T},
    "sample(5)": lambda x: x.sample(5, random_state=0),
    "memory_usage()": lambda x: x.memory_usage(),
    ".str.upper()": {COLUMN: lambda x: x.str.upper()},
    ".str.contains('a')": {COLUMN: lambda x: x.str.contains("a")},
    ".str.len()": {COLUMN: lambda x: x.str.len()},
    ".str.replace('s', 'z')": {COLUMN: lambda x: x.str.replace("s", "z")},
    ".cat.codes": {COLUMN: lambda x: x.cat.codes},
    ".dt.floor('D')": {COLUMN: lambda x: x.dt.floor("D")},
    ".dt.strftime(...)": {COLUMN: lambda x: x.dt.strftime("%Y-%m-%d")},
    "map(a dict)": {COLUMN: lambda x: x.map({fill_value(x): "first"})},
    "searchsorted": {COLUMN: lambda x: x.sort_values().searchsorted(fill_value(x))},
    "pd.to_numeric(errors='coerce')": {COLUMN: lambda x: pd.to_numeric(x, errors="coerce")},
    ".dt.month": {COLUMN: lambda x: x.dt.month},
    # Writes into the frame handed out.
    "fillna(..., inplace=True)": lambda x: in_place("fillna", fill_value)(x),
    "replace(..., inplace=True)": {COLUMN: lambda x: in_place("replace", fill_value, lambda x: x.iloc[-1])(x)},
})


# ---------------------------------------------------------------------------
# Where the README says a call differs


def writes(call, kinds):
    return call.endswith("inplace=True)") and PANDAS_2


def accumulates_nullable(call, kinds):
    if PANDAS_VERSION < (2, 1) or not call.startswith("cum"):
        return False
    # pandas takes a nullable boolean's sum and product over integers it makes of it.
    return any(kind in ("Int64", "Float64") or (kind == "boolean" and call in ("cummax()", "cummin()"))
               for kind in kinds)


# Where the README says that a call on a frame handed out may raise `ValueError` (a refused write into
# read-only memory) though it gives a result on a copy: (applies to the call and the kinds of column it is
# made on, the README's reason). Elsewhere the call does what it does on the copy.
DOCUMENTED = [
    (writes, "on pandas 2 a frame's columns are read-only, but for those it holds as its own: a write into "
             "them raises ValueError"),
    (accumulates_nullable, "from pandas 2.1 on a cumulative sum or extreme of a nullable column raises "
                           "ValueError, as pandas writes into the array it sums"),
]


def documented(call, kinds):
    return next((reason for applies, reason in DOCUMENTED if applies(call, kinds)), None)


# ---------------------------------------------------------------------------
# Comparison


def outcome(call, x):
    """What the call gives, or the error it raises."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        try:
            return call(x), None
        except Exception as error:  # noqa: BLE001 - the copy must raise the same
            return None, error


def assert_same(actual, expected):
    assert type(actual) is type(expected), (type(actual), type(expected))
    if isinstance(expected, pd.DataFrame):
        pd.testing.assert_frame_equal(actual, expected, check_exact=True)
    elif isinstance(expected, pd.Series):
        pd.testing.assert_series_equal(actual, expected, check_exact=True)
    elif isinstance(expected, pd.Index):
        pd.testing.assert_index_equal(actual, expected, exact=True)
    elif isinstance(expected, np.ndarray):
        assert (actual.dtype, actual.shape) == (expected.dtype, expected.shape)
        # Compared as a column, where a gap equals a gap.
        pd.testing.assert_series_equal(pd.Series(actual.ravel()), pd.Series(expected.ravel()), check_exact=True)
    elif isinstance(expected, pd.api.extensions.ExtensionArray):
        pd.testing.assert_extension_array_equal(actual, expected)
    elif isinstance(expected, (tuple, list)):
        assert len(actual) == len(expected)
        for a, e in zip(actual, expected):
            assert_same(a, e)
    elif isinstance(expected, dict):
        assert list(actual) == list(expected)
        for key in expected:
            assert_same(actual[key], expected[key])
    elif pd.api.types.is_scalar(expected) and pd.isna(expected):
        assert pd.isna(actual)
    else:
        assert actual == expected


def assert_as_on_a_copy(call, target, handed, kinds):
    function = call_of(call, target)
    copy = handed.copy()
    expected, expected_error = outcome(function, copy)
    actual, error = outcome(function, handed)
    reason = documented(call, kinds)
    if reason is not None and error is not None and expected_error is None:
        assert isinstance(error, ValueError) and "read-only" in str(error), (reason, error)
        return
    if expected_error is not None:
        assert error is not None, f"the copy raises {expected_error!r}, the frame handed out gives {actual!r}"
        # Where several columns refuse the call, a frame raises the error of the first that pandas meets, block
        # by block, and the copy's blocks need not lie in the order of the frame's.
        raised = {type(expected_error)}
        if isinstance(copy, pd.DataFrame):
            raised |= {type(outcome(function, copy[[column]])[1]) for column in copy.columns}
        assert type(error) in raised, (error, expected_error)
        return
    if error is not None:
        raise AssertionError(f"the copy gives a result, the frame handed out raises {error!r}") from error
    assert_same(actual, expected)


def applies_to(call, target):
    entry = CALLS[call]
    return callable(entry) or target in entry


def call_of(call, target):
    entry = CALLS[call]
    return entry if callable(entry) else entry[target]


def cases(target):
    return [call for call in CALLS if applies_to(call, target)]


def check_frame(services, frame, call):
    handed = FRAMES[frame](services)
    assert_as_on_a_copy(call, FRAME, handed, [kind for kind in KINDS if kind in handed.columns])


def check_column(services, kind, call):
    handed = services["every kind", "rows at random"][1].get_df()[kind]
    assert_as_on_a_copy(call, COLUMN, handed, [kind])


FRAME_CASES = [(frame, call) for frame in FRAMES for call in cases(FRAME)]
COLUMN_CASES = [(kind, call) for kind in KINDS for call in cases(COLUMN)]


def differences(calls=None):
    """Each case of the tables below (of `calls`, or every case) whose call on the frame handed out differs from
    the call on a copy."""
    services = made_services()
    found = []
    for check, table in ((check_frame, FRAME_CASES), (check_column, COLUMN_CASES)):
        for case in table:
            if calls is not None and case[1] not in calls:
                continue
            try:
                check(services, *case)
            except AssertionError as error:
                found.append(f"{case}: {error}")
    return found


MEDIANS = [call for call in CALLS if "median" in call]


def infinite_median_differences():
    """Each median call whose result on get_df() of floats whose medians are infinite, or on one of its
    columns, differs from the call's on a copy."""
    i = np.arange(N)
    frame = pd.DataFrame({"up": np.full(N, np.inf), "down": np.where(i % 2 == 0, -np.inf, 1.0),
                          "int": i % 3, "score": np.linspace(0, 1, N), "y": i % 2})
    registered = register_pipeline(ScoreClassifier().fit(None, None), frame, "y", ["score", "up", "down", "int"],
                                   test_index=TEST_ROWS["rows at random"])
    handed = FairnessAPI(pipeline=registered, original_scale=True).get_df()
    cases = [(call, FRAME, handed) for call in MEDIANS if applies_to(call, FRAME)]
    cases += [(call, COLUMN, handed[column]) for column in ("up", "down") for call in MEDIANS
              if applies_to(call, COLUMN)]
    found = []
    for call, target, x in cases:
        try:
            assert_as_on_a_copy(call, target, x, ["float"])
        except AssertionError as error:
            found.append(f"{(call, target, getattr(x, 'name', None))}: {error}")
    return found


@pytest.mark.parametrize("frame, call", FRAME_CASES)
def test_a_call_on_a_frame_handed_out_gives_what_it_gives_on_a_copy(services, frame, call):
    check_frame(services, frame, call)


@pytest.mark.parametrize("kind, call", COLUMN_CASES)
def test_a_call_on_a_column_of_get_df_gives_what_it_gives_on_a_copy(services, kind, call):
    check_column(services, kind, call)


def assert_no_differences_in_a_new_process(script):
    """Runs `script`, which prints the differences it finds, in a process of its own: what this pandas can do
    over read-only memory is tried once per process, in the settings of that process."""
    run = subprocess.run([sys.executable, "-c", script], cwd=Path(__file__).parent, capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    assert not run.stdout.strip(), run.stdout


@pytest.mark.skipif(not PANDAS_2, reason="pandas 3 copies on write whatever its options")
def test_with_copy_on_write_set_on_pandas_2_every_call_gives_what_it_gives_on_a_copy():
    # What this pandas can do over read-only memory is tried once per process, in the user's settings: set
    # copy-on-write before the package's first frame, as a user does at the top of a notebook.
    script = ("import pandas\n"
              "pandas.set_option('mode.copy_on_write', True)\n"
              "import test_handed_out_frames\n"
              "print('\\n'.join(test_handed_out_frames.differences()))")
    assert_no_differences_in_a_new_process(script)


def test_with_bottleneck_installed_a_median_gives_what_it_gives_on_a_copy_with_bottleneck_on_or_off():
    pytest.importorskip("bottleneck")
    # pandas hands a float column's median to bottleneck where it is installed and on (its default), but takes
    # it itself where the median is infinite, or once the user turns bottleneck off; what this pandas can do
    # over read-only memory is tried once per process, here with bottleneck on.
    script = ("import pandas\n"
              "import test_handed_out_frames as frames\n"
              "assert pandas.get_option('compute.use_bottleneck')\n"
              "print('\\n'.join(frames.differences(frames.MEDIANS) + frames.infinite_median_differences()))\n"
              "pandas.set_option('compute.use_bottleneck', False)\n"
              "print('\\n'.join(frames.differences(frames.MEDIANS) + frames.infinite_median_differences()))")
    assert_no_differences_in_a_new_process(script)
