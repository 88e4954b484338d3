"""The fairness service as the panels use it: the evaluated data, group pairs
with their labels, and the attributes the panels write."""

import datetime
import re
import warnings
from types import SimpleNamespace

import numpy as np
import pandas as pd
import pytest
from sklearn.base import BaseEstimator, ClassifierMixin, RegressorMixin
from sklearn.linear_model import LinearRegression, LogisticRegression

from vexo.pipeline import register_pipeline
from vexo.workflow.fairness_api import FairnessAPI, FairnessAPI_ziriv, FairnessCompareAPI
from score_models import CountingScoreClassifier, CountingScoreRegressor, ScoreClassifier

FEATURES = ["age", "income"]


@pytest.fixture(scope="module")
def data():
    rng = np.random.default_rng(11)
    n = 120
    frame = pd.DataFrame({
        "gender": rng.choice(["F", "M", "X"], n),
        "age": np.tile([0.0, 10.0, 20.0, 30.0], n // 4),  # bounds of the ranges below, exactly
        "income": rng.normal(50, 10, n),
        "w_ref": rng.random(n),
        "w_pro": rng.random(n),
        "note": rng.choice(["a", "b"], n),
    })
    frame["approved"] = (frame["income"] + rng.normal(0, 5, n) > 50).astype(int)
    frame["limit"] = 3 * frame["income"] + rng.normal(0, 2, n)
    return frame


@pytest.fixture(scope="module")
def classifier(data):
    model = LogisticRegression().fit(data[FEATURES], data["approved"])
    return register_pipeline(model, data.drop(columns="limit"), "approved", FEATURES, random_state=3)


@pytest.fixture(scope="module")
def regressor(data):
    model = LinearRegression().fit(data[FEATURES], data["limit"])
    return register_pipeline(model, data.drop(columns="approved"), "limit", FEATURES, random_state=3)


@pytest.fixture
def api(classifier):
    return FairnessAPI(pipeline=classifier, original_scale=True)


def add_pair(service, column, reference, protected):
    service.add_reference(column=column, reference=reference)
    service.add_protected(column=column, protected=protected)


# ---------------------------------------------------------------------------
# The evaluated data


@pytest.mark.parametrize("pipeline, predict", [
    ("classifier", lambda model, X: model.predict_proba(X)[:, 1]),
    ("regressor", lambda model, X: model.predict(X)),
])
def test_get_df_is_the_test_split_in_column_order_with_the_prediction(request, pipeline, predict):
    registered = request.getfixturevalue(pipeline)
    dataset = registered.dataset
    frame = FairnessAPI(pipeline=registered, original_scale=True).get_df()
    expected = dataset.data.iloc[dataset.test_index].reset_index(drop=True)
    assert list(frame.columns) == list(dataset.columns) + ["Prediction"]
    pd.testing.assert_frame_equal(frame[list(dataset.columns)], expected[list(dataset.columns)])
    np.testing.assert_allclose(frame["Prediction"], predict(registered.estimator, expected[FEATURES]))


@pytest.mark.parametrize("pipeline, target", [("classifier", "approved"), ("regressor", "limit")])
def test_a_missing_target_among_the_evaluated_rows_is_refused(request, pipeline, target):
    # Counted as the negative class it would bend every precision, recall and score.
    # register_pipeline refuses such data itself; a pipeline of the caller's own making is not checked.
    registered = request.getfixturevalue(pipeline)
    dataset = registered.dataset
    frame = dataset.data.astype({target: float})
    frame.loc[dataset.test_index[4], target] = np.nan
    with_gap = SimpleNamespace(
        estimator=registered.estimator, get_feature_names=registered.get_feature_names,
        get_feature_types=registered.get_feature_types,
        dataset=SimpleNamespace(scoring=dataset.scoring, columns=dataset.columns, meta_info=dataset.meta_info,
                                data=frame, target=target, test_index=dataset.test_index))
    with pytest.raises(ValueError, match=f"target column {target} has 1 missing value"):
        FairnessAPI(pipeline=with_gap, original_scale=True)


@pytest.mark.parametrize("split", [np.arange(120) % 2 == 0, np.array([1.7, 2.2]), np.array(["1", "2"])],
                         ids=["mask", "floats", "text"])
def test_a_callers_own_pipeline_must_give_its_test_split_as_row_positions(classifier, split):
    # A pipeline of the caller's own making, not checked by register_pipeline.
    dataset = classifier.dataset
    own = SimpleNamespace(
        estimator=classifier.estimator, get_feature_names=classifier.get_feature_names,
        get_feature_types=classifier.get_feature_types,
        dataset=SimpleNamespace(scoring=dataset.scoring, columns=dataset.columns, meta_info=dataset.meta_info,
                                data=dataset.data, target=dataset.target, test_index=split))
    with pytest.raises(TypeError, match="row positions"):
        FairnessAPI(pipeline=own, original_scale=True)


class WrappedClassifier(ClassifierMixin, BaseEstimator):
    """A fitted model behind a wrapper whose probabilities come back as a list, a frame or nothing."""

    def __init__(self, model=None, form="list"):
        self.model = model
        self.form = form

    def fit(self, X, y):
        self.classes_ = self.model.classes_
        return self

    def predict(self, X):
        return self.model.predict(X)

    def predict_proba(self, X):
        proba = self.model.predict_proba(X)
        return {"list": proba.tolist(), "frame": pd.DataFrame(proba), "nothing": None}[self.form]


@pytest.mark.parametrize("form", ["list", "frame"])
def test_probabilities_as_a_list_or_a_frame_are_read_like_an_array(classifier, form):
    model = WrappedClassifier(classifier.estimator, form).fit(None, None)
    wrapped = register_pipeline(model, classifier.dataset.data, "approved", FEATURES, random_state=3)
    np.testing.assert_allclose(FairnessAPI(pipeline=wrapped, original_scale=True).get_df()["Prediction"],
                               FairnessAPI(pipeline=classifier, original_scale=True).get_df()["Prediction"])


def test_no_probabilities_at_all_is_a_clear_error(classifier):
    model = WrappedClassifier(classifier.estimator, "nothing").fit(None, None)
    registered = register_pipeline(model, classifier.dataset.data, "approved", FEATURES, random_state=3)
    with pytest.raises(ValueError, match="binary classifier"):
        FairnessAPI(pipeline=registered, original_scale=True)


# Writes a user may make to a frame, each to the first row of one column (or all of it) with
# values of the column itself that differ from the first row's.
def other_values(frame, column):
    values = frame[column]
    first = values.iloc[0]
    other = next(value for value in values.dropna() if pd.isna(first) or value != first)
    return other, values.iloc[::-1].to_numpy()


USER_WRITES = {
    "cell by position": lambda f, c: f.iloc.__setitem__((0, f.columns.get_loc(c)), other_values(f, c)[0]),
    "cell by label": lambda f, c: f.loc.__setitem__((0, c), other_values(f, c)[0]),
    "cell with at": lambda f, c: f.at.__setitem__((0, c), other_values(f, c)[0]),
    "cell through the column": lambda f, c: f[c].__setitem__(0, other_values(f, c)[0]),
    "whole column": lambda f, c: f.__setitem__(c, other_values(f, c)[1]),
    "column in place": lambda f, c: f.loc.__setitem__((slice(None), c), other_values(f, c)[1]),
    "replace in place": lambda f, c: f.replace({f[c].iloc[0]: other_values(f, c)[0]}, inplace=True),
    "column's replace in place": lambda f, c: f[c].replace({f[c].iloc[0]: other_values(f, c)[0]}, inplace=True),
    "fillna in place": lambda f, c: f.fillna({c: other_values(f, c)[0]}, inplace=True),
    "sort in place": lambda f, c: f.sort_values(c, inplace=True),
    "the column's array": lambda f, c: f[c].array.__setitem__(0, other_values(f, c)[0]),
    "the column's NumPy values": lambda f, c: f[c].to_numpy().__setitem__(0, other_values(f, c)[0]),
}


def attempt(write, frame, column):
    """A user's write, whatever pandas says of it: an error (pandas without copy-on-write refuses a write into
    the service's memory) or a warning (some of these writes are deprecated, or go to a copy)."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        try:
            USER_WRITES[write](frame, column)
        except (ValueError, TypeError, AssertionError):
            pass


@pytest.fixture(scope="module")
def typed_data():
    """Rows with a column of each kind pandas keeps: text objects, categories, nullable integers, text dtype."""
    rng = np.random.default_rng(4)
    n = 60
    frame = pd.DataFrame({
        "gender": np.array(["F", "M", "X"] * (n // 3), dtype=object),
        "group": pd.Categorical(rng.choice(["a", "b", "c"], n)),
        "count": pd.array(np.where(np.arange(n) % 7 == 3, None, np.arange(n) % 5), dtype="Int64"),
        "region": pd.array(rng.choice(["north", "south"], n), dtype="string"),
        "age": rng.integers(18, 80, n).astype(float),
        "score": rng.random(n),
    })
    frame["y"] = (frame["score"] > 0.4).astype(int)
    return frame


def register_typed(frame, test_index):
    return register_pipeline(ScoreClassifier().fit(None, None), frame, "y", ["score"], categorical=["count"],
                             test_index=test_index)


def figures(service):
    """What a user reads off a service: its rows, and AIR, precision and SMD of one pair of each kind."""
    service.remove_pair()
    for column, reference, protected in [("gender", "F", "M"), ("group", "a", "b"), ("count", 1, 3),
                                         ("region", "north", "south"), ("age", (40, 80), (18, 40))]:
        add_pair(service, column, reference, protected)
    service.add_weighted_pair("score", "age", "weighted")
    return service.get_df(), [service._pair_metrics(metric, 1, 0.5) for metric in ("AIR", "Precision", "SMD")]


def assert_same_figures(service, expected):
    rows, metrics = figures(service)
    pd.testing.assert_frame_equal(rows, expected[0])
    assert metrics == expected[1]


@pytest.mark.parametrize("write", list(USER_WRITES), ids=list(USER_WRITES))
@pytest.mark.parametrize("split", ["a run of rows", "rows at random"])
def test_what_a_user_writes_to_get_df_never_reaches_the_service(typed_data, write, split):
    # Either way (refused, or made in the user's frame alone) the service's figures stay.
    test_index = np.arange(10, 60) if split == "a run of rows" else np.flatnonzero(np.arange(60) % 4 != 1)
    registered = register_typed(typed_data, test_index)
    expected = figures(FairnessAPI(pipeline=registered, original_scale=True))
    service = FairnessAPI(pipeline=registered, original_scale=True)  # its columns not read yet
    for column in ["gender", "group", "count", "region", "age", "score", "Prediction"]:
        attempt(write, service.get_df(), column)
    assert_same_figures(service, expected)
    assert_same_figures(FairnessAPI(pipeline=registered, original_scale=True), expected)


# Writes through the column's own memory (its array, its NumPy values) reach whatever shares that
# memory, in pandas' own terms: on their own frame a user makes them at their own risk.
PANDAS_WRITES = [name for name in USER_WRITES if not name.startswith("the column's")]


@pytest.mark.parametrize("write", list(USER_WRITES), ids=list(USER_WRITES))
def test_what_a_user_writes_to_the_registered_data_or_their_own_frame_never_reaches_a_service(typed_data, write):
    frame = typed_data.copy()
    registered = register_typed(frame, np.arange(10, 60))
    expected = figures(FairnessAPI(pipeline=registered, original_scale=True))
    service = FairnessAPI(pipeline=registered, original_scale=True)
    targets = [registered.dataset.data] + ([frame] if write in PANDAS_WRITES else [])
    for column in ["gender", "group", "count", "region", "age", "score"]:
        for target in targets:
            attempt(write, target, column)
    assert_same_figures(service, expected)
    assert_same_figures(FairnessAPI(pipeline=registered, original_scale=True), expected)
    pd.testing.assert_frame_equal(registered.dataset.data, typed_data)


def test_get_df_is_a_new_frame_of_the_same_dtypes_without_a_copy_of_the_rows(typed_data):
    registered = register_typed(typed_data, np.arange(10, 60))
    service = FairnessAPI(pipeline=registered, original_scale=True)
    first, second = service.get_df(), service.get_df()
    assert first is not second
    assert list(first.dtypes) == list(typed_data.dtypes) + [np.dtype("float64")]
    # Up to pandas 2.1, which takes the median of floats by writing into them, floats are handed out as copies.
    floats_copied = tuple(int(part) for part in pd.__version__.split(".")[:2]) < (2, 2)
    for column in ["age", "score", "Prediction", "y"]:
        shared = np.shares_memory(first[column].to_numpy(), second[column].to_numpy())
        assert shared == (column == "y" or not floats_copied), column
    # The registration shares its rows with what it hands out, and the service with it.
    for column in ["y"] if floats_copied else ["y", "age"]:
        assert np.shares_memory(registered.dataset.data[column].to_numpy(), first[column].to_numpy()), column


@pytest.mark.parametrize("model", [CountingScoreClassifier, CountingScoreRegressor])
def test_a_registered_model_is_predicted_once_for_every_service_over_it(typed_data, model):
    registered = register_pipeline(model().fit(typed_data, None), typed_data, "y", ["score"], random_state=1)
    predictions = registered.estimator.predictions
    del predictions[:]  # the registration's own one-row check
    evaluated = len(registered.dataset.test_index)
    first = FairnessAPI(pipeline=registered, original_scale=True).get_df()
    second = FairnessAPI(pipeline=registered, original_scale=True)
    FairnessAPI_ziriv(pipeline=registered, original_scale=True)
    comparison = FairnessCompareAPI(pipelines={"a": registered, "b": registered}, output_permission=False)
    assert predictions == [evaluated]
    pd.testing.assert_frame_equal(second.get_df(), first)
    pd.testing.assert_frame_equal(comparison.get_df(), first)

    # The mitigations predict the changed features only, never their baseline again.
    add_pair(second, "gender", "F", "M")
    second.feature_select(performance_metric=next(iter(registered.dataset.scoring)), fairness_metric="SMD",
                          favorable_class=1, favorable_threshold=0.5)
    assert predictions == [evaluated, evaluated]

    # A new registration (of a model refitted in place, say) is predicted afresh.
    again = register_pipeline(registered.estimator, typed_data, "y", ["score"], random_state=1)
    del predictions[:]
    FairnessAPI(pipeline=again, original_scale=True)
    assert predictions == [evaluated]


class HeldPredictions(RegressorMixin, BaseEstimator):
    """A regressor that hands back the predictions its user keeps (made elsewhere, say)."""

    def __init__(self, values=None):
        self.values = values

    def fit(self, X, y):
        self.n_features_in_ = 1
        return self

    def predict(self, X):
        return self.values[:len(X)]


def test_a_write_to_the_array_a_model_handed_back_never_reaches_a_service(typed_data):
    values = typed_data["score"].to_numpy(copy=True)
    registered = register_pipeline(HeldPredictions(values).fit(None, None), typed_data, "y", ["score"],
                                   test_index=np.arange(1, len(typed_data)))
    service = FairnessAPI(pipeline=registered, original_scale=True)
    add_pair(service, "gender", "F", "M")
    expected = service.get_df().copy(), service._pair_metrics("SMD", 1, 0.5)
    values[:] = 0.0
    later = FairnessAPI(pipeline=registered, original_scale=True)
    add_pair(later, "gender", "F", "M")
    for reader in (service, later):
        pd.testing.assert_frame_equal(reader.get_df(), expected[0])
        assert reader._pair_metrics("SMD", 1, 0.5) == expected[1]


class FillsItsInput(ScoreClassifier):
    """A classifier that fills the gaps of the frame it is handed, in place, before it reads it."""

    def predict_proba(self, X):
        X.loc[X["score"].isna(), "score"] = 0.0
        return super().predict_proba(X)


def test_a_model_that_writes_into_its_input_leaves_the_evaluated_rows_as_they_are(typed_data):
    frame = typed_data.assign(score=typed_data["score"].mask(np.arange(len(typed_data)) % 5 == 0))
    registered = register_pipeline(FillsItsInput().fit(None, None), frame, "y", ["score"],
                                   test_index=np.arange(10, 60))
    service = FairnessAPI(pipeline=registered, original_scale=True)
    rows = frame.iloc[10:].reset_index(drop=True)
    pd.testing.assert_series_equal(service.get_df()["score"], rows["score"])
    assert list(service.get_df()["Prediction"]) == list(rows["score"].fillna(0.0))


def test_model_members(api, classifier, regressor):
    assert api.estimator is classifier.estimator
    assert api.target_name == "approved"
    assert api.meta_info["gender"]["type"] == "categorical"
    assert api.meta_info["age"]["type"] == "numerical"
    assert api.target_name in api.get_df().columns


@pytest.mark.parametrize("pipeline, metrics", [
    ("classifier", ["AIR", "Odds Ratio", "SMD", "RSMD"]),
    ("regressor", ["SMD", "RSMD"]),
])
def test_ziriv_service_offers_the_metrics_that_apply(request, pipeline, metrics):
    panel_defaults = {"AIR": 0.8, "Precision Ratio": 0.8, "Recall Ratio": 0.8, "SMD": 30, "Odds Ratio": 0.68,
                      "RSMD": 30}
    service = FairnessAPI_ziriv(pipeline=request.getfixturevalue(pipeline), original_scale=True)
    assert service.uninstalled is False
    assert service.metrics_list == metrics
    assert set(service.metrics_list) <= set(panel_defaults)


def test_comparison_members(classifier, regressor):
    compare = FairnessCompareAPI(pipelines={"a": classifier, "b": classifier}, output_permission=False)
    assert compare.is_regressor is False
    assert list(compare.get_df().columns) == list(classifier.dataset.columns) + ["Prediction"]
    assert FairnessCompareAPI(pipelines={"r": regressor}, output_permission=True).is_regressor is True
    with pytest.raises(ValueError, match="all be classifiers or all be regressors"):
        FairnessCompareAPI(pipelines={"a": classifier, "r": regressor}, output_permission=False)


def test_panel_attributes_take_any_value(api):
    for value in ["0.7", "", "abc"]:
        api.fav_threshold = value
        assert api.fav_threshold == value
    for value in [0, 1, "lower", "higher"]:
        api.fav_class = value
        assert api.fav_class == value
    api.binning_result, api.binning_list, api.binning_dict = [], [], {}
    assert (api.binning_result, api.binning_list, api.binning_dict) == ([], [], {})
    api.anything_new = 3  # the panels add attributes of their own
    assert api.anything_new == 3


class Interrupting:
    """A value whose conversion is interrupted, as by Ctrl-C in the kernel."""

    def __float__(self):
        raise KeyboardInterrupt

    __index__ = __float__


@pytest.mark.parametrize("call", [
    lambda api: api.performance(metric="AIR", favorable_class=1, favorable_threshold=Interrupting(),
                                metric_threshold=0.8),
    lambda api: api.performance(metric="AIR", favorable_class=Interrupting(), favorable_threshold=0.5,
                                metric_threshold=0.8),
    lambda api: api.performance(metric="AIR", favorable_class=1, favorable_threshold=0.5,
                                metric_threshold=Interrupting()),
    lambda api: api.performance(metric="AIR", favorable_class=1, favorable_threshold=0.5,
                                metric_threshold=0.8, figsize=(Interrupting(), 4.5)),
    lambda api: api.marginal(segmented_feature="age", favorable_class=1, favorable_threshold=0.5,
                             metric_threshold=0.8, bins=Interrupting(), metric="AIR"),
    lambda api: api.add_reference(column="age", reference=(Interrupting(), 10)),
    lambda api: api.remove_pair(remove_id=Interrupting()),
    lambda api: api.set_feature_bin(binning_feature="age", binning_method="quantile", binning_num=Interrupting()),
    lambda api: api.set_feature_bin(binning_feature="age", binning_method="customize",
                                    binning_range=(Interrupting(), 10)),
], ids=["favorable_threshold", "favorable_class", "metric_threshold", "figsize", "bins", "range", "remove_id",
        "binning_num", "binning_range"])
def test_an_interrupt_while_reading_an_argument_is_not_taken_for_a_bad_value(api, call):
    add_pair(api, "gender", "M", "F")
    with pytest.raises(KeyboardInterrupt):
        call(api)


@pytest.mark.parametrize("call", [
    lambda api, count: api.marginal(segmented_feature="age", favorable_class=1, favorable_threshold=0.5,
                                    metric_threshold=0.8, bins=count, metric="AIR"),
    lambda api, count: api.set_feature_bin(binning_feature="age", binning_method="quantile", binning_num=count),
    lambda api, count: api.cal_cut_off(performance_metric="ACC", fairness_metric="AIR", favorable_class=1,
                                       favorable_threshold_bins=count),
], ids=["bins", "binning_num", "favorable_threshold_bins"])
@pytest.mark.parametrize("count", [2.0, np.float64(5.0), 2.5, "3"], ids=repr)
def test_a_count_that_is_not_an_integer_is_refused_as_not_an_integer(api, call, count):
    # The dashboards pass Python integers (their integer boxes and sliders); a float is refused, 2.0 too, as
    # Python's own counts refuse it, and the message says what is asked.
    add_pair(api, "gender", "M", "F")
    with pytest.raises(TypeError, match="must be an integer, (got|not) " + re.escape(repr(count))):
        call(api, count)


# ---------------------------------------------------------------------------
# Group pairs


@pytest.mark.parametrize("reference, label", [
    ((20.5, 60), "20.5<=age<60.0"),
    ((0, 150), "0.0<=age<1.50e+02"),
    ((100, 100.5), "100.0<=age<1.00e+02"),
    ((-150, -20), "-150.0<=age<-20.0"),
    ((1.005, 2.675), "1.0<=age<2.68"),  # numpy's round (Python's round gives 2.67)
    # Rounding to 2 places would pass the largest double on the way (x 100).
    ((-1.5e308, 1.0), "-1.5e+308<=age<1.0"),
    ((-1e307, -5e306), "-1e+307<=age<-5e+306"),
    ((-1.7e306, 2.0), "-1.7e+306<=age<2.0"),
])
def test_numerical_reference_labels(api, reference, label):
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # nothing printed into the user's output area
        add_pair(api, "age", reference, (200, 300))
        assert api.fairness.reference_dict == {"age": label}
        assert api.get_group_df()["Reference"].tolist() == [label]


def test_categorical_reference_label_and_group_table(api):
    add_pair(api, "gender", "M", "F")
    add_pair(api, "age", (10, 30), (0, 10))
    api.add_weighted_pair("w_ref", "w_pro", "By Weights")
    assert api.fairness.reference_dict == {"gender": "gender:M", "age": "10.0<=age<30.0"}
    assert api.get_categories() == ["gender", "age"]
    assert len(api.get_reference()) == 3
    table = api.get_group_df()
    assert table.shape[0] == 3
    assert table.values.tolist() == [
        ["gender", "categorical", "M", "F"],
        ["age", "numerical", "10.0<=age<30.0", "0.0<=age<10.0"],
        ["By Weights", "weighted", "w_ref", "w_pro"],
    ]
    assert all(isinstance(cell, str) for cell in table.values.ravel())


def with_gaps(values, missing, dtype=None):
    """`values` with every fifth one replaced by `missing`."""
    out = pd.Series(values, dtype=object).where(np.arange(len(values)) % 5 != 0, missing)
    return out.astype(dtype) if dtype is not None else out


DAYS = pd.to_datetime(["2020-01-01", "2021-06-30"])


# (the column with gaps, a present category, the two missing values the user names the gaps by)
@pytest.mark.parametrize("make, present, missing", [
    (lambda v: with_gaps(v, None), "aa", (None, np.nan)),
    (lambda v: with_gaps(v, np.nan), "aa", (np.nan, None)),
    (lambda v: with_gaps(v, None, "string[python]"), "aa", (pd.NA, None)),
    (lambda v: with_gaps(v, None, "category"), "aa", (np.nan, pd.NA)),
    (lambda v: with_gaps(np.where(v == "aa", 1, 2), None, "Int64"), 1, (pd.NA, np.nan)),
    (lambda v: with_gaps(np.where(v == "aa", DAYS[0], DAYS[1]), pd.NaT, "datetime64[ns]"), DAYS[0],
     (pd.NaT, np.datetime64("NaT"))),
], ids=["None", "NaN", "string NA", "category NaN", "Int64 NA", "NaT"])
def test_the_rows_without_a_value_are_called_missing_wherever_a_group_is_named(frontend, make, present, missing):
    rng = np.random.default_rng(4)
    frame = pd.DataFrame({"g": make(rng.choice(["aa", "bb"], 200)), "score": rng.random(200)})
    frame["y"] = (frame["score"] > 0.4).astype(int)
    pipeline = register_pipeline(ScoreClassifier().fit(frame[["score"]], frame["y"]), frame, "y", ["score"],
                                 categorical=["g"], test_index=np.arange(1, 200))
    api = FairnessAPI(pipeline=pipeline, original_scale=True)
    add_pair(api, "g", missing[0], present)
    # A second pair on the same missing reference, named by another missing value.
    add_pair(api, "g", missing[1], "bb" if present == "aa" else 2 if present == 1 else DAYS[1])
    other = str(api.get_group_df()["Protected"].iloc[1])
    pair = f"g:{present} vs g:missing"

    assert api.fairness.reference_dict == {"g": "g:missing"}
    assert api.get_group_df()[["Reference", "Protected"]].values.tolist() == [["missing", str(present)],
                                                                            ["missing", other]]
    api.performance(metric="AIR", favorable_class=1, favorable_threshold=0.5, metric_threshold=0.8)
    assert list(api.performance_result["Pair"]) == [pair, f"g:{other} vs g:missing"]
    assert list(api.performance_result["Reference"]) == ["g:missing", "g:missing"]
    api.marginal(segmented_feature="g", favorable_class=1, favorable_threshold=0.5, metric_threshold=0.8, bins=3,
                 metric="AIR")
    assert list(api.marginal_result["Segment"].unique())[-1] == "missing"
    grid = api.cal_cut_off(performance_metric="ACC", fairness_metric="AIR", favorable_class=1,
                           favorable_threshold_bins=4)
    assert list(grid.columns[2:]) == [f"AIR: {pair}", f"AIR: g:{other} vs g:missing"]
    assert api.choose_cut_off(favorable_threshold=0.5)["Group Pair"].iloc[0] == pair
    removal = api.feature_select(performance_metric="Accuracy", fairness_metric="AIR", favorable_class=1,
                                 favorable_threshold=0.5)
    assert removal["value"]["Group Pair"].iloc[0] == pair
    compare = FairnessCompareAPI(pipelines={"a": pipeline, "b": pipeline}, output_permission=False)
    add_pair(compare, "g", missing[1], present)
    assert compare.fairness.reference_dict == {"g": "g:missing"}
    compare.performance(metric="AIR", favorable_class=1, favorable_threshold=0.5, metric_threshold=0.8)
    assert set(compare.performance_result["Pair"]) == {pair}

    shown = " ".join(item.html for item in frontend.cell.table_items())
    assert "g:missing" in shown
    for name in ("None", "nan", "NaT", "&lt;NA&gt;"):
        assert f"g:{name}" not in shown and f">{name}<" not in shown


def test_a_text_category_named_missing_is_not_the_rows_without_a_value():
    frame = pd.DataFrame({"g": pd.Series(["other"] + ["missing", None, "other", "missing"] * 30, dtype=object),
                          "score": np.linspace(0, 1, 121)})
    frame["y"] = (frame["score"] > 0.5).astype(int)
    pipeline = register_pipeline(ScoreClassifier().fit(frame[["score"]], frame["y"]), frame, "y", ["score"],
                                 categorical=["g"], train_index=np.array([0]))
    api = FairnessAPI(pipeline=pipeline, original_scale=True)
    add_pair(api, "g", "missing", None)  # two groups: the text reads "'missing'"
    api.performance(metric="AIR", favorable_class=1, favorable_threshold=0.5, metric_threshold=0.8)
    sizes = [int(api.performance_result[f"{side} size"].iloc[0]) for side in ("Reference", "Protected")]
    assert sizes == [60, 30]


def service_over_g(values, rows=300, seed=6):
    """A service whose categorical column "g" holds `values` (objects, drawn at random), predicting "score"."""
    rng = np.random.default_rng(seed)
    frame = pd.DataFrame({"score": rng.random(rows), "g": rng.choice(np.array(values, dtype=object), rows)})
    frame["y"] = (frame["score"] > 0.3).astype(int)
    pipeline = register_pipeline(ScoreClassifier().fit(frame[["score"]], frame["y"]), frame, "y", ["score"],
                                 categorical=["g"], train_index=np.array([0]))
    return FairnessAPI(pipeline=pipeline, original_scale=True)


def test_a_text_and_a_number_that_read_alike_are_two_groups_with_figures_of_their_own():
    api = service_over_g(["1", 1, "a"])
    add_pair(api, "g", "1", 1)
    rows = api.get_df()
    text_rows = rows["g"].map(lambda v: v == "1" and isinstance(v, str))
    number_rows = rows["g"].map(lambda v: v == 1 and not isinstance(v, str))
    favourable = rows["Prediction"] >= 0.5

    api.performance(metric="AIR", favorable_class=1, favorable_threshold=0.5, metric_threshold=0.8)
    result = api.performance_result.iloc[0]
    assert (result["Pair"], result["Reference"]) == ("g:1 vs g:'1'", "g:'1'")
    assert [result["Reference size"], result["Protected size"]] == [str(text_rows.sum()), str(number_rows.sum())]
    np.testing.assert_allclose(api._pair_metrics("AIR", 1, 0.5),
                               [favourable[number_rows].mean() / favourable[text_rows].mean()])
    assert api.fairness.reference_dict == {"g": "g:'1'"}


# The pairs registered first, then the pair added, and what the service says of it (None: accepted).
@pytest.mark.parametrize("registered, pair, error", [
    ([("1", "a")], (1, "a"), None),  # the number's group, not the text's
    ([("1", 1)], (1, "1"), None),
    ([("1", 1)], ("1", 1), "already registered"),
    ([], ("1", "1"), "are the same"),
    # A category the column does not hold picks no row: it is not the text "1", though both read '1'.
    ([], ("'1'", "1"), None),
    # Categories the column does not hold are the same when they read alike, as before.
    ([], (2, "2"), "are the same"),
])
def test_groups_are_compared_by_the_rows_they_pick_and_their_names(registered, pair, error):
    api = service_over_g(["1", 1, "a"], rows=60)
    for reference, protected in registered:
        add_pair(api, "g", reference, protected)
    if error is None:
        add_pair(api, "g", *pair)
    else:
        with pytest.raises(ValueError, match=error):
            add_pair(api, "g", *pair)
    assert api.get_group_df().shape[0] == len(registered) + (error is None)


# (the values of g, a pair on it, the group table's reference and protected, the segments of g)
@pytest.mark.parametrize("values, pair, groups, segments", [
    (["1", 1, "a"], ("1", "a"), ["'1'", "a"], {"'1'", "1", "a"}),
    # A NumPy number reads as a number, whatever NumPy's repr of it.
    ([np.int64(1), "1", "a"], ("1", np.int64(1)), ["'1'", "1"], {"'1'", "1", "a"}),
    (["missing", None, "x"], ("missing", None), ["'missing'", "missing"], {"'missing'", "x", "missing"}),
    # A text "missing" reads like the missing category, in any column: one name in every pair and segment.
    (["missing", "x"], ("missing", None), ["'missing'", "missing"], {"'missing'", "x"}),
    (["missing", "x"], (None, "missing"), ["missing", "'missing'"], {"'missing'", "x"}),
    (["missing", "x"], ("missing", "x"), ["'missing'", "x"], {"'missing'", "x"}),
    ([pd.Timestamp("2020-01-01"), "2020-01-01 00:00:00", "b"], ("2020-01-01 00:00:00", "b"),
     ["'2020-01-01 00:00:00'", "b"], {"2020-01-01 00:00:00", "'2020-01-01 00:00:00'", "b"}),
    # Two values that are not texts and still read alike are told apart by their repr.
    ([datetime.date(2020, 1, 1), pd.Period("2020-01-01", freq="D"), "2020-01-01"],
     (datetime.date(2020, 1, 1), pd.Period("2020-01-01", freq="D")),
     ["datetime.date(2020, 1, 1)", "Period('2020-01-01', 'D')"],
     {"datetime.date(2020, 1, 1)", "Period('2020-01-01', 'D')", "'2020-01-01'"}),
    # Texts that no other category shares keep their plain text.
    (["1", 2.5, None, "a"], ("1", 2.5), ["1", "2.5"], {"1", "2.5", "a", "missing"}),
], ids=["text and number", "NumPy number and text", "text missing beside missing values",
        "text missing beside the missing category of a pair", "the same, the other way round",
        "text missing in a column without missing values", "text and date",
        "date and period", "ordinary"])
def test_categories_that_read_alike_are_named_by_their_repr_in_the_group_table_and_the_segments(
        values, pair, groups, segments):
    api = service_over_g(values)
    add_pair(api, "g", *pair)
    assert api.get_group_df()[["Reference", "Protected"]].values.tolist() == [groups]
    assert api.fairness.reference_dict == {"g": f"g:{groups[0]}"}
    api.marginal(segmented_feature="g", favorable_class=1, favorable_threshold=0.5, metric_threshold=0.8, bins=3,
                 metric="AIR")
    assert set(api.marginal_result["Segment"]) == segments


def test_a_second_reference_for_an_attribute_keeps_the_first_label_and_both_pairs(api):
    add_pair(api, "gender", "M", "F")
    add_pair(api, "gender", "X", "F")
    assert api.fairness.reference_dict == {"gender": "gender:M"}
    api.performance(metric="AIR", favorable_class=1, favorable_threshold=0.5, metric_threshold=0.8)
    assert list(api.performance_result["Reference"]) == ["gender:M", "gender:X"]


def test_ranges_are_half_open(api):
    # age takes 0, 10, 20, 30 equally often: [10, 20) holds only the 10s, [20, 30) only the 20s.
    add_pair(api, "age", (10, 20), (20, 30))
    ages = api.get_df()["age"]
    api.performance(metric="AIR", favorable_class=1, favorable_threshold=0.5, metric_threshold=0.8)
    row = api.performance_result.iloc[0]
    assert row["Reference size"] == str((ages == 10).sum())
    assert row["Protected size"] == str((ages == 20).sum())


def test_empty_service_has_no_pairs(api):
    assert len(api.get_reference()) == 0
    assert api.get_group_df().shape[0] == 0
    assert list(api.get_categories()) == []
    assert api.fairness.reference_dict == {}


def test_remove_pair(api):
    add_pair(api, "gender", "M", "F")
    add_pair(api, "gender", "M", "X")
    add_pair(api, "age", (0, 10), (20, 30))
    api.remove_pair(remove_id=None)
    assert api.get_group_df().shape[0] == 3
    api.remove_pair(remove_id=np.arange(3)[1])  # a numpy integer, as the delete drop-down gives
    assert api.get_group_df()["Protected"].tolist() == ["F", "20.0<=age<30.0"]
    for outside in [2, -1, 2**70]:
        with pytest.raises(IndexError, match="no group pair at row"):
            api.remove_pair(remove_id=outside)
    with pytest.raises(TypeError, match="integer row position"):
        api.remove_pair(remove_id="0")
    api.remove_pair(remove_id=0)
    api.remove_pair(remove_id=0)
    assert api.fairness.reference_dict == {}
    assert len(api.get_reference()) == 0


@pytest.mark.parametrize("column, reference, protected, error", [
    ("gender", "M", "M", "are the same"),
    ("age", (0, 10), (0, 10), "overlap"),
    ("age", (0, 10), (5, 20), "overlap"),
    ("age", (2, 3), (0, 10), "overlap"),
    ("age", "M", (0, 10), "takes a \\(low, high\\) range"),
    ("age", (10, 0), (20, 30), "takes a \\(low, high\\) range"),
    ("age", (0, np.inf), (20, 30), "range bounds must be finite numbers.*'age'"),
    ("age", (0, 10), (-np.inf, 0), "range bounds must be finite numbers.*'age'"),
    ("age", (np.nan, 10), (20, 30), "range bounds must be finite numbers.*'age'"),
    ("nothing", "M", "F", "not in the data"),
])
def test_unsound_pairs_are_refused(api, column, reference, protected, error):
    with pytest.raises((ValueError, KeyError), match=error):
        add_pair(api, column, reference, protected)
    assert api.get_group_df().shape[0] == 0


def test_touching_and_zero_width_ranges_are_accepted(api):
    add_pair(api, "age", (0, 10), (10, 20))
    add_pair(api, "age", (5, 5), (0, 10))
    assert api.get_group_df().shape[0] == 2


def test_protected_group_needs_its_reference_first(api):
    with pytest.raises(ValueError, match="call add_reference"):
        api.add_protected(column="gender", protected="F")


def test_the_same_pair_is_registered_once(api):
    add_pair(api, "gender", "M", "F")
    with pytest.raises(ValueError, match="already registered"):
        add_pair(api, "gender", "M", "F")
    assert api.get_group_df().shape[0] == 1


def test_ranges_are_told_apart_by_their_bounds_not_their_rounded_labels(api):
    # Both references read "0.0<=income<3.00e+04".
    add_pair(api, "income", (0, 30010), (40000, 90000))
    add_pair(api, "income", (0, 30000), (40000, 90000))
    assert api.get_group_df().shape[0] == 2
    with pytest.raises(ValueError, match="already registered"):
        add_pair(api, "income", (0.0, 30000.0), (40000, 90000))
    assert api.get_group_df().shape[0] == 2


def test_a_range_written_with_minus_zero_is_the_same_range(api):
    add_pair(api, "income", (0.0, 0.0), (1, 1))
    with pytest.raises(ValueError, match="already registered"):
        add_pair(api, "income", (-0.0, -0.0), (1, 1))
    assert api.get_group_df().shape[0] == 1


def test_columns_labelled_1_and_text_1_are_read_as_the_two_columns_they_are(data):
    frame = data[["income", "approved"]].assign(**{"1": data["gender"]})
    frame[1] = data["note"]
    model = LogisticRegression().fit(frame[["income"]], frame["approved"])
    api = FairnessAPI(pipeline=register_pipeline(model, frame, "approved", ["income"], categorical=[1, "1"],
                                                 random_state=3), original_scale=True)
    add_pair(api, 1, "a", "b")
    add_pair(api, "1", "M", "F")
    rows = api.get_df()
    favourable = rows["Prediction"] >= 0.5

    def air(column, reference, protected):
        return favourable[rows[column] == protected].mean() / favourable[rows[column] == reference].mean()

    np.testing.assert_allclose(api._pair_metrics("AIR", 1, 0.5), [air(1, "a", "b"), air("1", "M", "F")])
    # The segments of one are not taken for those of the other.
    for column, segments in [(1, {"a", "b"}), ("1", {"F", "M", "X"})]:
        api.marginal(column, bins=3)
        assert set(api.marginal_result["Segment"]) == segments


def test_groups_of_columns_labelled_1_and_text_1_are_never_taken_for_one_another(data):
    frame = data[["income", "approved"]].assign(**{"1": data["note"], "2": data["w_pro"]})
    frame[1] = data["note"].iloc[::-1].to_numpy()
    frame[2] = data["w_ref"]
    model = LogisticRegression().fit(frame[["income"]], frame["approved"])
    api = FairnessAPI(pipeline=register_pipeline(model, frame, "approved", ["income"], categorical=[1, "1"],
                                                 random_state=3), original_scale=True)
    api.add_reference(column=1, reference="a")
    api.add_reference(column="1", reference="b")  # waits beside column 1's reference, not in its place
    api.add_protected(column=1, protected="b")
    api.add_protected(column="1", protected="a")
    add_pair(api, "1", "a", "b")  # column 1's pair, on the other column
    api.add_weighted_pair(2, "2", "W")
    api.add_weighted_pair("2", 2, "W")
    assert api.get_group_df()[["Reference", "Protected"]].values.tolist() == [
        ["a", "b"], ["b", "a"], ["a", "b"], ["2", "2"], ["2", "2"]]
    rows = api.get_df()
    api.performance(metric="AIR", favorable_class=1, favorable_threshold=0.5, metric_threshold=0.8)
    assert api.performance_result["Reference size"].tolist()[:3] == [
        str((rows[column] == reference).sum()) for column, reference in [(1, "a"), ("1", "b"), ("1", "a")]]


@pytest.mark.parametrize("reference, error", [
    ("note", "not numeric"),
    ("nothing", "not in the data"),
])
def test_weighted_pairs_need_numeric_weight_columns(api, reference, error):
    with pytest.raises((ValueError, KeyError), match=error):
        api.add_weighted_pair(reference, "w_pro", "By Weights")


def test_negative_weights_are_refused(classifier, data):
    frame = data.drop(columns="limit").assign(w_ref=data["w_ref"] - 0.5)
    registered = register_pipeline(classifier.estimator, frame, "approved", FEATURES, random_state=3)
    with pytest.raises(ValueError, match="finite weights >= 0"):
        FairnessAPI(pipeline=registered, original_scale=True).add_weighted_pair("w_ref", "w_pro", "w")


def test_columns_labelled_by_numbers_work_like_named_ones():
    rng = np.random.default_rng(5)
    n = 120
    frame = pd.DataFrame({0: rng.choice(["F", "M"], n), 1: np.tile([20.0, 30.0, 50.0, 60.0], n // 4),
                          2: rng.random(n), 3: rng.random(n), "income": rng.normal(50, 10, n)})
    frame[4] = (frame["income"] + rng.normal(0, 5, n) > 50).astype(int)
    model = LogisticRegression().fit(frame[["income"]], frame[4])
    api = FairnessAPI(pipeline=register_pipeline(model, frame, 4, ["income"], random_state=3), original_scale=True)
    assert api.target_name == 4 and api.target_name in api.get_df().columns
    add_pair(api, 0, "M", "F")
    add_pair(api, 1, (40, 70), (0, 40))
    api.add_weighted_pair(2, 3, "weights")
    # The panel looks attributes up by the frame's own labels.
    assert api.get_categories() == [0, 1]
    assert api.fairness.reference_dict == {0: "0:M", 1: "40.0<=1<70.0"}
    api.performance(metric="AIR", favorable_class=1, favorable_threshold=0.5, metric_threshold=0.8)
    rows = api.get_df()
    sizes = api.performance_result["Reference size"].tolist()
    assert sizes[:2] == [str((rows[0] == "M").sum()), str((rows[1] >= 40).sum())]
    api.marginal(segmented_feature=0, favorable_class=1, favorable_threshold=0.5, metric_threshold=0.8, bins=2,
                 metric="AIR")
    assert api.marginal_result["Segment"].unique().tolist() == ["F", "M"]
    api.marginal(segmented_feature=1, favorable_class=1, favorable_threshold=0.5, metric_threshold=0.8, bins=2,
                 metric="AIR")
    low, middle, high = np.quantile(rows[1], [0, 0.5, 1])
    assert api.marginal_result["Segment"].unique().tolist() == [f"[{low:.4g} – {middle:.4g})",
                                                                f"[{middle:.4g} – {high:.4g}]"]


def test_comparison_pairs(classifier):
    compare = FairnessCompareAPI(pipelines={"a": classifier, "b": classifier}, output_permission=False)
    add_pair(compare, "gender", "M", "F")
    assert compare.fairness.reference_dict == {"gender": "gender:M"}
    assert compare.get_group_df().shape[0] == 1
    compare.remove_pair(remove_id=0)
    assert len(compare.get_reference()) == 0


# ---------------------------------------------------------------------------
# Pairs added and removed in any order: every figure as a new service gives it


@pytest.fixture(scope="module")
def many_groups():
    rng = np.random.default_rng(21)
    n = 900
    frame = pd.DataFrame({
        "x": rng.normal(size=n),
        "age": rng.integers(18, 80, n).astype(float),
        "sex": rng.choice(["F", "M"], n),
        "race": rng.choice(["a", "b", "c"], n),
        "code": rng.choice([1, 2, 3], n),
        "w1": rng.random(n),
        "w2": rng.random(n),
    })
    frame["y"] = (frame["x"] + 0.03 * (frame["age"] - 50) + rng.normal(size=n) > 0).astype(int)
    model = LogisticRegression().fit(frame[["x", "age"]], frame["y"])
    return register_pipeline(model, frame, "y", ["x", "age"], categorical=["code"], scoring={"ACC": "accuracy"},
                             random_state=3)


# Every kind of pair: categories, ranges, weights, and one category named two
# ways (1 and 1.0), whose rows are in both groups.
PAIRS = {
    "sex": ("sex", "M", "F"),
    "race": ("race", "a", "b"),
    "race c": ("race", "a", "c"),
    "age": ("age", (40, 80), (18, 40)),
    "age ends": ("age", (18, 30), (60, 80)),
    "weights": ("w1", "w2", "W"),
    "code 1 and 1.0": ("code", 1, 1.0),
    "code": ("code", 2, 3),
}


def add_named(service, name):
    if name == "weights":
        service.add_weighted_pair(*PAIRS[name])
    else:
        add_pair(service, *PAIRS[name])


def performance_figures(service):
    values = [service._pair_metrics(metric, favorable_class, threshold)
              for metric in ["AIR", "Precision", "Recall", "SMD"] for favorable_class, threshold in [(1, 0.5), (0, 0.3)]]
    service.performance(metric="AIR", favorable_class=1, favorable_threshold=0.5, metric_threshold=0.8)
    return values, service.performance_result


def marginal_figures(service):
    service.marginal(segmented_feature="age", favorable_class=1, favorable_threshold=0.5, metric_threshold=0.8, bins=3,
                     metric="Recall")
    return service.marginal_result


def rebinning_figures(service):
    service.set_feature_bin(binning_feature="age", binning_method="quantile", binning_num=3)
    return service.feature_rebinning(performance_metric="ACC", fairness_metric="Precision", favorable_class=1,
                                     favorable_threshold=0.5)["value"]


def threshold_figures(service):
    grid = service.cal_cut_off(performance_metric="ACC", fairness_metric="Precision", favorable_class=1,
                               favorable_threshold_bins=10)
    return grid, service.choose_cut_off(favorable_threshold=0.4)


VIEWS = {
    "performance": performance_figures,
    "marginal": marginal_figures,
    "threshold grid": threshold_figures,
    "feature removal": lambda service: service.feature_select(performance_metric="ACC", fairness_metric="AIR",
                                                              favorable_class=1, favorable_threshold=0.5)["value"],
    "rebinning": rebinning_figures,
}

# "+name" adds a pair, "-k" removes row k of the group table.
SEQUENCES = {
    "weights before a category": ["+sex", "+weights", "+race", "-1"],
    "a category named two ways first": ["+code 1 and 1.0", "+sex", "+age", "-0", "+weights", "-0"],
    "two chunks of counted pairs": ["+sex", "+weights", "+race", "+age", "+code 1 and 1.0", "+race c", "+age ends",
                                    "+code", "-1", "-3", "+weights", "-0", "-5"],
    "removed and added again": ["+age", "+weights", "+sex", "-1", "+weights", "-0", "+age"],
}


def assert_same(shown, expected):
    if isinstance(shown, pd.DataFrame):
        pd.testing.assert_frame_equal(shown, expected, check_exact=True)
    elif isinstance(shown, tuple):
        assert len(shown) == len(expected)
        for one, other in zip(shown, expected):
            assert_same(one, other)
    else:
        assert shown == expected


@pytest.mark.parametrize("view", list(VIEWS))
@pytest.mark.parametrize("sequence", list(SEQUENCES))
def test_pairs_added_and_removed_give_the_figures_of_a_new_service_over_the_same_pairs(many_groups, sequence, view):
    # What a service keeps from one call to the next must follow the pairs:
    # figures kept for a pair at another row would land on its neighbour.
    changed = FairnessAPI(pipeline=many_groups, original_scale=True)
    pairs = []
    for step in SEQUENCES[sequence]:
        if step[0] == "+":
            add_named(changed, step[1:])
            pairs.append(step[1:])
        else:
            changed.remove_pair(remove_id=int(step[1:]))
            del pairs[int(step[1:])]
        new = FairnessAPI(pipeline=many_groups, original_scale=True)
        for name in pairs:
            add_named(new, name)
        assert_same(VIEWS[view](changed), VIEWS[view](new))
