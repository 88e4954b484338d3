"""The fairness service's figures: each metric against an independent computation
(fairlearn, or NumPy written here), per group pair and per segment, and what a
chart call leaves in the notebook."""

import math

import numpy as np
import pandas as pd
import pytest
from fairlearn.metrics import MetricFrame, selection_rate
from sklearn.metrics import precision_score, recall_score

from vexo.pipeline import register_pipeline
from vexo.workflow.fairness_api import FairnessAPI, FairnessAPI_ziriv, FairnessCompareAPI
from score_models import CONSTANT_PREDICTIONS, ScoreClassifier, ScoreRegressor


def register(frame, model, target="y"):
    """Registers `frame` with its first row as the training split, the rest evaluated."""
    model.fit(frame[["score"]], frame[target])
    return register_pipeline(model, frame, target, ["score"], categorical=["g"],
                             test_index=np.arange(1, len(frame)))


# Reference group "a" and protected group "b", 8 rows each (row 0 is training only).
HAND_MADE = pd.DataFrame({
    "g": ["a"] + ["a"] * 8 + ["b"] * 8 + ["c"] * 2,
    "score": [0.5] + [0.9, 0.8, 0.7, 0.6, 0.4, 0.3, 0.2, 0.1] + [0.9, 0.6, 0.4, 0.3, 0.2, 0.2, 0.1, 0.1] + [0.7, 0.2],
    "y": [1] + [1, 1, 0, 1, 0, 1, 0, 0] + [1, 0, 1, 1, 0, 0, 0, 0] + [0, 0],
    "x": [0.0] + list(range(8)) + list(range(8)) + [3.0, 4.0],
    "w_ref": [0.0] + [1.0] * 8 + [0.0] * 8 + [0.5, 0.5],
    "w_pro": [0.0] + [0.0] * 8 + [2.0] * 8 + [1.0, 0.0],
})


@pytest.fixture
def hand_made():
    api = FairnessAPI(pipeline=register(HAND_MADE, ScoreClassifier()), original_scale=True)
    api.add_reference(column="g", reference="a")
    api.add_protected(column="g", protected="b")
    return api


def value_of(api, row=0):
    return api.performance_result["Value"].iloc[row]


# With threshold 0.5 and class 1 favourable: a has 4/8 favourable predictions,
# b 2/8; precision a 3/4, b 1/2; recall a 3/4, b 1/3.
@pytest.mark.parametrize("metric, expected", [
    ("AIR", 0.25 / 0.5),
    ("Precision", 0.5 / 0.75),
    ("Recall", (1 / 3) / 0.75),
    ("Odds Ratio", (0.25 / 0.75) / (0.5 / 0.5)),
])
def test_ratio_metrics_on_hand_made_groups(hand_made, metric, expected):
    hand_made.performance(metric=metric, favorable_class=1, favorable_threshold=0.5, metric_threshold=0.8)
    assert value_of(hand_made) == pytest.approx(expected)
    assert hand_made.performance_result["Result"].iloc[0] == "fail"


def test_lower_favourable_class_counts_predictions_below_the_threshold(hand_made):
    # Class 0 favourable: a has 4/8 predictions below 0.5, b 6/8.
    hand_made.performance(metric="AIR", favorable_class=0, favorable_threshold=0.5, metric_threshold=0.8)
    assert value_of(hand_made) == pytest.approx(0.75 / 0.5)
    assert hand_made.performance_result["Result"].iloc[0] == "pass"


def test_classifier_metrics_agree_with_fairlearn():
    rng = np.random.default_rng(3)
    n = 400
    frame = pd.DataFrame({"g": rng.choice(["a", "b", "c"], n), "score": rng.random(n)})
    frame["y"] = (frame["score"] + rng.normal(0, 0.3, n) > 0.5).astype(int)
    api = FairnessAPI(pipeline=register(frame, ScoreClassifier()), original_scale=True)
    for protected in ["b", "c"]:
        api.add_reference(column="g", reference="a")
        api.add_protected(column="g", protected=protected)

    evaluated = frame.iloc[1:]
    predicted = (evaluated["score"] >= 0.3).astype(int)
    by_group = MetricFrame(
        metrics={"AIR": selection_rate, "Precision": precision_score, "Recall": recall_score},
        y_true=evaluated["y"], y_pred=predicted, sensitive_features=evaluated["g"]).by_group
    for metric in ["AIR", "Precision", "Recall"]:
        api.performance(metric=metric, favorable_class=1, favorable_threshold=0.3, metric_threshold=0.8)
        for row, protected in enumerate(["b", "c"]):
            expected = by_group.loc[protected, metric] / by_group.loc["a", metric]
            assert value_of(api, row) == pytest.approx(expected), (metric, protected)


