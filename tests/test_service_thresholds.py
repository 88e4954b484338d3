"""The service's decision-threshold grid (`cal_cut_off`, `grid_step`) and the view
of one chosen threshold (`choose_cut_off`): figures against a brute-force NumPy
evaluation written here, what lands in the output area, and the refusals."""

import ipywidgets as widgets
import matplotlib.pyplot as plt
import numpy as np
import pandas as pd
import pytest
from sklearn.metrics import accuracy_score, f1_score, roc_auc_score

from vexo.pipeline import register_pipeline
from vexo.workflow.fairness_api import FairnessAPI
from score_models import ScoreClassifier, ScoreRegressor


def scored_frame(rows=600, seed=5):
    """Scores on a 0.05 lattice, so many predictions sit exactly on grid thresholds."""
    rng = np.random.default_rng(seed)
    frame = pd.DataFrame({
        "g": rng.choice(["a", "b", "c"], rows, p=[0.5, 0.4, 0.1]),
        "age": rng.integers(18, 80, rows).astype(float),
        "score": np.round(rng.integers(0, 21, rows) * 0.05, 2),
        "w_ref": rng.random(rows),
        "w_pro": rng.random(rows) * (rng.random(rows) < 0.7),
    })
    frame["y"] = (frame["score"] + rng.normal(0, 0.25, rows) > 0.5).astype(int)
    return frame


def service(frame, model=None, scoring=None):
    """A service whose evaluated rows are exactly `frame` (a copy of its first row trains)."""
    model = model or ScoreClassifier()
    model.fit(frame[["score"]], frame["y"])
    data = pd.concat([frame.iloc[:1], frame], ignore_index=True)
    pipeline = register_pipeline(model, data, "y", ["score"], categorical=["g"], scoring=scoring,
                                 train_index=np.array([0]))
    return FairnessAPI(pipeline=pipeline, original_scale=True)


def with_pairs(api):
    api.add_reference(column="g", reference="a")
    api.add_protected(column="g", protected="b")
    api.add_reference(column="age", reference=(40, 80))
    api.add_protected(column="age", protected=(18, 40))
    api.add_weighted_pair("w_ref", "w_pro", "weights")
    return api


def brute_force_ratio(score, y, w_ref, w_pro, threshold, favorable_class, metric):
    """The ratio metric at one threshold, computed directly; NaN where not defined."""
    fav_pred = score >= threshold if favorable_class == 1 else score < threshold
    fav_out = y == favorable_class

    def rate(w):
        if metric == "AIR":
            num, den = np.sum(w * fav_pred), np.sum(w)
        elif metric == "Precision":
            num, den = np.sum(w * fav_pred * fav_out), np.sum(w * fav_pred)
        else:
            num, den = np.sum(w * fav_pred * fav_out), np.sum(w * fav_out)
        return num / den if den > 0 else np.nan

    if np.sum(w_ref) == 0 or np.sum(w_pro) == 0:
        return np.nan
    reference, protected = rate(w_ref), rate(w_pro)
    if np.isnan(reference) or np.isnan(protected) or reference == 0:
        return np.nan
    return protected / reference


def brute_force_performance(score, y, threshold, metric):
    predicted = score >= threshold
    tp = np.sum(predicted & (y == 1))
    fp = np.sum(predicted & (y == 0))
    fn = np.sum(~predicted & (y == 1))
    if metric == "ACC":
        return np.mean(predicted == (y == 1))
    return 2 * tp / (2 * tp + fp + fn) if 2 * tp + fp + fn > 0 else np.nan


@pytest.mark.parametrize("favorable_class", [0, 1])
@pytest.mark.parametrize("metric, performance", [("AIR", "ACC"), ("Precision", "F1"), ("Recall", "ACC")])
def test_grid_matches_a_brute_force_evaluation_of_every_threshold(frontend, favorable_class, metric, performance):
    frame = scored_frame()
    api = with_pairs(service(frame))
    grid = api.cal_cut_off(performance_metric=performance, fairness_metric=metric,
                           favorable_class=favorable_class, favorable_threshold_bins=20)

    score, y = frame["score"].to_numpy(), frame["y"].to_numpy()
    thresholds = grid["Threshold"].to_numpy()
    assert len(thresholds) == 21
    assert thresholds[0] == score.min() and thresholds[-1] == pytest.approx(score.max())
    assert api.grid_step == pytest.approx((score.max() - score.min()) / 20)

    masks = {
        "b vs a": ((frame["g"] == "a").to_numpy(float), (frame["g"] == "b").to_numpy(float)),
        "age": (frame["age"].between(40, 80, inclusive="left").to_numpy(float),
                frame["age"].between(18, 40, inclusive="left").to_numpy(float)),
        "weights": (frame["w_ref"].to_numpy(), frame["w_pro"].to_numpy()),
    }
    fairness_columns = grid.columns[2:]
    assert len(fairness_columns) == 3
    for column, (w_ref, w_pro) in zip(fairness_columns, masks.values()):
        expected = [brute_force_ratio(score, y, w_ref, w_pro, t, favorable_class, metric) for t in thresholds]
        np.testing.assert_allclose(grid[column].to_numpy(), expected, rtol=1e-12, equal_nan=True, err_msg=column)
    expected_performance = [brute_force_performance(score, y, t, performance) for t in thresholds]
    np.testing.assert_allclose(grid[performance].to_numpy(), expected_performance, rtol=1e-12, equal_nan=True)


