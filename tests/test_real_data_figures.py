"""Every tab's figures recomputed independently on real data with real models:
scikit-learn's breast-cancer data (a classifier) and diabetes data (a
regressor), and the demo's credit data (both, and a comparison of two
classifiers). The fairness metrics, the segments, the threshold grid, the
chosen threshold, rebinning and feature removal are computed here from the
definitions with pandas, NumPy and scikit-learn alone, and set against what
the service shows."""

import numpy as np
import pytest
from sklearn import metrics as skm

from oracle import Pair, fairness, numbers, quantile_rebinned, range_merged, removed, segments
from real_data import breast_cancer, credit, diabetes
from vexo.workflow.fairness_api import FairnessAPI, FairnessCompareAPI


# ---------------------------------------------------------------------------
# The data sets and their pairs


def classifier_cases():
    cancer = breast_cancer(scoring={"Accuracy": "accuracy", "F1": "f1", "AUC": "roc_auc"})
    cancer_pairs = [Pair("categorical", "size", "large", "small"),
                    Pair("categorical", "clinic", None, "north"),  # the rows without a clinic as reference
                    Pair("numerical", "mean area", (0.0, 500.0), (500.0, 3000.0))]
    approval = credit(classifier=True)
    approval_pairs = [Pair("categorical", "gender", "Male", "Female"),
                      Pair("categorical", "race", "White", "Black"),
                      Pair("numerical", "age", (18.0, 40.0), (40.0, 90.0)),
                      Pair("weighted", "race by weights", "prob_white", "prob_black")]
    return [("breast cancer", cancer, cancer_pairs, "mean texture"),
            ("credit approval", approval, approval_pairs, "employment")]


def regressor_cases():
    sugar = diabetes()
    sugar_pairs = [Pair("categorical", "sex", 1, 2), Pair("numerical", "age", (19.0, 45.0), (45.0, 80.0))]
    limit = credit(classifier=False)
    limit_pairs = [Pair("categorical", "race", "White", "Hispanic"),
                   Pair("weighted", "race by weights", "prob_white", "prob_black")]
    return [("diabetes", sugar, sugar_pairs, "bmi"), ("credit limit", limit, limit_pairs, "home_ownership")]


CASES = classifier_cases() + regressor_cases()
IDS = [case[0] for case in CASES]


def service(data, pairs):
    api = FairnessAPI(pipeline=data.pipeline, original_scale=True)
    for pair in pairs:
        pair.register(api)
    return api


def settings(data):
    """(metric, favourable class, favourable threshold): every metric, under
    both favourable classes in turn; the Metrics tab takes the first four, the
    Segmented tab the last two."""
    if data.classifier:
        return [("AIR", 1, 0.5), ("Precision", 0, 0.35), ("Recall", 1, 0.62), ("Odds Ratio", 0, 0.5),
                ("SMD", 1, 0.5), ("RSMD", 0, 0.35)]
    middle = float(np.median(data.y))
    return [("SMD", 1, middle), ("RSMD", 0, middle), ("AIR", 1, middle), ("Recall", 0, middle)]


# ---------------------------------------------------------------------------
# Metrics and Segmented


@pytest.mark.parametrize("name, data, pairs, feature", CASES, ids=IDS)
def test_metrics_tab_figures(name, data, pairs, feature):
    api = service(data, pairs)
    frame, p, y = data.evaluated, data.predictions(), data.y
    for metric, fav_class, threshold in settings(data)[:4]:
        api.performance(metric=metric, favorable_class=fav_class, favorable_threshold=threshold,
                        metric_threshold=0.8)
        expected = [fairness(metric, p, y, *pair.weights(frame), fav_class, threshold, data.classifier)
                    for pair in pairs]
        shown = numbers(api.performance_result["Value"])
        np.testing.assert_allclose(shown, expected, rtol=1e-9, equal_nan=True, err_msg=f"{metric} {fav_class}")


