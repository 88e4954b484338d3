"""The service's feature removal (`feature_select`, `feature_select_plot`) on small
real models: each feature replaced by its mean (numerical) or its most frequent
value (otherwise), figures checked against the same replacement done here."""

import warnings
from fractions import Fraction

import ipywidgets as widgets
import numpy as np
import pandas as pd
import pytest
from sklearn.compose import ColumnTransformer
from sklearn.linear_model import LinearRegression, LogisticRegression
from sklearn.metrics import accuracy_score, log_loss, mean_absolute_error, mean_squared_error
from sklearn.pipeline import make_pipeline
from sklearn.preprocessing import OneHotEncoder, StandardScaler
from sklearn.tree import DecisionTreeRegressor

from vexo.pipeline import register_pipeline
from vexo.workflow.fairness_api import FairnessAPI
from score_models import CONSTANT_PREDICTIONS, RecordingScoreClassifier, ScoreClassifier, ScoreRegressor

FEATURES = ["age", "income", "job", "sex"]


def people(rows=300, seed=1):
    rng = np.random.default_rng(seed)
    frame = pd.DataFrame({
        "age": rng.integers(18, 80, rows).astype(float),
        "income": rng.normal(50, 10, rows),
        "job": rng.choice(["clerk", "<i>chef</i>", "nurse"], rows, p=[0.5, 0.3, 0.2]),
        "sex": rng.choice(["F", "M"], rows),
        "noise": rng.random(rows),
    })
    frame["y"] = ((frame["income"] + rng.normal(0, 5, rows) + (frame["sex"] == "M") * 3
                   + (frame["job"] == "clerk") * 4) > 54).astype(int)
    frame["amount"] = frame["income"] * 2 + (frame["sex"] == "M") * 5 + rng.normal(0, 3, rows)
    return frame


def column_pipeline(estimator):
    """A scikit-learn Pipeline that selects and encodes its own columns by name."""
    columns = ColumnTransformer([("num", StandardScaler(), ["age", "income"]),
                                 ("cat", OneHotEncoder(handle_unknown="ignore"), ["job", "sex"])])
    return make_pipeline(columns, estimator)


def service(frame, regression=False, scoring=None):
    model = column_pipeline(LinearRegression() if regression else LogisticRegression())
    target = "amount" if regression else "y"
    model.fit(frame[FEATURES], frame[target])
    data = frame.drop(columns=["amount" if not regression else "y"])
    pipeline = register_pipeline(model, data, target, FEATURES, test_size=0.4, random_state=3, scoring=scoring)
    api = FairnessAPI(pipeline=pipeline, original_scale=True)
    api.add_reference(column="sex", reference="M")
    api.add_protected(column="sex", protected="F")
    return api, model, data.iloc[pipeline.dataset.test_index]


def rows_of(result, scenario):
    table = result["value"]
    return table[table.iloc[:, 0] == scenario]


def air(probability, rows, threshold=0.5):
    favourable = probability >= threshold
    rate = lambda g: favourable[(rows["sex"] == g).to_numpy()].mean()
    return rate("F") / rate("M")


def test_each_feature_is_replaced_by_a_neutral_value_and_evaluated_beside_the_baseline():
    frame = people()
    api, model, evaluated = service(frame)
    result = api.feature_select(performance_metric="Accuracy", fairness_metric="AIR", favorable_class=1,
                                favorable_threshold=0.5)
    table = result["value"]
    assert list(table.columns) == ["Removed Feature", "Replaced By", "Group Pair", "Fairness Metric", "Fairness",
                                   "Result", "Accuracy"]
    assert list(dict.fromkeys(table["Removed Feature"])) == ["baseline"] + FEATURES

    def expected(features):
        probability = model.predict_proba(features[FEATURES])[:, 1]
        return air(probability, evaluated), accuracy_score(evaluated["y"], probability >= 0.5)

    for scenario, features in [
        ("baseline", evaluated),
        ("age", evaluated.assign(age=evaluated["age"].mean())),
        ("income", evaluated.assign(income=evaluated["income"].mean())),
        ("job", evaluated.assign(job=evaluated["job"].mode()[0])),
        ("sex", evaluated.assign(sex=evaluated["sex"].mode()[0])),
    ]:
        row = rows_of(result, scenario).iloc[0]
        fairness, accuracy = expected(features)
        assert row["Fairness"] == pytest.approx(fairness), scenario
        assert row["Accuracy"] == pytest.approx(accuracy), scenario
    assert rows_of(result, "job")["Replaced By"].iloc[0] == "most frequent " + evaluated["job"].mode()[0]