@pytest.mark.parametrize("metric", ["AIR", "Precision"])
def test_a_category_named_two_ways_is_both_groups_at_every_threshold(frontend, metric):
    frame = scored_frame().assign(g=lambda f: f["g"].map({"a": 1, "b": 2, "c": 3}))
    api = service(frame)
    api.add_reference(column="g", reference=1)
    api.add_protected(column="g", protected=1.0)  # the same rows: Python holds 1 == 1.0
    grid = api.cal_cut_off(performance_metric="ACC", fairness_metric=metric, favorable_class=1,
                           favorable_threshold_bins=10)
    score, y, group = frame["score"].to_numpy(), frame["y"].to_numpy(), (frame["g"] == 1).to_numpy(float)
    expected = [brute_force_ratio(score, y, group, group, t, 1, metric) for t in grid["Threshold"]]
    np.testing.assert_allclose(grid.iloc[:, 2].to_numpy(dtype=float), expected, equal_nan=True)
    assert not np.isnan(expected).all()


def test_a_grid_point_agrees_with_the_services_own_evaluation_at_that_threshold(frontend):
    frame = scored_frame()
    api = with_pairs(service(frame))
    grid = api.cal_cut_off(performance_metric="ACC", fairness_metric="Recall", favorable_class=1,
                           favorable_threshold_bins=7)
    threshold = grid["Threshold"].iloc[3]
    view = api.choose_cut_off(favorable_threshold=threshold)
    np.testing.assert_allclose(view["Recall Ratio"].to_numpy(dtype=float), grid.iloc[3, 2:].to_numpy(dtype=float))
    assert view["ACC"].iloc[0] == pytest.approx(grid["ACC"].iloc[3])


@pytest.mark.parametrize("performance, scorer", [("ACC", accuracy_score), ("F1", f1_score)])
def test_both_views_read_acc_and_f1_as_accuracy_and_f1_whatever_the_scoring_maps_them_to(
        frontend, performance, scorer):
    frame = scored_frame()
    api = with_pairs(service(frame, scoring={"ACC": "balanced_accuracy", "F1": "precision"}))
    grid = api.cal_cut_off(performance_metric=performance, fairness_metric="AIR", favorable_class=1,
                           favorable_threshold_bins=6)
    score, y = frame["score"].to_numpy(), frame["y"].to_numpy()
    for threshold, on_grid in zip(grid["Threshold"], grid[performance]):
        chosen = api.choose_cut_off(favorable_threshold=threshold)[performance].iloc[0]
        assert on_grid == chosen == pytest.approx(scorer(y, score >= threshold)), threshold


@pytest.mark.parametrize("performance", ["Result", "Threshold", "AIR", "Group Pair"])
def test_a_performance_metric_named_like_another_column_gets_its_own_column_in_both_views(frontend, performance):
    frame = scored_frame()
    api = service(frame, scoring={performance: "accuracy"})
    api.add_reference(column="g", reference="a")
    api.add_protected(column="g", protected="b")
    grid = api.cal_cut_off(performance_metric=performance, fairness_metric="AIR", favorable_class=1,
                           favorable_threshold_bins=4)
    assert list(grid.columns) == ["Threshold", performance, "AIR: g:b vs g:a"]
    score, y = frame["score"].to_numpy(), frame["y"].to_numpy()
    thresholds = grid.iloc[:, 0].to_numpy()
    np.testing.assert_allclose(grid.iloc[:, 1], [accuracy_score(y, score >= t) for t in thresholds], rtol=1e-12)

    view = api.choose_cut_off(favorable_threshold=0.5)
    assert list(view.columns) == ["Group Pair", "AIR", "Result", performance]
    assert view.iloc[0, 0] == "g:b vs g:a" and view.iloc[0, 2] in ("pass", "fail")
    assert view.iloc[0, 3] == pytest.approx(accuracy_score(y, score >= 0.5))
    assert frontend.cell.kinds() == ["image", "image", "table"]
    assert f"{performance} {view.iloc[0, 3]:.3f}" in frontend.cell.table_items()[0].html