@pytest.mark.parametrize("name, data, pairs, feature", CASES, ids=IDS)
def test_segmented_tab_figures(name, data, pairs, feature):
    api = service(data, pairs)
    frame, p, y = data.evaluated, data.predictions(), data.y
    meta_info = data.pipeline.dataset.meta_info
    for segmented, (metric, fav_class, threshold) in zip([feature, pairs[0].column], settings(data)[-2:]):
        cut = segments(frame[segmented], 4, meta_info[segmented]["type"] == "categorical")
        api.marginal(segmented_feature=segmented, favorable_class=fav_class, favorable_threshold=threshold,
                     metric_threshold=0.8, bins=4, metric=metric)
        result = api.marginal_result
        expected = [fairness(metric, p[s.rows], y[s.rows], w_ref[s.rows], w_pro[s.rows], fav_class, threshold,
                             data.classifier)
                    for pair in pairs for w_ref, w_pro in [pair.weights(frame)] for s in cut]
        np.testing.assert_allclose(numbers(result["Value"]), expected, rtol=1e-9, equal_nan=True,
                                   err_msg=f"{segmented} {metric}")
        assert [int(r) for r in result["Rows"]] == [int(s.rows.sum()) for _ in pairs for s in cut]
        # Categories are named as they are, ranges by their edges; "missing" last.
        assert all(shown in s.names for shown, s in zip(result["Segment"], cut)), list(result["Segment"])


def test_comparison_figures():
    pairs = [Pair("categorical", "gender", "Male", "Female"), Pair("numerical", "age", (18.0, 40.0), (40.0, 90.0))]
    models = {"logistic": credit(classifier=True), "tree": credit(classifier=True, tree=True)}
    compare = FairnessCompareAPI(pipelines={name: data.pipeline for name, data in models.items()},
                                 output_permission=False)
    for pair in pairs:
        pair.register(compare)
    compare.performance(metric="Precision", favorable_class=1, favorable_threshold=0.4, metric_threshold=0.8)
    result = compare.performance_result
    for name, data in models.items():
        expected = [fairness("Precision", data.predictions(), data.y, *pair.weights(data.evaluated), 1, 0.4, True)
                    for pair in pairs]
        np.testing.assert_allclose(numbers(result[result["Model"] == name]["Value"]), expected, rtol=1e-9)
    compare.marginal(segmented_feature="home_ownership", favorable_class=0, favorable_threshold=0.6,
                     metric_threshold=0.8, bins=3, metric="AIR")
    result = compare.marginal_result
    for name, data in models.items():
        cut = segments(data.evaluated["home_ownership"], 3, True)
        expected = [fairness("AIR", data.predictions()[s.rows], data.y[s.rows], w_ref[s.rows], w_pro[s.rows], 0, 0.6,
                             True)
                    for pair in pairs for w_ref, w_pro in [pair.weights(data.evaluated)] for s in cut]
        np.testing.assert_allclose(numbers(result[result["Model"] == name]["Value"]), expected, rtol=1e-9,
                                   equal_nan=True)


# ---------------------------------------------------------------------------
# Thresholding


# (performance metric, fairness metric, favourable class, grid size, the
# threshold chosen on the slider; None for the middle one of the grid)
GRIDS = [("F1", "Precision", 0, 13, None), ("ACC", "Recall", 1, 7, 0.3)]
TREE = ("credit approval, a tree", credit(classifier=True, tree=True),
        [Pair("categorical", "gender", "Male", "Female"), Pair("numerical", "age", (18.0, 40.0), (40.0, 90.0))],
        [("ACC", "AIR", 1, 20, None)])
THRESHOLD_CASES = [(name, data, pairs, GRIDS) for name, data, pairs, _ in classifier_cases()] + [TREE]