# (the values of a categorical feature and how many rows hold each, what replaces it in the table)
@pytest.mark.parametrize("counts, replaced_by", [
    ([("1", 3), (1, 2), ("a", 1)], "most frequent '1'"),
    ([("1", 2), (1, 3), ("a", 1)], "most frequent 1"),
    # A NumPy number reads as a number, whatever NumPy's repr of it.
    ([("1", 2), (np.int64(1), 3)], "most frequent 1"),
    ([("missing", 3), (None, 2), ("x", 1)], "most frequent 'missing'"),
    ([("1", 3), (2, 2), (None, 1)], "most frequent 1"),
], ids=["text beside number", "number beside text", "NumPy number beside text", "text missing beside missing values",
        "ordinary"])
def test_a_categorical_feature_is_replaced_by_its_most_frequent_value_named_as_the_groups_name_it(counts,
                                                                                                   replaced_by):
    pattern = [value for value, count in counts for _ in range(count)]
    rows = 20 * len(pattern)
    rng = np.random.default_rng(2)
    values = np.empty(rows, dtype=object)
    values[:] = pattern * 20
    frame = pd.DataFrame({"sex": np.resize(["F", "M"], rows), "score": rng.random(rows), "g": values,
                          "y": rng.integers(0, 2, rows)})
    model = ScoreClassifier().fit(frame[["score"]], frame["y"])
    pipeline = register_pipeline(model, frame, "y", ["score", "g"], categorical=["g"], train_index=np.array([0]))
    api = FairnessAPI(pipeline=pipeline, original_scale=True)
    api.add_reference(column="sex", reference="M")
    api.add_protected(column="sex", protected="F")
    result = api.feature_select(performance_metric="Accuracy", fairness_metric="AIR", favorable_class=1,
                                favorable_threshold=0.5)
    assert rows_of(result, "g")["Replaced By"].iloc[0] == replaced_by


def tied_numbers_and_dates(rows):
    """Values whose most frequent ones tie and cannot be sorted together."""
    values = [1, pd.Timestamp("2020-01-01"), 2, pd.Timestamp("2021-01-01")]
    return pd.Series([values[i % 4] for i in range(rows)], dtype=object)


@pytest.mark.parametrize("ignored", ["noise", "tied"])
def test_a_feature_the_model_ignores_changes_nothing(ignored):
    frame = people()
    frame["tied"] = tied_numbers_and_dates(len(frame))
    model = make_pipeline(ColumnTransformer([("num", StandardScaler(), ["income"])]), LogisticRegression())
    model.fit(frame[["income", ignored]], frame["y"])
    # 120 evaluated rows: each of the four tied values 30 times.
    pipeline = register_pipeline(model, frame.drop(columns=["amount"]), "y", ["income", ignored],
                                 test_index=np.arange(120))
    api = FairnessAPI(pipeline=pipeline, original_scale=True)
    api.add_reference(column="sex", reference="M")
    api.add_protected(column="sex", protected="F")
    # Nothing the evaluation meets on the way may be printed into the user's area.
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = api.feature_select(performance_metric="Accuracy", fairness_metric="Recall", favorable_class=1,
                                    favorable_threshold=0.5)
    assert [str(w.message) for w in caught] == []
    baseline, removed = rows_of(result, "baseline"), rows_of(result, ignored)
    assert removed["Fairness"].iloc[0] == pytest.approx(baseline["Fairness"].iloc[0])
    assert removed["Accuracy"].iloc[0] == pytest.approx(baseline["Accuracy"].iloc[0])
    assert rows_of(result, "income")["Accuracy"].iloc[0] < baseline["Accuracy"].iloc[0]


def test_the_model_data_is_untouched_by_an_evaluation():
    api, _, _ = service(people())
    before = api.get_df().copy()
    api.feature_select(performance_metric="Accuracy", fairness_metric="AIR", favorable_class=1,
                       favorable_threshold=0.5)
    pd.testing.assert_frame_equal(api.get_df(), before)


def test_a_regressor_is_evaluated_with_smd():
    api, _, _ = service(people(), regression=True)
    result = api.feature_select(performance_metric="R2", fairness_metric="SMD", favorable_class=1,
                                favorable_threshold=100.0)
    table = result["value"]
    assert table.columns[6] == "R2"
    assert table["Fairness Metric"].eq("SMD").all()
    assert table["Fairness"].notna().all()
    # Without "sex" the predictions no longer differ by group as much.
    assert abs(rows_of(result, "sex")["Fairness"].iloc[0]) < abs(rows_of(result, "baseline")["Fairness"].iloc[0])


