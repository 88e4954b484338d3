"""The service's rebinning: configurations built with `set_feature_bin` and
`add_new_config`, their evaluation (`feature_rebinning`) checked against the
same binning done here with NumPy, the state attributes that the panel empties
with "Clear All", and what the members draw."""

from collections import UserDict

import ipywidgets as widgets
import numpy as np
import pandas as pd
import pytest
from sklearn.dummy import DummyRegressor
from sklearn.linear_model import LogisticRegression

from vexo.pipeline import register_pipeline
from vexo.workflow.fairness_api import FairnessAPI
from oracle import fairness, quantile_rebinned, range_merged
from score_models import CONSTANT_PREDICTIONS, RecordingScoreClassifier, ScoreClassifier

FEATURES = ["score", "income", "job"]


def scored(rows=400, seed=2):
    rng = np.random.default_rng(seed)
    frame = pd.DataFrame({
        "g": rng.choice(["a", "b"], rows),
        "score": rng.random(rows),
        "income": rng.normal(50, 10, rows),
        "job": rng.choice(["x", "y"], rows),
    })
    frame.loc[frame["g"] == "b", "score"] *= 0.8
    frame["y"] = (frame["score"] + rng.normal(0, 0.2, rows) > 0.5).astype(int)
    return frame


def service(frame=None, model=None):
    """A service whose evaluated rows are exactly `frame` (a copy of its first row trains)."""
    frame = scored() if frame is None else frame
    model = model or ScoreClassifier()
    model.fit(frame[["score"]], frame["y"])
    data = pd.concat([frame.iloc[:1], frame], ignore_index=True)
    pipeline = register_pipeline(model, data, "y", FEATURES, train_index=np.array([0]))
    api = FairnessAPI(pipeline=pipeline, original_scale=True)
    api.add_reference(column="g", reference="a")
    api.add_protected(column="g", protected="b")
    return api


def air(score, groups, threshold=0.5):
    favourable = score >= threshold
    return favourable[groups == "b"].mean() / favourable[groups == "a"].mean()


def quantile_binned(values, bins):
    """Each value replaced by the mean of its quantile bin (NumPy's default quantiles)."""
    edges = np.unique(np.quantile(values, np.linspace(0, 1, bins + 1)))
    index = np.clip(np.searchsorted(edges, values, side="right") - 1, 0, len(edges) - 2)
    means = np.array([values[index == k].mean() for k in range(len(edges) - 1)])
    return means[index]


def evaluate(api, performance="Accuracy", fairness="AIR"):
    return api.feature_rebinning(performance_metric=performance, fairness_metric=fairness, favorable_class=1,
                                 favorable_threshold=0.5)


def config_rows(result, config):
    table = result["value"]
    return table[table["Config"] == config]


@pytest.mark.parametrize("bins", [2, 3, 7])
def test_quantile_bins_replace_values_by_their_bin_mean(bins):
    frame = scored()
    api = service(frame)
    api.set_feature_bin(binning_feature="score", binning_method="quantile", binning_range=(0, 100),
                        binning_num=bins)
    result = evaluate(api)
    binned = quantile_binned(frame["score"].to_numpy(), bins)
    row = config_rows(result, "Config 1").iloc[0]
    assert row["Fairness"] == pytest.approx(air(binned, frame["g"].to_numpy()))
    assert row["Accuracy"] == pytest.approx(np.mean((binned >= 0.5) == (frame["y"] == 1)))
    assert config_rows(result, "baseline")["Fairness"].iloc[0] == pytest.approx(
        air(frame["score"].to_numpy(), frame["g"].to_numpy()))


def test_a_customized_range_is_merged_into_one_bin():
    frame = scored()
    api = service(frame)
    api.set_feature_bin(binning_feature="score", binning_method="customize", binning_range=(0.4, 0.7),
                        binning_num=5)
    result = evaluate(api)
    score = frame["score"].to_numpy().copy()
    inside = (score >= 0.4) & (score <= 0.7)
    score[inside] = score[inside].mean()
    assert config_rows(result, "Config 1")["Fairness"].iloc[0] == pytest.approx(air(score, frame["g"].to_numpy()))
    assert config_rows(result, "Config 1")["Binning"].iloc[0] == "score: [0.400, 0.700] merged"