def text_objects(values):
    """Equal texts as distinct objects, as data read from a file holds them."""
    return np.array(["".join(list(v)) if isinstance(v, str) else v for v in values], dtype=object)


@pytest.mark.parametrize("make", [
    lambda v: pd.Series(text_objects(v), dtype=object),
    lambda v: pd.Series(text_objects(v), dtype=object).where(np.arange(len(v)) % 7 != 0, None),
    lambda v: pd.Series(text_objects(v), dtype=object).where(np.arange(len(v)) % 7 != 0, np.nan),
    lambda v: pd.Series(v, dtype="string[python]"),
    lambda v: pd.Series(v).where(np.arange(len(v)) % 5 != 0, None).astype("category"),
    lambda v: pd.Series([{"aa": 1, "bb": 2.0, "cc": "3"}[x] for x in v], dtype=object),
], ids=["distinct objects", "None", "NaN", "string dtype", "category", "mixed types"])
def test_groups_of_a_text_column_are_its_rows_of_equal_value(make):
    rng = np.random.default_rng(5)
    n = 600
    values = rng.choice(["aa", "bb", "cc"], n)
    frame = pd.DataFrame({"g": make(values), "score": rng.random(n)})
    frame["y"] = (frame["score"] > 0.4).astype(int)
    api = FairnessAPI(pipeline=register(frame, ScoreClassifier()), original_scale=True)
    reference, protected = frame["g"].iloc[1:].dropna().unique()[:2]
    api.add_reference(column="g", reference=reference)
    api.add_protected(column="g", protected=protected)
    api.performance(metric="AIR", favorable_class=1, favorable_threshold=0.5, metric_threshold=0.8)
    evaluated = frame.iloc[1:]
    sizes = [(evaluated["g"] == group).sum() for group in (reference, protected)]
    assert [int(api.performance_result[f"{side} size"].iloc[0]) for side in ("Reference", "Protected")] == sizes
    favourable = evaluated["score"] >= 0.5
    rates = [favourable[evaluated["g"] == group].mean() for group in (reference, protected)]
    assert value_of(api) == pytest.approx(rates[1] / rates[0])


def with_gaps(values, missing, dtype=None):
    """`values` with every seventh one replaced by `missing`."""
    out = pd.Series(values, dtype=object).where(np.arange(len(values)) % 7 != 0, missing)
    return out.astype(dtype) if dtype is not None else out


DAYS = pd.to_datetime(["2020-01-01", "2021-06-30"])


# (the column, the category chosen on the reference side, the missing value chosen)
@pytest.mark.parametrize("make, reference, missing", [
    (lambda v: with_gaps(v, None), "aa", None),
    (lambda v: with_gaps(v, None), "aa", np.nan),  # another missing value names the same rows
    (lambda v: with_gaps(v, np.nan), "aa", np.nan),
    (lambda v: with_gaps(v, None, "string[python]"), "aa", pd.NA),
    (lambda v: with_gaps(v, None, "category"), "aa", np.nan),
    (lambda v: with_gaps(np.where(v == "aa", 1, 2), None, "Int64"), 1, pd.NA),
    (lambda v: with_gaps(np.where(v == "aa", DAYS[0], DAYS[1]), pd.NaT, "datetime64[ns]"), DAYS[0], pd.NaT),
    (lambda v: with_gaps(np.where(v == "aa", DAYS[0], DAYS[1]), pd.NaT, "datetime64[ns]"), DAYS[0],
     np.datetime64("NaT")),
], ids=["None", "None named by NaN", "NaN", "string NA", "category NaN", "Int64 NA", "NaT", "numpy NaT"])
def test_a_missing_category_is_the_rows_without_a_value(make, reference, missing):
    rng = np.random.default_rng(8)
    n = 300
    frame = pd.DataFrame({"g": make(rng.choice(["aa", "bb"], n)), "score": rng.random(n)})
    frame["y"] = (frame["score"] > 0.4).astype(int)
    api = FairnessAPI(pipeline=register(frame, ScoreClassifier()), original_scale=True)
    api.add_reference(column="g", reference=reference)
    api.add_protected(column="g", protected=missing)

    api.performance(metric="AIR", favorable_class=1, favorable_threshold=0.5, metric_threshold=0.8)

    evaluated = frame.iloc[1:]
    groups = [evaluated["g"] == reference, evaluated["g"].isna()]
    assert [int(api.performance_result[f"{side} size"].iloc[0]) for side in ("Reference", "Protected")] == \
        [int(g.sum()) for g in groups] and groups[1].sum() > 0
    favourable = evaluated["score"] >= 0.5
    assert value_of(api) == pytest.approx(favourable[groups[1]].mean() / favourable[groups[0]].mean())
    api.add_reference(column="g", reference=missing)
    with pytest.raises(ValueError, match="are the same"):
        api.add_protected(column="g", protected=None)  # one group, whichever missing value names it