@pytest.mark.parametrize("value", CONSTANT_PREDICTIONS)
def test_a_removal_that_leaves_one_prediction_value_has_no_smd(value):
    # A one-split tree on income predicts a single value once income is replaced by its mean.
    frame = people(rows=3000)
    frame["amount"] = np.where(frame["income"] > 50, value, 2 * value)
    model = DecisionTreeRegressor(max_depth=1).fit(frame[["income", "age"]], frame["amount"])
    pipeline = register_pipeline(model, frame.drop(columns="y"), "amount", ["income", "age"], test_size=0.4,
                                 random_state=3)
    api = FairnessAPI(pipeline=pipeline, original_scale=True)
    api.add_reference(column="sex", reference="M")
    api.add_protected(column="sex", protected="F")
    result = api.feature_select(performance_metric="MSE", fairness_metric="SMD", favorable_class=1,
                                favorable_threshold=1.5 * value)
    assert np.isfinite(rows_of(result, "baseline")["Fairness"].iloc[0])
    removed = rows_of(result, "income")
    assert np.isnan(removed["Fairness"].iloc[0])
    assert removed["Result"].iloc[0] == "not defined: the predictions do not vary (standard deviation 0)"


def one_feature_service(model, frame, **registration):
    """A service over `model` of the feature "score", registered on `frame`
    with its first row as the train split, and the pair F against M."""
    pipeline = register_pipeline(model, frame, "y", ["score"], train_index=np.array([0]), **registration)
    api = FairnessAPI(pipeline=pipeline, original_scale=True)
    api.add_reference(column="sex", reference="M")
    api.add_protected(column="sex", protected="F")
    return api


def test_removing_a_feature_of_one_repeated_value_changes_nothing():
    # Its mean is the value itself, not 200 values of 0.185 summed and divided
    # by 200 (0.18499999999999983, below a threshold at 0.185).
    rng = np.random.default_rng(6)
    frame = pd.DataFrame({"sex": rng.choice(["F", "M"], 201), "score": 0.185, "y": rng.integers(0, 2, 201)})
    model = ScoreClassifier().fit(frame[["score"]], frame["y"])
    api = one_feature_service(model, frame, scoring={"ACC": "accuracy"})
    result = api.feature_select(performance_metric="ACC", fairness_metric="AIR", favorable_class=1,
                                favorable_threshold=0.185)
    baseline, removed = rows_of(result, "baseline").iloc[0], rows_of(result, "score").iloc[0]
    assert removed["Replaced By"] == "mean 0.185"
    assert (removed["Fairness"], removed["ACC"]) == (baseline["Fairness"], baseline["ACC"]) == (1.0, baseline["ACC"])


# The mean is the mean of the values correctly rounded, as their exact sum
# over their count: values that cancel leave exactly what remains (0 here,
# not a rounding error of 1e300), and no sum of the values, however taken,
# rounds it off by a unit in the last place.
@pytest.mark.parametrize("values", [
    [3e299, 3e299, 1e300, -3e299, 1e300, -3e299, -1e300, -1e300, 0.0, 0.0],
    [0.86, 0.54, 0.3, 0.42, 0.03, 0.12, 0.67, 0.65],
    [1e308, -1.5e308, 1.0, -1.5e308, 1.0, np.nan, np.inf],
], ids=["cancelling", "decimals", "near the largest double"])
def test_a_feature_is_replaced_by_the_mean_of_its_finite_values_correctly_rounded(values):
    evaluated = np.array(values * 3)
    frame = pd.DataFrame({"sex": np.resize(["F", "M"], len(evaluated) + 1), "score": np.r_[0.5, evaluated],
                          "y": np.resize([0, 1, 1], len(evaluated) + 1)})
    model = RecordingScoreClassifier().fit(frame[["score"]], frame["y"])
    api = one_feature_service(model, frame, scoring={"ACC": "accuracy"})
    api.feature_select(performance_metric="ACC", fairness_metric="AIR", favorable_class=1, favorable_threshold=0.5)
    finite = evaluated[np.isfinite(evaluated)]
    mean = float(sum(map(Fraction, finite.tolist())) / len(finite))
    np.testing.assert_array_equal(model.inputs[-1], np.full(len(evaluated), mean))


# Values near the largest double: their sum, or their deviations from the
# first one, pass it, while their mean is a double like any other.
@pytest.mark.parametrize("values", [
    [1.7e308, 1.7e308, 1e308, 0.0],
    [-1.7e308, -1.7e308, -1e308, 0.0],
    [1.7e308, -1.5e308, 1.7e308, 1.0],
    [-1.5e308, 1.7e308, 1.7e308, 1.0],
    [1.7e308, 1.7e308, 1.7e308, 1.7e308],
])
def test_the_mean_of_values_near_the_largest_double_is_their_mean(values):
    rows = np.array(values * 5)
    frame = pd.DataFrame({"sex": ["F", "M"] * 10, "score": rows, "y": np.arange(20.0)})
    model = ScoreRegressor().fit(frame[["score"]], frame["y"])
    api = one_feature_service(model, frame)
    result = api.feature_select(performance_metric="MAE", fairness_metric="AIR", favorable_class=1,
                                favorable_threshold=0.5)
    evaluated = rows[1:]
    mean = float(sum(map(Fraction, evaluated.tolist())) / len(evaluated))
    removed = rows_of(result, "score").iloc[0]
    assert removed["Replaced By"].startswith("mean ")
    # Its shortest text, not every digit of a 308-digit integer part.
    assert len(removed["Replaced By"]) <= len("mean -1.7976931348623157e+308")
    assert float(removed["Replaced By"][5:]) == pytest.approx(mean, rel=1e-15)
    if len(set(values)) == 1:
        assert float(removed["Replaced By"][5:]) == values[0]