def test_grid_thresholds_are_numpy_linspace_so_the_largest_prediction_is_on_the_grid(frontend):
    # On a 0.01 lattice from 0.06 to 0.88, 0.06 + 20 * 0.041 lands one ulp above 0.88.
    frame = scored_frame()
    frame["score"] = np.round(0.06 + 0.82 * frame["score"], 2)
    score, y = frame["score"].to_numpy(), frame["y"].to_numpy()
    assert score.min() == 0.06 and score.max() == 0.88
    api = with_pairs(service(frame))
    grid = api.cal_cut_off(performance_metric="ACC", fairness_metric="AIR", favorable_class=1,
                           favorable_threshold_bins=20)
    np.testing.assert_array_equal(grid["Threshold"].to_numpy(), np.linspace(0.06, 0.88, 21))
    # At the last threshold only the rows with the largest prediction are favourable.
    last = grid.iloc[-1]
    assert last["ACC"] == pytest.approx(np.mean((score >= 0.88) == (y == 1)))
    w_ref, w_pro = (frame["g"] == "a").to_numpy(float), (frame["g"] == "b").to_numpy(float)
    assert last["AIR: g:b vs g:a"] == pytest.approx(brute_force_ratio(score, y, w_ref, w_pro, 0.88, 1, "AIR"))


@pytest.mark.parametrize("span", [1e-10, 1e-9])
def test_a_grid_whose_thresholds_round_onto_each_other_places_every_prediction_exactly(span):
    # Around 1e6 a step of span / 100 is below one unit in the last place:
    # many thresholds are the same number, and a prediction equal to one of
    # them is at or above all of them.
    frame = scored_frame(rows=400)
    frame["score"] = 1e6 + np.random.default_rng(3).random(len(frame)) * span
    score, y = frame["score"].to_numpy(), frame["y"].to_numpy()
    w_ref, w_pro = (frame["g"] == "a").to_numpy(float), (frame["g"] == "b").to_numpy(float)
    api = with_pairs(service(frame))
    grid = api._cut_off_grid(performance_metric="ACC", fairness_metric="AIR", favorable_class=1,
                             favorable_threshold_bins=100)
    assert grid["Threshold"].nunique() < len(grid)
    for _, point in grid.iterrows():
        t = point["Threshold"]
        assert point["ACC"] == pytest.approx(brute_force_performance(score, y, t, "ACC")), t
        assert point["AIR: g:b vs g:a"] == pytest.approx(
            brute_force_ratio(score, y, w_ref, w_pro, t, 1, "AIR"), nan_ok=True), t


@pytest.mark.parametrize("favorable_class", [0, 1])
@pytest.mark.parametrize("bins", [9, 33])
def test_a_subnormal_step_whose_thresholds_pass_the_largest_prediction_counts_each_threshold_as_given(
        bins, favorable_class):
    # Predictions a few subnormal units apart: the step rounds to a whole unit,
    # so NumPy's thresholds climb past the largest prediction before the last
    # one comes back to it. Each threshold counts the rows at or above it
    # (an infinite prediction is above all of them, a missing one above none).
    frame = scored_frame(rows=300)
    units = np.random.default_rng(7).integers(-13, 11, len(frame))
    frame["score"] = units * np.nextafter(0.0, 1.0)
    frame.loc[:4, "score"] = [10 * np.nextafter(0.0, 1.0), np.inf, np.nan, -13 * np.nextafter(0.0, 1.0), -0.0]
    score, y = frame["score"].to_numpy(), frame["y"].to_numpy()
    thresholds = np.linspace(np.nanmin(score), score[np.isfinite(score)].max(), bins + 1)
    assert thresholds.max() > thresholds[-1]
    masks = [  # the pairs of with_pairs, in order
        ((frame["g"] == "a").to_numpy(float), (frame["g"] == "b").to_numpy(float)),
        (frame["age"].between(40, 80, inclusive="left").to_numpy(float),
         frame["age"].between(18, 40, inclusive="left").to_numpy(float)),
        (frame["w_ref"].to_numpy(), frame["w_pro"].to_numpy()),
    ]
    api = with_pairs(service(frame))
    grid = api._cut_off_grid(performance_metric="ACC", fairness_metric="AIR", favorable_class=favorable_class,
                             favorable_threshold_bins=bins)
    np.testing.assert_array_equal(grid["Threshold"].to_numpy(), thresholds)
    np.testing.assert_allclose(grid["ACC"].to_numpy(),
                               [brute_force_performance(score, y, t, "ACC") for t in thresholds], rtol=1e-12)
    assert len(grid.columns) == 2 + len(masks)
    for column, (w_ref, w_pro) in zip(grid.columns[2:], masks):
        expected = [brute_force_ratio(score, y, w_ref, w_pro, t, favorable_class, "AIR") for t in thresholds]
        np.testing.assert_allclose(grid[column].to_numpy(), expected, rtol=1e-12, equal_nan=True, err_msg=column)