# 200 values of 0.185 summed and divided by 200 give 0.18499999999999983,
# which a threshold at 0.185 tells apart: a bin of one repeated value must
# keep that value, and a binning that changes nothing keep every figure.
@pytest.mark.parametrize("binning", [dict(binning_method="customize", binning_range=(0.18, 0.19)),
                                     dict(binning_method="quantile", binning_num=4)], ids=["customize", "quantile"])
def test_a_bin_of_one_repeated_value_keeps_that_value(binning):
    frame = scored()
    frame["score"] = np.random.default_rng(4).permutation(np.repeat([0.1, 0.185, 0.5, 0.9], [100, 200, 1, 99]))
    api = service(frame)
    api.set_feature_bin(binning_feature="score", **binning)
    result = api.feature_rebinning(performance_metric="Accuracy", fairness_metric="AIR", favorable_class=1,
                                   favorable_threshold=0.185)
    baseline, binned = config_rows(result, "baseline").iloc[0], config_rows(result, "Config 1").iloc[0]
    assert baseline["Fairness"] == pytest.approx(air(frame["score"].to_numpy(), frame["g"].to_numpy(), 0.185))
    assert (binned["Fairness"], binned["Accuracy"]) == (baseline["Fairness"], baseline["Accuracy"])


# A bin's mean is the mean of its values correctly rounded, as their exact
# sum over their count: values that cancel leave exactly what remains, and
# no sum of the values, however taken, rounds it off by a unit in the last
# place.
CANCELLING = [3e299, 3e299, 1e300, -3e299, 1e300, -3e299, -1e300, -1e300, 0.0, 0.0]
DECIMALS = [0.86, 0.54, 0.3, 0.42, 0.03, 0.12, 0.67, 0.65]


@pytest.mark.parametrize("scores, binning, rebinned", [
    (CANCELLING * 4 + [5e300] * 4, dict(binning_method="customize", binning_range=(-1e301, 1e301)),
     lambda frame: range_merged(frame, "score", -1e301, 1e301)),
    (DECIMALS * 5 + [v + 10 for v in DECIMALS] * 5, dict(binning_method="quantile", binning_num=2),
     lambda frame: quantile_rebinned(frame, "score", 2)),
    (DECIMALS * 5 + [np.nan, np.inf, 2.0], dict(binning_method="customize", binning_range=(0.0, 1.0)),
     lambda frame: range_merged(frame, "score", 0.0, 1.0)),
], ids=["cancelling", "decimals", "decimals among others"])
def test_values_are_replaced_by_the_mean_of_their_bin_correctly_rounded(scores, binning, rebinned):
    frame = scored(rows=len(scores))
    frame["score"] = scores
    model = RecordingScoreClassifier()
    api = service(frame, model)
    api.set_feature_bin(binning_feature="score", **binning)
    evaluate(api)
    np.testing.assert_array_equal(model.inputs[-1], rebinned(frame)["score"].to_numpy())


# Values near the largest double: a bin's sum, or its deviations from its
# first value, pass it, while the bin's mean is a double like any other.
@pytest.mark.parametrize("binning, rebinned", [
    (dict(binning_method="quantile", binning_num=2), lambda frame: quantile_rebinned(frame, "score", 2)),
    (dict(binning_method="customize", binning_range=(-1.5e308, 1e308)),
     lambda frame: range_merged(frame, "score", -1.5e308, 1e308)),
], ids=["quantile", "customize"])
def test_bins_of_values_near_the_largest_double_take_their_mean(binning, rebinned):
    frame = scored(rows=40)
    frame["score"] = np.random.default_rng(3).permutation([1.7e308, 1.7e308, 1e308, 0.0, -1.5e308, 1.0, 2.0, 3.0] * 5)
    api = service(frame)
    api.set_feature_bin(binning_feature="score", **binning)
    result = evaluate(api, fairness="SMD")
    binned = rebinned(frame)["score"].to_numpy()
    groups = frame["g"].to_numpy()
    expected = fairness("SMD", binned, frame["y"].to_numpy(float), (groups == "a").astype(float),
                               (groups == "b").astype(float), 1, 0.5, True)
    assert np.isfinite(expected)
    assert config_rows(result, "Config 1")["Fairness"].iloc[0] == pytest.approx(expected, rel=1e-12)
    if binning["binning_method"] == "customize":
        assert config_rows(result, "Config 1")["Binning"].iloc[0] == "score: [-1.5e+308, 1e+308] merged"