# Python holds 1 == 1.0 == True: both groups are the rows of that category, though their labels differ.
@pytest.mark.parametrize("protected", [1.0, True])
@pytest.mark.parametrize("metric", ["AIR", "Precision", "Recall"])
def test_a_category_named_two_ways_is_both_groups(metric, protected):
    frame = HAND_MADE.assign(g=HAND_MADE["g"].map({"a": 1, "b": 2, "c": 3}))
    api = FairnessAPI(pipeline=register(frame, ScoreClassifier()), original_scale=True)
    api.add_reference(column="g", reference=1)
    api.add_protected(column="g", protected=protected)
    api.performance(metric=metric, favorable_class=1, favorable_threshold=0.5, metric_threshold=0.8)
    sizes = [api.performance_result[f"{side} size"].iloc[0] for side in ("Reference", "Protected")]
    assert sizes == ["8", "8"]
    assert value_of(api) == 1.0


@pytest.mark.parametrize("metric, expected", [("AIR", 1.0), ("SMD", 0.0)])
def test_a_category_named_two_ways_is_both_groups_in_every_segment(metric, expected):
    frame = HAND_MADE.assign(g=HAND_MADE["g"].map({"a": 1, "b": 2, "c": 3}))
    api = FairnessAPI(pipeline=register(frame, ScoreClassifier()), original_scale=True)
    api.add_reference(column="g", reference=1)
    api.add_protected(column="g", protected=1.0)
    api.marginal(segmented_feature="x", favorable_class=1, favorable_threshold=0.35, metric_threshold=0.8, bins=2,
                 metric=metric)
    assert list(api.marginal_result["Value"]) == [expected, expected]


def test_weighted_pair_weights_every_row():
    api = FairnessAPI(pipeline=register(HAND_MADE, ScoreClassifier()), original_scale=True)
    api.add_weighted_pair("w_ref", "w_pro", "By Weights")
    rows = HAND_MADE.iloc[1:]
    favourable = (rows["score"] >= 0.5).to_numpy()
    positive = (rows["y"] == 1).to_numpy()

    def rate(w, selected, within):
        return np.sum(w * selected * within) / np.sum(w * within)

    ref, pro = rows["w_ref"].to_numpy(), rows["w_pro"].to_numpy()
    expected = {
        "AIR": rate(pro, favourable, 1) / rate(ref, favourable, 1),
        "Precision": rate(pro, positive, favourable) / rate(ref, positive, favourable),
        "Recall": rate(pro, favourable, positive) / rate(ref, favourable, positive),
    }
    for metric, value in expected.items():
        api.performance(metric=metric, favorable_class=1, favorable_threshold=0.5, metric_threshold=0.8)
        assert value_of(api) == pytest.approx(value), metric
    assert api.performance_result["Reference size"].iloc[0] == "9"  # sum of the reference weights


# A size is a sum of weights: a whole number reads as one, another with two
# decimals, and from 1e15 on (where the sum's last digits are rounding noise)
# in four significant digits, as every large number in the tables.
@pytest.mark.parametrize("weight, size", [(1.0, "18"), (0.25, "4.50"), (1e22, "1.8e+23"), (1e302, "1.8e+303")])
def test_a_group_size_is_written_as_the_tables_write_numbers(frontend, weight, size):
    frame = HAND_MADE.assign(r=weight, p=weight)
    api = FairnessAPI(pipeline=register(frame, ScoreClassifier()), original_scale=True)
    api.add_weighted_pair("r", "p", "w")
    api.performance(metric="AIR", favorable_class=1, favorable_threshold=0.5, metric_threshold=0.8)
    assert api.performance_result[["Reference size", "Protected size"]].iloc[0].tolist() == [size, size]
    shown = frontend.cell.table_items()[0].html
    assert f">{size}<" in shown and "0000000" not in shown


@pytest.mark.parametrize("metric, threshold, protected, reason", [
    ("AIR", 0.95, "b", "no favourable predictions in the reference group"),
    ("Precision", 0.95, "b", "no favourable predictions in the reference group"),
    ("Recall", 0.5, "c", "no favourable outcomes in the protected group"),
    ("Odds Ratio", 0.05, "b", "every prediction in the reference group is favourable"),
    ("AIR", 0.5, "zzz", "the protected group is empty"),
])
def test_zero_denominators_and_empty_groups_are_not_defined(metric, threshold, protected, reason):
    api = FairnessAPI(pipeline=register(HAND_MADE, ScoreClassifier()), original_scale=True)
    api.add_reference(column="g", reference="a")
    api.add_protected(column="g", protected=protected)
    api.performance(metric=metric, favorable_class=1, favorable_threshold=threshold, metric_threshold=0.8)
    assert value_of(api) == "not defined"
    assert api.performance_result["Result"].iloc[0] == f"not defined: {reason}"