def test_a_threshold_free_score_is_the_same_at_every_threshold(frontend):
    frame = scored_frame()
    api = with_pairs(service(frame, scoring={"AUC": "roc_auc", "Accuracy": "accuracy"}))
    grid = api.cal_cut_off(performance_metric="AUC", fairness_metric="AIR", favorable_class=1,
                           favorable_threshold_bins=10)
    assert np.allclose(grid["AUC"], roc_auc_score(frame["y"], frame["score"]))
    # A key of the data set's scoring that depends on the threshold is swept like "ACC".
    by_key = api.cal_cut_off(performance_metric="Accuracy", fairness_metric="AIR", favorable_class=1,
                             favorable_threshold_bins=10)
    expected = [brute_force_performance(frame["score"].to_numpy(), frame["y"].to_numpy(), t, "ACC")
                for t in by_key["Threshold"]]
    np.testing.assert_allclose(by_key["Accuracy"], expected)


def test_a_missing_prediction_leaves_the_ranking_score_not_defined(frontend):
    # A missing score has no rank: the area under the curve cannot be computed
    # (and must not keep the kernel busy forever).
    frame = scored_frame()
    frame.loc[7, "score"] = np.nan
    api = with_pairs(service(frame, scoring={"AUC": "roc_auc"}))
    grid = api.cal_cut_off(performance_metric="AUC", fairness_metric="AIR", favorable_class=1,
                           favorable_threshold_bins=10)
    assert grid["AUC"].isna().all()
    view = api.choose_cut_off(favorable_threshold=0.5)
    assert view["AUC"].isna().all()


def test_grid_and_chosen_threshold_draw_into_the_current_output_area(frontend):
    api = with_pairs(service(scored_frame()))
    grid_area, view_area = widgets.Output(), widgets.Output()
    with grid_area:
        api.cal_cut_off(performance_metric="F1", fairness_metric="AIR", favorable_class=1, favorable_threshold_bins=20)
    with view_area:
        api.choose_cut_off(favorable_threshold=0.37)
    assert frontend.area(grid_area).kinds() == ["image"]
    assert frontend.area(view_area).kinds() == ["image", "table"]
    assert plt.get_fignums() == []  # no figure is left open behind the images
    table = frontend.area(view_area).table_items()[0].html
    assert "Threshold 0.370" in table and "AIR" in table and "F1" in table
    assert frontend.cell.is_empty()


def test_chosen_threshold_escapes_group_names_and_says_not_defined(frontend):
    frame = scored_frame()
    frame["g"] = frame["g"].replace({"b": "<b>bold</b>"})
    api = service(frame)
    api.add_reference(column="g", reference="a")
    api.add_protected(column="g", protected="<b>bold</b>")
    api.cal_cut_off(performance_metric="ACC", fairness_metric="AIR", favorable_class=1, favorable_threshold_bins=5)
    # Above every prediction no one is favourable: the ratio has a zero denominator.
    view = api.choose_cut_off(favorable_threshold=2.0)
    assert view["AIR"].isna().all()
    assert view["Result"].iloc[0].startswith("not defined")
    table = frontend.cell.table_items()[0].html
    assert "&lt;b&gt;bold&lt;/b&gt;" in table and "<b>bold</b>" not in table
    assert "not defined" in table and "nan" not in table.lower()


def test_before_any_grid_the_step_is_none_and_the_view_says_so(frontend):
    api = with_pairs(service(scored_frame()))
    assert api.grid_step is None
    assert api.choose_cut_off(favorable_threshold=0.5) is None
    assert frontend.cell.stdout() == "No threshold grid for this model yet: compute one with cal_cut_off first.\n"
    assert frontend.cell.images() == []