@pytest.mark.parametrize("name, data, pairs, grids", THRESHOLD_CASES, ids=[case[0] for case in THRESHOLD_CASES])
def test_thresholding_tab_figures(name, data, pairs, grids):
    api = service(data, pairs)
    frame, p, y = data.evaluated, data.predictions(), data.y
    scores = {"ACC": skm.accuracy_score, "F1": skm.f1_score}
    for performance, metric, fav_class, bins, chosen in grids:
        grid = api.cal_cut_off(performance_metric=performance, fairness_metric=metric, favorable_class=fav_class,
                               favorable_threshold_bins=bins)
        thresholds = np.linspace(p.min(), p.max(), bins + 1)
        np.testing.assert_array_equal(grid["Threshold"].to_numpy(), thresholds)
        assert api.grid_step == pytest.approx(thresholds[1] - thresholds[0])
        for k, t in enumerate(thresholds):
            shown = grid.iloc[k]
            predicted = (p >= t).astype(int)
            assert shown[performance] == pytest.approx(scores[performance](y, predicted), rel=1e-9), t
            expected = [fairness(metric, p, y, *pair.weights(frame), fav_class, t, True) for pair in pairs]
            np.testing.assert_allclose(shown.iloc[2:].to_numpy(float), expected, rtol=1e-9, equal_nan=True,
                                       err_msg=f"{metric} at {t}")
        chosen = float(thresholds[bins // 2]) if chosen is None else chosen
        view = api.choose_cut_off(favorable_threshold=chosen)
        expected = [fairness(metric, p, y, *pair.weights(frame), fav_class, chosen, True) for pair in pairs]
        np.testing.assert_allclose(numbers(view.iloc[:, 1]), expected, rtol=1e-9, equal_nan=True)
        assert view[performance].iloc[0] == pytest.approx(scores[performance](y, (p >= chosen).astype(int)), rel=1e-9)


# ---------------------------------------------------------------------------
# Binning and Feature Removal


def scenario_rows(result, pairs):
    """{scenario: (fairness per pair, performance)} of a result table."""
    table = result["value"]
    out = {}
    for scenario, rows in table.groupby(table.columns[0], sort=False):
        assert len(rows) == len(pairs)
        out[scenario] = (numbers(rows["Fairness"]), float(rows.iloc[0, 6]))
    return out


# The performance metric of the result tables, and scikit-learn's own
# function for it at a favourable threshold.
def performance_of(data):
    if data.classifier:
        return "Accuracy", lambda y, p, t: skm.accuracy_score(y, (p >= t).astype(int))
    return "MSE", lambda y, p, t: skm.mean_squared_error(y, p)


def assert_scenarios_agree(result, data, pairs, frames, metric, fav_class, threshold):
    """Each scenario of a result table against the model run again on its
    frame: every pair's metric, and the performance."""
    shown = scenario_rows(result, pairs)
    assert list(shown) == list(frames)
    _, score = performance_of(data)
    for scenario, frame in frames.items():
        p = data.predictions(frame)
        fair = [fairness(metric, p, data.y, *pair.weights(data.evaluated), fav_class, threshold, data.classifier)
                for pair in pairs]
        np.testing.assert_allclose(shown[scenario][0], fair, rtol=1e-9, equal_nan=True, err_msg=scenario)
        assert shown[scenario][1] == pytest.approx(score(data.y, p, threshold), rel=1e-9), scenario


@pytest.mark.parametrize("name, data, pairs, feature", CASES, ids=IDS)
def test_feature_removal_tab_figures(name, data, pairs, feature):
    api = service(data, pairs)
    metric, fav_class, threshold = settings(data)[1]
    result = api.feature_select(performance_metric=performance_of(data)[0], fairness_metric=metric,
                                favorable_class=fav_class, favorable_threshold=threshold)
    frames = {"baseline": data.evaluated}
    for feature_name, kind in zip(data.features, data.pipeline.get_feature_types()):
        frames[feature_name] = removed(data.evaluated, feature_name, kind == "numerical")
    assert_scenarios_agree(result, data, pairs, frames, metric, fav_class, threshold)


@pytest.mark.parametrize("name, data, pairs, feature", CASES, ids=IDS)
def test_binning_tab_figures(name, data, pairs, feature):
    api = service(data, pairs)
    metric, fav_class, threshold = settings(data)[0]
    numerical = [f for f, kind in zip(data.features, data.pipeline.get_feature_types()) if kind == "numerical"]
    first, second = numerical[0], numerical[1]
    low, high = np.quantile(data.evaluated[second], [0.2, 0.6])
    api.set_feature_bin(binning_feature=first, binning_method="quantile", binning_num=3)
    api.add_new_config()
    api.set_feature_bin(binning_feature=second, binning_method="customize", binning_range=(low, high))
    api.set_feature_bin(binning_feature=first, binning_method="quantile", binning_num=5)
    result = api.feature_rebinning(performance_metric=performance_of(data)[0], fairness_metric=metric,
                                   favorable_class=fav_class, favorable_threshold=threshold)
    frames = {"baseline": data.evaluated,
              "Config 1": quantile_rebinned(data.evaluated, first, 3),
              "Config 2": quantile_rebinned(range_merged(data.evaluated, second, low, high), first, 5)}
    assert_scenarios_agree(result, data, pairs, frames, metric, fav_class, threshold)
