"""Frames of every kind of column a user loads (pandas' own text dtype, a frame
after `convert_dtypes()`, Arrow-backed columns, dates with a time zone) go
through registration and every member of the service, and give the figures of
the same values held in NumPy columns, on every pandas the package allows;
the frames handed out hold the rows as registered, dtypes and all."""

import numpy as np
import pandas as pd
import pytest
from sklearn.compose import ColumnTransformer
from sklearn.linear_model import LogisticRegression
from sklearn.pipeline import make_pipeline
from sklearn.preprocessing import OneHotEncoder, StandardScaler

from oracle import METRICS
from vexo.pipeline import register_pipeline
from vexo.workflow.fairness_api import FairnessAPI

try:
    import pyarrow  # noqa: F401
    ARROW = True
except ImportError:
    ARROW = False

N = 300
TEST_ROWS = np.flatnonzero(np.arange(N) % 3 != 0)  # rows at random: the service keeps a copy of its own


def numpy_frame():
    """Everyday data in NumPy columns: numbers, text as objects (with gaps where no model reads it), a date
    with a time zone and the target."""
    rng = np.random.default_rng(0)
    frame = pd.DataFrame({
        "income": np.round(rng.normal(size=N), 3),
        "age": rng.integers(18, 80, N).astype(float),
        "sex": rng.choice(["F", "M"], N).astype(object),
        "job": rng.choice(["a", "b", "c"], N).astype(object),
        "region": np.where(rng.random(N) < 0.1, None, rng.choice(["n", "s", "e"], N)).astype(object),
        "when": pd.date_range("2024-01-01", periods=N, freq="h", tz="Europe/Paris"),
    })
    frame["y"] = (frame["income"] + 0.02 * (frame["age"] - 50) + rng.normal(0, 0.5, N) > 0).astype(int)
    return frame


NUMBERS = ["income", "age"]
TEXT_FEATURE = NUMBERS + ["job"]

KINDS = {
    # name: (the frame as loaded, the features the model reads)
    "a string column, not a feature": (lambda f: f.astype({"region": "string", "sex": "string"}), NUMBERS),
    "a string column, a feature": (lambda f: f.astype({"job": "string", "region": "string"}), TEXT_FEATURE),
    "convert_dtypes()": (lambda f: f.convert_dtypes(), TEXT_FEATURE),
}
if ARROW:
    KINDS.update({
        "string[pyarrow] columns": (lambda f: f.astype({"job": "string[pyarrow]", "region": "string[pyarrow]"}),
                                    TEXT_FEATURE),
        "convert_dtypes(dtype_backend='pyarrow')": (lambda f: f.convert_dtypes(dtype_backend="pyarrow"),
                                                   TEXT_FEATURE),
    })


def fitted(features):
    """A model fitted on the NumPy frame: it predicts alike on any kind of column holding the same values."""
    frame = numpy_frame()
    parts = [("numbers", StandardScaler(), NUMBERS)]
    if "job" in features:
        parts.append(("text", OneHotEncoder(handle_unknown="ignore"), ["job"]))
    return make_pipeline(ColumnTransformer(parts), LogisticRegression()).fit(frame[features], frame["y"])


def figures(registered):
    """Everything a user reads off a service over the registration."""
    api = FairnessAPI(pipeline=registered, original_scale=True)
    api.add_reference(column="region", reference="n")
    api.add_protected(column="region", protected="s")
    api.add_reference(column="age", reference=(18, 45))
    api.add_protected(column="age", protected=(45, 80))
    shown = {"rows": api.get_df(), "metrics": {m: api._pair_metrics(m, 1, 0.5) for m in METRICS}}
    api.performance(metric="AIR", favorable_class=1, favorable_threshold=0.5, metric_threshold=0.8)
    shown["performance"] = api.performance_result
    for feature in ["region", "sex", "job", "age", "income"]:
        api.marginal(segmented_feature=feature, favorable_class=1, favorable_threshold=0.5, metric_threshold=0.8,
                     bins=4, metric="AIR")
        shown[f"segments of {feature}"] = api.marginal_result
    shown["grid"] = api.cal_cut_off(performance_metric="F1", fairness_metric="AIR", favorable_class=1,
                                    favorable_threshold_bins=10)
    shown["chosen threshold"] = api.choose_cut_off(favorable_threshold=0.4)
    shown["feature removal"] = api.feature_select(performance_metric="Accuracy", fairness_metric="AIR",
                                                  favorable_class=1, favorable_threshold=0.5)["value"]
    api.set_feature_bin(binning_feature="age", binning_method="quantile", binning_num=3)
    api.add_new_config()
    api.set_feature_bin(binning_feature="income", binning_method="customize", binning_range=(-0.5, 0.5))
    shown["rebinning"] = api.feature_rebinning(performance_metric="Accuracy", fairness_metric="AIR",
                                               favorable_class=1, favorable_threshold=0.5)["value"]
    return shown


@pytest.fixture(scope="module")
def numpy_figures():
    return {tuple(features): figures(register_pipeline(fitted(features), numpy_frame(), "y", features,
                                                       test_index=TEST_ROWS))
            for features in (NUMBERS, TEXT_FEATURE)}


@pytest.mark.parametrize("kind", list(KINDS))
def test_every_figure_of_a_frame_as_loaded_is_that_of_its_values_in_numpy_columns(numpy_figures, kind):
    load, features = KINDS[kind]
    frame = load(numpy_frame())
    original = frame.copy()
    registered = register_pipeline(fitted(features), frame, "y", features, test_index=TEST_ROWS)
    shown = figures(registered)
    expected = numpy_figures[tuple(features)]

    # The rows as registered, every dtype kept; "Prediction" the model's own.
    rows = frame.iloc[TEST_ROWS].reset_index(drop=True)
    pd.testing.assert_frame_equal(shown["rows"].drop(columns="Prediction"), rows, check_exact=True)
    pd.testing.assert_series_equal(shown["rows"]["Prediction"], expected["rows"]["Prediction"], check_exact=True)
    pd.testing.assert_frame_equal(registered.dataset.data, frame, check_exact=True)
    pd.testing.assert_frame_equal(frame, original, check_exact=True)
    assert shown["metrics"] == expected["metrics"]
    for name in expected:
        if name not in ("rows", "metrics"):
            pd.testing.assert_frame_equal(shown[name], expected[name], check_exact=True, obj=name)