def regressor_service(cls=FairnessAPI):
    frame = HAND_MADE.assign(y=HAND_MADE["score"] * 10 + HAND_MADE["x"], score=HAND_MADE["score"] * 10)
    api = cls(pipeline=register(frame, ScoreRegressor()), original_scale=True)
    api.add_reference(column="g", reference="a")
    api.add_protected(column="g", protected="b")
    return api, frame.iloc[1:]


@pytest.mark.parametrize("metric", ["SMD", "RSMD"])
def test_standardized_mean_differences_of_a_regressor(metric):
    api, rows = regressor_service(FairnessAPI_ziriv)
    assert metric in api.metrics_list
    values = rows["score"] if metric == "SMD" else rows["score"] - rows["y"]
    expected = 100 * (values[rows["g"] == "b"].mean() - values[rows["g"] == "a"].mean()) / np.std(values, ddof=1)
    api.performance(metric=metric, favorable_class=1, favorable_threshold=5, metric_threshold=30)
    assert value_of(api) == pytest.approx(expected)


@pytest.mark.parametrize("favorable_class, metric_threshold, result", [
    (1, 60, "pass"),   # b predicted lower than a (SMD about -53): adverse when higher is favourable
    (1, 30, "fail"),
    (0, 30, "pass"),   # lower favourable: b is not disadvantaged
])
def test_smd_fails_only_on_an_adverse_difference(favorable_class, metric_threshold, result):
    api, rows = regressor_service()
    api.performance(metric="SMD", favorable_class=favorable_class, favorable_threshold=5,
                    metric_threshold=metric_threshold)
    assert -60 < value_of(api) < -30
    assert api.performance_result["Result"].iloc[0] == result


# Sums of a repeated value such as 0.1 are not exact: the mean of a constant
# column must still be the value itself, on one slice of rows and on several.
@pytest.mark.parametrize("rows", [3000, 40000])
@pytest.mark.parametrize("value", CONSTANT_PREDICTIONS)
@pytest.mark.parametrize("metric, what", [("SMD", "predictions"), ("RSMD", "residuals")])
@pytest.mark.parametrize("view", ["performance", "marginal"])
def test_smd_of_constant_predictions_is_not_defined(view, metric, what, value, rows):
    index = np.arange(rows)
    frame = pd.DataFrame({"g": np.where(index % 3 == 0, "a", "b"), "score": value, "y": 0.25, "x": index % 7})
    api = FairnessAPI(pipeline=register(frame, ScoreRegressor()), original_scale=True)
    api.add_reference(column="g", reference="a")
    api.add_protected(column="g", protected="b")
    if view == "performance":
        api.performance(metric=metric, favorable_class=1, favorable_threshold=0.5, metric_threshold=30)
        result = api.performance_result
    else:
        api.marginal(segmented_feature="x", favorable_class=1, favorable_threshold=0.5, metric_threshold=30,
                     bins=2, metric=metric)
        result = api.marginal_result
        assert len(result) == 2
    assert list(result["Value"]) == ["not defined"] * len(result)
    assert list(result["Result"]) == [f"not defined: the {what} do not vary (standard deviation 0)"] * len(result)


@pytest.mark.parametrize("bad", [np.nan, np.inf])
@pytest.mark.parametrize("metric, what", [("SMD", "predictions"), ("RSMD", "residuals")])
def test_a_missing_or_infinite_prediction_is_named_as_the_reason(bad, metric, what):
    frame = HAND_MADE.assign(y=HAND_MADE["x"], score=HAND_MADE["score"].where(HAND_MADE.index != 18, bad))
    api = FairnessAPI(pipeline=register(frame, ScoreRegressor()), original_scale=True)
    api.add_reference(column="g", reference="a")
    api.add_protected(column="g", protected="b")
    api.performance(metric=metric, favorable_class=1, favorable_threshold=0.5, metric_threshold=30)
    assert value_of(api) == "not defined"
    assert api.performance_result["Result"].iloc[0] == f"not defined: the {what} include missing or infinite values"


METRICS = ["AIR", "Precision", "Recall", "SMD", "Odds Ratio", "RSMD"]


def same_figures(values, expected):
    """The same figures, "not defined" where they are not."""
    values, expected = list(values), list(expected)
    assert all(not isinstance(v, str) for v in expected), expected  # the case defines every figure
    assert values == expected


# Every metric is a ratio of sums within one group, or a difference of means
# over a spread of the same values: multiplying a group's weights by one
# factor changes none. Weights of a few subnormal units lose their products
# with the predictions; weights near the largest double overflow their sums.
@pytest.mark.parametrize("factor", [2.0 ** -1074, 2.0 ** -1060, 2.0 ** 1020],
                         ids=["5e-324", "subnormal", "near the largest"])