# scikit-learn's scorers of a loss are named "neg_..." and give the loss
# negated; the user reads the loss itself.
@pytest.mark.parametrize("regression, name, scoring, loss", [
    (True, "MSE", None, mean_squared_error),
    (True, "MAE", None, mean_absolute_error),
    (True, "RMSE", {"RMSE": "neg_root_mean_squared_error"}, lambda y, p: np.sqrt(mean_squared_error(y, p))),
    (False, "Log loss", {"Log loss": "neg_log_loss"}, log_loss),
])
def test_a_loss_is_reported_as_the_loss_itself_in_every_result(frontend, regression, name, scoring, loss):
    api, model, evaluated = service(people(), regression, scoring)
    target = "amount" if regression else "y"
    prediction = model.predict(evaluated[FEATURES]) if regression else model.predict_proba(evaluated[FEATURES])[:, 1]
    expected = loss(evaluated[target], prediction)
    removal = api.feature_select(performance_metric=name, fairness_metric="SMD", favorable_class=1,
                                 favorable_threshold=0.5)
    api.set_feature_bin(binning_feature="age", binning_method="quantile", binning_num=2)
    api.feature_rebinning(performance_metric=name, fairness_metric="SMD", favorable_class=1, favorable_threshold=0.5)
    kept = api.binning_result[-1]
    for result in (removal, kept):
        assert rows_of(result, "baseline")[name].to_numpy() == pytest.approx(expected, rel=1e-9)
        assert (result["value"][name] > 0).all()
    api.feature_select_plot(removal)
    shown = frontend.cell.table_items()[-1].frame
    assert shown[name].iloc[0] == pytest.approx(expected, rel=1e-9)


def test_the_plot_draws_a_chart_and_an_escaped_table_into_the_current_output_area(frontend):
    api, _, _ = service(people())
    result = api.feature_select(performance_metric="Accuracy", fairness_metric="Precision", favorable_class=0,
                                favorable_threshold=0.5)
    out = widgets.Output()
    with out:
        api.feature_select_plot(result)
    area = frontend.area(out)
    assert area.kinds() == ["image", "table"]
    table = area.table_items()[0].html
    assert "&lt;i&gt;chef&lt;/i&gt;" in table or "clerk" in table
    assert "<i>" not in table
    assert "Precision Ratio" in table and "Accuracy" in table
    assert frontend.cell.is_empty()


def test_an_undefined_metric_is_shown_as_not_defined(frontend):
    api, _, _ = service(people())
    # No prediction reaches 2.0, so no one is favourable in either group.
    result = api.feature_select(performance_metric="Accuracy", fairness_metric="AIR", favorable_class=1,
                                favorable_threshold=2.0)
    assert result["value"]["Fairness"].isna().all()
    assert result["value"]["Result"].str.startswith("not defined").all()
    api.feature_select_plot(result)
    table = frontend.cell.table_items()[0].html
    assert "not defined" in table and "nan" not in table.lower()


@pytest.mark.parametrize("change, message", [
    ({"performance_metric": "Speed"}, "Speed"),
    ({"fairness_metric": "Fairness"}, "unknown fairness metric"),
    ({"favorable_class": "middle"}, "favorable_class"),
    ({"favorable_threshold": "half"}, "favorable_threshold"),
])
def test_unusable_arguments_raise_a_clear_error(change, message):
    api, _, _ = service(people())
    arguments = dict(performance_metric="Accuracy", fairness_metric="AIR", favorable_class=1, favorable_threshold=0.5)
    arguments.update(change)
    with pytest.raises(ValueError, match=message):
        api.feature_select(**arguments)


def test_removal_needs_a_group_pair():
    frame = people()
    model = column_pipeline(LogisticRegression()).fit(frame[FEATURES], frame["y"])
    api = FairnessAPI(pipeline=register_pipeline(model, frame, "y", FEATURES), original_scale=True)
    with pytest.raises(ValueError, match="no group pair"):
        api.feature_select(performance_metric="Accuracy", fairness_metric="AIR", favorable_class=1,
                           favorable_threshold=0.5)


@pytest.mark.parametrize("result", [None, {"value": 3}, {}, "a result"])
def test_plot_refuses_what_is_not_a_result(result):
    api, _, _ = service(people())
    with pytest.raises(ValueError, match="feature_select"):
        api.feature_select_plot(result)