def test_predictions_that_are_all_equal_give_one_threshold_and_a_usable_step(frontend):
    frame = scored_frame()
    frame["score"] = 0.4
    api = with_pairs(service(frame))
    grid = api.cal_cut_off(performance_metric="ACC", fairness_metric="AIR", favorable_class=1,
                           favorable_threshold_bins=20)
    assert list(grid["Threshold"]) == [0.4]
    assert api.grid_step > 0


@pytest.mark.parametrize("change, error, message", [
    ({"favorable_threshold_bins": 2**70}, ValueError, "at most"),
    ({"favorable_threshold_bins": 2.5}, TypeError, "must be an integer"),
    ({"fairness_metric": "SMD"}, ValueError, "AIR, Precision, Recall"),
    ({"fairness_metric": "Fairness"}, ValueError, "unknown fairness metric"),
    ({"favorable_class": 2}, ValueError, "favorable_class"),
    ({"performance_metric": "nonsense"}, ValueError, "nonsense"),
])
def test_unusable_grid_arguments_raise_a_clear_error(change, error, message):
    api = with_pairs(service(scored_frame()))
    arguments = dict(performance_metric="ACC", fairness_metric="AIR", favorable_class=1, favorable_threshold_bins=20)
    arguments.update(change)
    with pytest.raises(error, match=message):
        api.cal_cut_off(**arguments)
    assert api.grid_step is None


def test_predictions_spanning_more_than_the_largest_float_are_refused_rather_than_cut_into_nan_thresholds():
    frame = scored_frame(rows=40)
    frame["score"] = np.where(np.arange(40) % 2 == 0, -1e308, 1e308)
    api = with_pairs(service(frame))
    with pytest.raises(ValueError, match="finite range"):
        api.cal_cut_off(performance_metric="ACC", fairness_metric="AIR", favorable_class=1,
                        favorable_threshold_bins=10)
    assert api.grid_step is None


@pytest.mark.parametrize("bins", [0, -3, -2**70])
def test_a_grid_size_below_one_is_answered_in_the_area_and_keeps_the_last_grid(frontend, bins):
    api = with_pairs(service(scored_frame()))
    out = widgets.Output()
    with out:
        assert api.cal_cut_off(performance_metric="ACC", fairness_metric="AIR", favorable_class=1,
                               favorable_threshold_bins=bins) is None
    assert frontend.area(out).texts() == [f"No threshold grid: the grid size must be at least 1, got {bins}.\n"]
    assert frontend.area(out).images() == [] and api.grid_step is None

    api.cal_cut_off(performance_metric="F1", fairness_metric="AIR", favorable_class=1, favorable_threshold_bins=20)
    api.cal_cut_off(performance_metric="ACC", fairness_metric="AIR", favorable_class=1, favorable_threshold_bins=bins)
    assert api.grid_step == pytest.approx(1 / 20)
    assert list(api.choose_cut_off(favorable_threshold=0.5).columns)[-1] == "F1"


def test_grid_needs_a_group_pair_and_a_classifier():
    api = service(scored_frame())
    with pytest.raises(ValueError, match="no group pair"):
        api.cal_cut_off(performance_metric="ACC", fairness_metric="AIR", favorable_class=1, favorable_threshold_bins=5)
    frame = scored_frame()
    regressor = with_pairs(service(frame, model=ScoreRegressor()))
    with pytest.raises(ValueError, match="classifiers only"):
        regressor.cal_cut_off(performance_metric="ACC", fairness_metric="AIR", favorable_class=1,
                              favorable_threshold_bins=5)


def test_a_later_grid_replaces_the_step_and_the_setting_of_the_view(frontend):
    frame = scored_frame()
    api = with_pairs(service(frame))
    api.cal_cut_off(performance_metric="ACC", fairness_metric="AIR", favorable_class=1, favorable_threshold_bins=20)
    api.cal_cut_off(performance_metric="F1", fairness_metric="Precision", favorable_class=0,
                    favorable_threshold_bins=50)
    assert api.grid_step == pytest.approx(1 / 50)
    view = api.choose_cut_off(favorable_threshold=0.5)
    assert list(view.columns) == ["Group Pair", "Precision Ratio", "Result", "F1"]
    score, y = frame["score"].to_numpy(), frame["y"].to_numpy()
    w_ref, w_pro = (frame["g"] == "a").to_numpy(float), (frame["g"] == "b").to_numpy(float)
    assert view["Precision Ratio"].iloc[0] == pytest.approx(
        brute_force_ratio(score, y, w_ref, w_pro, 0.5, 0, "Precision"))