def test_weights_times_a_power_of_two_give_the_figures_of_the_weights(frontend, factor):
    rng = np.random.default_rng(1)
    rows = 301
    counts = rng.integers(0, 4, (2, rows)).astype(float)
    frame = pd.DataFrame({"g": "a", "score": rng.random(rows), "x": rng.random(rows), "y": rng.integers(0, 2, rows),
                          "r": counts[0], "p": counts[1], "r_scaled": counts[0] * factor,
                          "p_scaled": counts[1] * factor})
    api = FairnessAPI(pipeline=register(frame, ScoreClassifier()), original_scale=True)
    api.add_weighted_pair("r", "p", "as given")
    api.add_weighted_pair("r_scaled", "p_scaled", "scaled")
    for metric in METRICS:
        given, scaled = api._pair_metrics(metric, 1, 0.5)
        assert given is not None and scaled == given, metric
        api.marginal(segmented_feature="x", favorable_class=1, favorable_threshold=0.5, metric_threshold=0.8,
                     bins=3, metric=metric)
        values = api.marginal_result["Value"]
        same_figures(values[3:], values[:3])
    removal = api.feature_select(performance_metric="Accuracy", fairness_metric="SMD", favorable_class=1,
                                 favorable_threshold=0.5)["value"]
    assert np.isfinite(removal["Fairness"].iloc[0])
    np.testing.assert_array_equal(removal["Fairness"][1::2], removal["Fairness"][0::2])
    grid = api.cal_cut_off(performance_metric="ACC", fairness_metric="AIR", favorable_class=1,
                           favorable_threshold_bins=10)
    np.testing.assert_array_equal(grid.iloc[:, 3], grid.iloc[:, 2])
    # The sizes are the weights as given.
    api.performance(metric="AIR", favorable_class=1, favorable_threshold=0.5, metric_threshold=0.8)
    evaluated = counts[:, 1:].sum(axis=1)
    assert list(api.performance_result.iloc[0][["Reference size", "Protected size"]]) == [
        str(int(evaluated[0])), str(int(evaluated[1]))]


# SMD and RSMD do not depend on the scale of the values: predictions (and
# targets) near 1e300 have squares past the largest double, those near
# 1e-300 or subnormal ones squares that vanish.
@pytest.mark.parametrize("factor", [1e300, 2.0 ** 1000, 1e-300, 2.0 ** -1074],
                         ids=["1e300", "2^1000", "1e-300", "5e-324"])
@pytest.mark.parametrize("metric", ["SMD", "RSMD"])
def test_smd_does_not_depend_on_the_scale_of_the_predictions(frontend, metric, factor):
    rng = np.random.default_rng(2)
    rows = 401
    groups = np.where(np.arange(rows) % 2, "b", "a")
    # Whole numbers of units, so that even times 5e-324 they are the values scaled.
    score = rng.integers(0, 30, rows) + (groups == "b") * 5.0
    frame = pd.DataFrame({"g": groups, "score": score, "y": rng.integers(0, 30, rows).astype(float),
                          "x": rng.random(rows)})
    scaled = frame.assign(score=frame["score"] * factor, y=frame["y"] * factor)

    def figures(data, unit):
        api = FairnessAPI(pipeline=register(data, ScoreRegressor()), original_scale=True)
        api.add_reference(column="g", reference="a")
        api.add_protected(column="g", protected="b")
        api.marginal(segmented_feature="x", favorable_class=1, favorable_threshold=0.0, metric_threshold=30,
                     bins=2, metric=metric)
        if factor >= 2.0 ** -1022:  # a mean of subnormal values is rounded to a unit
            api.set_feature_bin(binning_feature="score", binning_method="customize",
                                binning_range=(0.0, 9.0 * unit))
        rebinning = api.feature_rebinning(performance_metric="MAE", fairness_metric=metric, favorable_class=1,
                                          favorable_threshold=0.0)["value"]
        return [*api._pair_metrics(metric, 1, 0.0), *api.marginal_result["Value"], *rebinning["Fairness"]]

    expected = figures(frame, 1.0)
    assert all(isinstance(v, float) and np.isfinite(v) for v in expected), expected
    assert figures(scaled, factor) == pytest.approx(expected, rel=1e-12)


def air_by_mask(rows, mask, threshold=0.5):
    favourable = rows["score"] >= threshold
    a, b = mask & (rows["g"] == "a"), mask & (rows["g"] == "b")
    with np.errstate(all="ignore"):
        return favourable[b].mean() / favourable[a].mean()