def test_configurations_are_numbered_in_the_table_and_evaluated_together():
    api = service()
    assert api.get_binning_table().empty
    api.set_feature_bin(binning_feature="score", binning_method="quantile", binning_range=(0, 1), binning_num=4)
    api.set_feature_bin(binning_feature="income", binning_method="customize", binning_range=(40, 60),
                        binning_num=4)
    api.add_new_config()
    api.add_new_config()  # nothing open: no empty configuration
    api.set_feature_bin(binning_feature="score", binning_method="quantile", binning_range=(0, 1), binning_num=2)
    api.set_feature_bin(binning_feature="score", binning_method="quantile", binning_range=(0, 1), binning_num=3)
    table = api.get_binning_table()
    assert table.values.tolist() == [
        ["Config 1", "score", "quantile", "4 quantile bins"],
        ["Config 1", "income", "customize", "[40.000, 60.000] merged"],
        ["Config 2", "score", "quantile", "3 quantile bins"],
    ]
    result = evaluate(api)
    assert list(dict.fromkeys(result["value"]["Config"])) == ["baseline", "Config 1", "Config 2"]


def test_results_accumulate_and_the_seventh_column_names_the_performance_metric():
    api = service()
    api.set_feature_bin(binning_feature="score", binning_method="quantile", binning_range=(0, 1), binning_num=2)
    evaluate(api, "Accuracy", "AIR")
    evaluate(api, "Accuracy", "Precision")
    assert len(api.binning_result) == 2
    assert api.binning_result[-1]["value"].columns[6] == "Accuracy"
    config = api.get_feature_rebinning_config(performance_metric="Accuracy", fairness_metric="AIR")
    assert config["value"]["Fairness Metric"].eq("AIR").all()
    with pytest.raises(ValueError, match="feature_rebinning first"):
        api.get_feature_rebinning_config(performance_metric="AUC", fairness_metric="AIR")


def test_the_service_keeps_working_after_clear_all_empties_its_attributes(frontend):
    api = service()
    api.set_feature_bin(binning_feature="score", binning_method="quantile", binning_range=(0, 1), binning_num=2)
    api.add_new_config()
    api.set_feature_bin(binning_feature="income", binning_method="quantile", binning_range=(0, 1), binning_num=2)
    evaluate(api)
    # What the panel's "Clear All" does.
    api.binning_result = []
    api.binning_list = []
    api.binning_dict = {}
    assert api.get_binning_table().empty
    with pytest.raises(ValueError, match="feature_rebinning first"):
        api.get_feature_rebinning_config(performance_metric="Accuracy", fairness_metric="AIR")

    panel_dict = api.binning_dict
    api.set_feature_bin(binning_feature="income", binning_method="customize", binning_range=(45, 55),
                        binning_num=2)
    assert list(panel_dict) == ["income"]  # written into the container the attribute holds
    result = evaluate(api, "AUC", "Recall")
    assert len(api.binning_result) == 1 and api.binning_result[0] is not None
    assert list(dict.fromkeys(result["value"]["Config"])) == ["baseline", "Config 1"]
    out = widgets.Output()
    with out:
        api.feature_rebinning_plot(api.get_feature_rebinning_config(performance_metric="AUC",
                                                                    fairness_metric="Recall"))
    assert frontend.area(out).kinds() == ["image", "table"]


@pytest.mark.parametrize("attribute", ["binning_result", "binning_list", "binning_dict"])
@pytest.mark.parametrize("empty", [list, tuple, dict, set, lambda: None, UserDict, lambda: np.array([])],
                         ids=["list", "tuple", "dict", "set", "None", "UserDict", "array"])
def test_any_empty_container_in_the_state_attributes_means_nothing_recorded(attribute, empty):
    api = service()
    setattr(api, attribute, empty())
    assert api.get_binning_table().empty
    api.set_feature_bin(binning_feature="score", binning_method="quantile", binning_range=(0, 1), binning_num=2)
    result = evaluate(api)
    assert list(dict.fromkeys(result["value"]["Config"])) == ["baseline", "Config 1"]
    assert api.get_feature_rebinning_config(performance_metric="Accuracy", fairness_metric="AIR")["value"].shape[0] == 2