def test_marginal_splits_a_numerical_feature_into_quantile_segments(hand_made):
    rows = HAND_MADE.iloc[1:]
    edges = np.quantile(rows["x"], [0, 0.5, 1])
    hand_made.marginal(segmented_feature="x", favorable_class=1, favorable_threshold=0.5,
                       metric_threshold=0.8, bins=2, metric="AIR")
    result = hand_made.marginal_result
    assert list(result["Segment"]) == [f"[{edges[0]:.4g} – {edges[1]:.4g})", f"[{edges[1]:.4g} – {edges[2]:.4g}]"]
    low = rows["x"] < edges[1]
    assert list(result["Rows"]) == [str(low.sum()), str((~low).sum())]
    for value, mask in zip(result["Value"], [low, ~low]):
        expected = air_by_mask(rows, mask)
        assert (value == "not defined") if math.isnan(expected) or math.isinf(expected) else value == pytest.approx(expected)


@pytest.mark.parametrize("bins", [0, 1])
def test_marginal_with_no_bins_is_one_segment_of_all_rows(hand_made, bins):
    hand_made.marginal(segmented_feature="x", favorable_class=1, favorable_threshold=0.5,
                       metric_threshold=0.8, bins=bins, metric="AIR")
    assert list(hand_made.marginal_result["Segment"]) == ["[0 – 7]"]
    assert hand_made.marginal_result["Value"].iloc[0] == pytest.approx(0.5)


def test_marginal_of_a_categorical_feature_has_one_segment_per_category(hand_made):
    hand_made.marginal(segmented_feature="g", favorable_class=1, favorable_threshold=0.5,
                       metric_threshold=0.8, bins=5, metric="AIR")
    result = hand_made.marginal_result
    assert list(result["Segment"]) == ["a", "b", "c"]
    # Inside one category a pair over that attribute always misses a group.
    assert list(result["Result"]) == ["not defined: the protected group is empty",
                                      "not defined: the reference group is empty",
                                      "not defined: the reference group is empty"]


@pytest.mark.parametrize("values, segments", [
    (["b", 2, "a", 1.5], ["1.5", "2", "a", "b"]),  # numbers and text sort together
    # A date beside a number does not: the order in which they first appear (row 0 is training only).
    (["b", pd.Timestamp("2020-01-01"), 2, "b"], ["2020-01-01 00:00:00", "2", "b"]),
], ids=["comparable", "incomparable"])
def test_marginal_of_a_feature_of_mixed_types_has_one_segment_per_value(values, segments):
    frame = HAND_MADE.assign(m=pd.Series(values * 5, dtype=object)[:len(HAND_MADE)])
    frame.loc[3, "m"] = None
    api = FairnessAPI(pipeline=register(frame, ScoreClassifier()), original_scale=True)
    api.add_reference(column="g", reference="a")
    api.add_protected(column="g", protected="b")
    api.marginal(segmented_feature="m", favorable_class=1, favorable_threshold=0.5,
                 metric_threshold=0.8, bins=5, metric="AIR")
    assert list(api.marginal_result["Segment"]) == segments + ["missing"]


def test_marginal_puts_missing_values_in_their_own_segment():
    frame = HAND_MADE.assign(x=HAND_MADE["x"].where(HAND_MADE["x"] != 2))
    api = FairnessAPI(pipeline=register(frame, ScoreClassifier()), original_scale=True)
    api.add_reference(column="g", reference="a")
    api.add_protected(column="g", protected="b")
    api.marginal(segmented_feature="x", favorable_class=1, favorable_threshold=0.5,
                 metric_threshold=0.8, bins=2, metric="AIR")
    result = api.marginal_result
    assert result["Segment"].iloc[-1] == "missing"
    assert result["Rows"].iloc[-1] == "2"
    assert sum(int(r) for r in result["Rows"]) == len(frame) - 1


def test_infinite_values_join_the_end_segments_of_edges_cut_from_the_finite_values():
    frame = HAND_MADE.assign(x=HAND_MADE["x"].replace({0.0: -np.inf, 7.0: np.inf}))
    api = FairnessAPI(pipeline=register(frame, ScoreClassifier()), original_scale=True)
    api.add_reference(column="g", reference="a")
    api.add_protected(column="g", protected="b")
    api.marginal(segmented_feature="x", favorable_class=1, favorable_threshold=0.5,
                 metric_threshold=0.8, bins=2, metric="AIR")
    x = frame["x"].iloc[1:]
    edges = np.quantile(x[np.isfinite(x)], [0, 0.5, 1])
    result = api.marginal_result
    assert list(result["Segment"]) == [f"[{edges[0]:.4g} – {edges[1]:.4g})", f"[{edges[1]:.4g} – {edges[2]:.4g}]"]
    low = (x < edges[1]).sum()
    assert list(result["Rows"]) == [str(low), str(len(x) - low)]


# NumPy's quantile between a -0.0 and a 0.0 is zero, of either sign as its
# partition happens to order them; an edge of zero reads "0".
@pytest.mark.parametrize("seed", range(8))
def test_a_segment_edge_of_zero_reads_0(seed):
    rng = np.random.default_rng(seed)
    n = 300
    frame = pd.DataFrame({"g": rng.choice(["a", "b"], n), "score": rng.random(n),
                          "x": rng.choice([-1.0, -0.0, 0.0, 1.0], n, p=rng.dirichlet(np.ones(4)))})
    frame["y"] = (frame["score"] > 0.5).astype(int)
    api = FairnessAPI(pipeline=register(frame, ScoreClassifier()), original_scale=True)
    api.add_reference(column="g", reference="a")
    api.add_protected(column="g", protected="b")
    x = frame["x"].to_numpy()[1:]
    for bins in [2, 3, 4, 5]:
        api.marginal(segmented_feature="x", favorable_class=1, favorable_threshold=0.5, metric_threshold=0.8,
                     bins=bins, metric="AIR")
        edges = [f"{edge + 0.0:.4g}" for edge in np.unique(np.quantile(x, np.linspace(0, 1, bins + 1)))]
        expected = [f"[{low} – {high}" + ("]" if k == len(edges) - 2 else ")")
                    for k, (low, high) in enumerate(zip(edges, edges[1:]))]
        assert list(api.marginal_result["Segment"]) == expected, bins


def stressed_column(kind, n, rng):
    """Columns whose quantiles are hard to find without sorting them."""
    if kind == "few values":
        return rng.choice([3.0, 3.0, 3.0, 7.5, -1.0], n)
    if kind == "one value and outliers":
        return np.where(rng.random(n) < 0.999, 2.0, rng.normal(0, 1e6, n))
    if kind == "skewed":
        return np.exp(rng.normal(0, 6, n))
    if kind == "tiny range":
        return 1e-300 * (1 + rng.integers(0, 50, n))
    if kind == "widest range":
        return rng.choice([-1.7e308, 1.7e308, 0.0, 1.0], n)
    values = rng.normal(0, 1, n)  # with gaps and infinities
    values[rng.random(n) < 0.1] = np.nan
    values[rng.random(n) < 0.02] = np.inf
    values[rng.random(n) < 0.02] = -np.inf
    return values


@pytest.mark.parametrize("kind", ["few values", "one value and outliers", "skewed", "tiny range", "widest range",
                                  "gaps and infinities"])
@pytest.mark.parametrize("bins", [2, 7, 100])
def test_quantile_segments_hold_the_rows_numpy_quantile_edges_give(kind, bins):
    rng = np.random.default_rng(bins)
    n = 30_000
    frame = pd.DataFrame({"g": rng.choice(["a", "b"], n), "score": rng.random(n), "x": stressed_column(kind, n, rng)})
    frame["y"] = (frame["score"] > 0.5).astype(int)
    api = FairnessAPI(pipeline=register(frame, ScoreClassifier()), original_scale=True)
    api.add_reference(column="g", reference="a")
    api.add_protected(column="g", protected="b")
    api.marginal(segmented_feature="x", favorable_class=1, favorable_threshold=0.5, metric_threshold=0.8,
                 bins=bins, metric="AIR")
    x = frame["x"].to_numpy()[1:]
    finite = x[np.isfinite(x)]
    edges = np.unique(np.quantile(finite, np.linspace(0, 1, bins + 1)))
    segment = np.searchsorted(edges[1:-1], x[~np.isnan(x)], side="right")
    expected = list(np.bincount(segment, minlength=max(len(edges) - 1, 1)))
    if np.isnan(x).any():
        expected.append(np.isnan(x).sum())
    assert [int(rows) for rows in api.marginal_result["Rows"]] == expected


def test_comparison_evaluates_every_model_on_the_same_pairs():
    first = register(HAND_MADE, ScoreClassifier())
    second = register(HAND_MADE.assign(score=1 - HAND_MADE["score"]), ScoreClassifier())
    compare = FairnessCompareAPI(pipelines={"one": first, "two": second}, output_permission=False)
    assert compare.is_regressor is False
    compare.add_reference(column="g", reference="a")
    compare.add_protected(column="g", protected="b")
    compare.performance(metric="AIR", favorable_class=1, favorable_threshold=0.5, metric_threshold=0.8)
    result = compare.performance_result
    assert list(result["Model"]) == ["one", "two"]
    # Model two: a has 4/8 scores >= 0.5 (1 - s), b has 6/8.
    assert list(result["Value"]) == [pytest.approx(0.5), pytest.approx(1.5)]
    compare.marginal(segmented_feature="x", favorable_class=1, favorable_threshold=0.5,
                     metric_threshold=0.8, bins=0, metric="AIR")
    assert list(compare.marginal_result["Model"]) == ["one", "two"]