@pytest.mark.parametrize("entry", [
    {"method": "quantile", "bins": 0},
    {"method": "quantile", "bins": 5000},
    {"method": "quantile", "bins": 2**64 - 1},
    {"method": "customize", "range": (0.8, 0.2)},
    {"method": "customize", "range": (float("nan"), 0.5)},
    {"method": "customize", "range": (0.2,)},
])
def test_a_binning_written_into_the_state_is_checked_like_set_feature_bin(entry):
    api = service()
    api.binning_dict = {"score": entry}
    with pytest.raises(ValueError, match="not one set by set_feature_bin"):
        api.get_binning_table()
    with pytest.raises(ValueError, match="not one set by set_feature_bin"):
        evaluate(api)


@pytest.mark.parametrize("value", CONSTANT_PREDICTIONS)
def test_a_constant_regressor_has_no_smd_before_or_after_binning(value):
    api = service(scored(rows=3000), DummyRegressor(strategy="constant", constant=value))
    api.set_feature_bin(binning_feature="income", binning_method="quantile", binning_range=(0, 1), binning_num=2)
    table = evaluate(api, "MSE", "SMD")["value"]
    assert list(table["Config"]) == ["baseline", "Config 1"]
    assert table["Fairness"].isna().all()
    assert table["Result"].eq("not defined: the predictions do not vary (standard deviation 0)").all()


def test_evaluating_with_no_configuration_gives_the_baseline_alone():
    api = service()
    result = evaluate(api)
    assert list(result["value"]["Config"]) == ["baseline"]


def test_bounds_are_the_smallest_and_largest_value_of_the_evaluated_rows():
    frame = scored()
    api = service(frame)
    low, high = api.get_binning_bound("income")
    assert (low, high) == (frame["income"].min(), frame["income"].max())


@pytest.mark.parametrize("call, message", [
    (lambda api: api.get_binning_bound("job"), "not numerical"),
    (lambda api: api.get_binning_bound("height"), "not a feature"),
    (lambda api: api.set_feature_bin(binning_feature="g", binning_method="quantile", binning_range=(0, 1),
                                     binning_num=2), "not a feature"),
    (lambda api: api.set_feature_bin(binning_feature="score", binning_method="equal", binning_range=(0, 1),
                                     binning_num=2), "'quantile' or 'customize'"),
    (lambda api: api.set_feature_bin(binning_feature="score", binning_method="quantile", binning_range=(0, 1),
                                     binning_num=0), "between 1 and"),
    (lambda api: api.set_feature_bin(binning_feature="score", binning_method="quantile", binning_range=(0, 1),
                                     binning_num=2**70), "between 1 and"),
    (lambda api: api.set_feature_bin(binning_feature="score", binning_method="customize", binning_range=(0.8, 0.2),
                                     binning_num=2), "low <= high"),
    (lambda api: api.set_feature_bin(binning_feature="score", binning_method="customize", binning_range=(0.2,),
                                     binning_num=2), "two finite numbers"),
])
def test_unusable_binning_requests_raise_a_clear_error(call, message):
    api = service()
    with pytest.raises(ValueError, match=message):
        call(api)
    assert api.get_binning_table().empty


def test_a_real_model_draws_its_rebinning_into_the_current_output_area(frontend):
    frame = scored()
    model = LogisticRegression()
    model.fit(frame[FEATURES[:2]], frame["y"])
    data = frame.drop(columns=["job"])
    pipeline = register_pipeline(model, data, "y", FEATURES[:2], test_size=0.4, random_state=0)
    api = FairnessAPI(pipeline=pipeline, original_scale=True)
    api.add_reference(column="g", reference="a")
    api.add_protected(column="g", protected="b")
    api.set_feature_bin(binning_feature="score", binning_method="quantile", binning_range=(0, 1), binning_num=2)
    evaluate(api, "Accuracy", "Precision")
    out = widgets.Output()
    with out:
        api.feature_rebinning_plot(api.get_feature_rebinning_config(performance_metric="Accuracy",
                                                                    fairness_metric="Precision"))
    area = frontend.area(out)
    assert area.kinds() == ["image", "table"]
    table = area.table_items()[0].html
    assert "Precision Ratio" in table and "2 quantile bins" in table
    assert frontend.cell.is_empty()