def test_comparison_of_regressors_says_so():
    frame = HAND_MADE.assign(score=HAND_MADE["score"] * 10)
    compare = FairnessCompareAPI(pipelines={"r": register(frame, ScoreRegressor())}, output_permission=False)
    assert compare.is_regressor is True


# ---------------------------------------------------------------------------
# What lands in the notebook


@pytest.mark.parametrize("call", [
    lambda api: api.performance(metric="AIR", favorable_class=1, favorable_threshold=0.5,
                                metric_threshold=0.8, figsize=(6, 4.5)),
    lambda api: api.marginal(segmented_feature="x", favorable_class=1, favorable_threshold=0.5,
                             metric_threshold=0.8, bins=3, metric="Recall"),
])
def test_a_chart_and_a_readable_table_land_in_the_current_output(frontend, hand_made, call):
    import ipywidgets as widgets
    from matplotlib._pylab_helpers import Gcf

    hand_made.add_reference(column="g", reference="a")
    hand_made.add_protected(column="g", protected="zzz")  # never "nan" for the empty group
    out = widgets.Output()
    with out:
        call(hand_made)
    area = frontend.area(out)
    assert area.kinds() == ["image", "table"]
    assert area.images()[0].data["image/png"]
    shown = area.tables()[0].to_string()
    assert "not defined" in shown and "nan" not in shown.lower()
    assert not Gcf.get_all_fig_managers()  # no pyplot figure left behind
    assert frontend.cell.is_empty()


def test_each_chart_names_its_metric_its_favourable_prediction_and_its_pass_line(monkeypatch, hand_made):
    # A ratio means nothing without the decision threshold it was taken at.
    from matplotlib.figure import Figure

    titles = []
    suptitle = Figure.suptitle
    monkeypatch.setattr(Figure, "suptitle", lambda figure, title, **kw: (titles.append(title), suptitle(figure, title, **kw))[1])
    hand_made.performance(metric="AIR", favorable_class=0, favorable_threshold=0.35, metric_threshold=0.8)
    hand_made.marginal(segmented_feature="x", favorable_class=1, favorable_threshold=0.6, metric_threshold=0.75,
                       bins=2, metric="Recall")
    assert len(titles) == 2
    for title, words in zip(titles, [["AIR", "Prediction < 0.35", "AIR below 0.8 fails"],
                                     ["Recall Ratio", "segment of x", "Prediction ≥ 0.6",
                                      "Recall Ratio below 0.75 fails"]]):
        assert all(word in title for word in words), title


def test_data_values_are_escaped_in_the_table(frontend):
    frame = HAND_MADE.assign(g=HAND_MADE["g"].replace({"b": "<b>bold</b>"}))
    api = FairnessAPI(pipeline=register(frame, ScoreClassifier()), original_scale=True)
    api.add_reference(column="g", reference="a")
    api.add_protected(column="g", protected="<b>bold</b>")
    api.performance(metric="AIR", favorable_class=1, favorable_threshold=0.5, metric_threshold=0.8)
    table = frontend.cell.table_items()[0]
    assert table.index_hidden
    assert "&lt;b&gt;bold&lt;/b&gt;" in table.html and "<b>bold</b>" not in table.html
    assert frontend.cell.images()


@pytest.mark.parametrize("kwargs, error", [
    (dict(metric="Accuracy"), "unknown fairness metric"),
    (dict(favorable_class=2), "favorable_class must be 0"),
    (dict(favorable_threshold=float("nan")), "finite"),
    (dict(metric_threshold="high"), "metric_threshold must be a number"),
])
def test_unusable_arguments_raise_a_clear_error(hand_made, kwargs, error):
    arguments = dict(metric="AIR", favorable_class=1, favorable_threshold=0.5, metric_threshold=0.8)
    arguments.update(kwargs)
    with pytest.raises(ValueError, match=error):
        hand_made.performance(**arguments)


@pytest.mark.parametrize("bins, error", [(-1, ValueError), (101, ValueError), (2**70, ValueError), (2.5, TypeError)])
def test_unusable_bins_raise_a_clear_error(hand_made, bins, error):
    with pytest.raises(error, match="bins must be"):
        hand_made.marginal(segmented_feature="x", favorable_class=1, favorable_threshold=0.5,
                           metric_threshold=0.8, bins=bins, metric="AIR")


def test_chart_without_pairs_raises_a_clear_error():
    api = FairnessAPI(pipeline=register(HAND_MADE, ScoreClassifier()), original_scale=True)
    with pytest.raises(ValueError, match="no group pair"):
        api.performance(metric="AIR", favorable_class=1, favorable_threshold=0.5, metric_threshold=0.8)
