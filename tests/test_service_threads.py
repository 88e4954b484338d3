"""The service's passes over the rows split large inputs across threads: every
figure must be the same on one thread as on many (VEXO_THREADS forces the
number), and agree with NumPy on data large enough to be split."""

import numpy as np
import pandas as pd
import pytest

from oracle import quantile_rebinned, range_merged, removed
from score_models import RecordingScoreClassifier, ScoreClassifier, ScoreRegressor
from test_service_thresholds import brute_force_ratio, service, with_pairs

ROWS = 200_000  # a dozen slices of rows


@pytest.fixture(scope="module")
def frame():
    rng = np.random.default_rng(7)
    frame = pd.DataFrame({
        "g": rng.choice(["a", "b", "c", "d"], ROWS),
        "age": rng.integers(18, 90, ROWS).astype(float),
        "x": np.where(rng.random(ROWS) < 0.05, np.nan, rng.normal(0, 1, ROWS)),
        "w_ref": rng.random(ROWS),
        "w_pro": rng.random(ROWS) * (rng.random(ROWS) < 0.6),
        "score": rng.random(ROWS),
    })
    frame["y"] = (frame["score"] + rng.normal(0, 0.3, ROWS) > 0.5).astype(int)
    return frame


@pytest.fixture(scope="module")
def classifier(frame):
    return with_pairs(service(frame, ScoreClassifier()))


@pytest.fixture(scope="module")
def regressor(frame):
    return with_pairs(service(frame, ScoreRegressor()))


def on_threads(monkeypatch, count, call):
    monkeypatch.setenv("VEXO_THREADS", str(count))
    return call()


CALLS = {
    "performance": lambda api, metric, fav: (
        api.performance(metric=metric, favorable_class=fav, favorable_threshold=0.55, metric_threshold=0.8),
        api.performance_result)[1],
    "marginal numerical": lambda api, metric, fav: (
        api.marginal(segmented_feature="x", favorable_class=fav, favorable_threshold=0.55, metric_threshold=0.8,
                     bins=7, metric=metric), api.marginal_result)[1],
    "marginal categorical": lambda api, metric, fav: (
        api.marginal(segmented_feature="g", favorable_class=fav, favorable_threshold=0.55, metric_threshold=0.8,
                     bins=7, metric=metric), api.marginal_result)[1],
}


@pytest.mark.parametrize("call", CALLS)
@pytest.mark.parametrize("model, metric, fav", [
    ("classifier", "AIR", 1), ("classifier", "Precision", 0), ("classifier", "SMD", 1), ("regressor", "RSMD", 0),
])
def test_results_on_many_threads_are_those_of_one(request, monkeypatch, call, model, metric, fav):
    api = request.getfixturevalue(model)
    one = on_threads(monkeypatch, 1, lambda: CALLS[call](api, metric, fav))
    many = on_threads(monkeypatch, 8, lambda: CALLS[call](api, metric, fav))
    pd.testing.assert_frame_equal(one, many, check_exact=True)
    assert (one["Value"] != "not defined").any()


@pytest.mark.parametrize("performance, metric, fav", [("ACC", "AIR", 1), ("F1", "Precision", 0), ("ACC", "Recall", 0)])
def test_threshold_grid_on_many_threads_is_that_of_one(classifier, monkeypatch, performance, metric, fav):
    arguments = dict(performance_metric=performance, fairness_metric=metric, favorable_class=fav,
                     favorable_threshold_bins=400)
    one = on_threads(monkeypatch, 1, lambda: classifier._cut_off_grid(**arguments))
    many = on_threads(monkeypatch, 8, lambda: classifier._cut_off_grid(**arguments))
    pd.testing.assert_frame_equal(one, many, check_exact=True)


def test_split_figures_agree_with_numpy(frame, classifier, regressor, monkeypatch):
    monkeypatch.setenv("VEXO_THREADS", "8")
    score, y, g, age = frame["score"].to_numpy(), frame["y"].to_numpy(), frame["g"].to_numpy(), frame["age"].to_numpy()
    groups = [(g == "a", g == "b"), ((age >= 40) & (age < 80), (age >= 18) & (age < 40)),
              (frame["w_ref"].to_numpy(), frame["w_pro"].to_numpy())]
    favourable = score >= 0.55

    def rate(w):
        return np.sum(w * favourable) / np.sum(w)

    air = classifier._pair_metrics(metric="AIR", favorable_class=1, favorable_threshold=0.55)
    np.testing.assert_allclose(air, [rate(p) / rate(r) for r, p in groups], rtol=1e-12)
    smd = regressor._pair_metrics(metric="SMD", favorable_class=1, favorable_threshold=0.55)
    sd = np.std(score, ddof=1)
    expected = [100 * (np.average(score, weights=p * 1.0) - np.average(score, weights=r * 1.0)) / sd for r, p in groups]
    np.testing.assert_allclose(smd, expected, rtol=1e-10)
    grid = classifier._cut_off_grid(performance_metric="ACC", fairness_metric="AIR", favorable_class=1,
                                    favorable_threshold_bins=50)
    for threshold, accuracy in zip(grid["Threshold"], grid["ACC"]):
        assert accuracy == pytest.approx(np.mean((score >= threshold) == (y == 1)), rel=1e-12)


# More category and range pairs than one combined code holds (five), beside a weighted pair; ranges on a
# column with missing values.
MANY_PAIRS = [("g", "a", "b"), ("g", "c", "d"), ("age", (40, 80), (18, 40)), ("g", "d", "a"),
              ("x", (0, 1), (-1, 0)), ("age", (18, 30), (60, 90)), ("weights", "w_ref", "w_pro"),
              ("g", "b", "c")]


def masks(frame, column, reference, protected):
    if column == "weights":
        return frame[reference].to_numpy(), frame[protected].to_numpy()
    values = frame[column].to_numpy()
    if isinstance(reference, tuple):
        return [((values >= low) & (values < high)).astype(float) for low, high in (reference, protected)]
    return (values == reference).astype(float), (values == protected).astype(float)


@pytest.mark.parametrize("metric, fav", [("AIR", 1), ("AIR", 0), ("Precision", 1), ("Recall", 0)])
def test_many_pairs_of_each_kind_agree_with_numpy_on_any_number_of_threads(frame, monkeypatch, metric, fav):
    api = service(frame)
    for column, reference, protected in MANY_PAIRS:
        if column == "weights":
            api.add_weighted_pair(reference, protected, column)
        else:
            api.add_reference(column=column, reference=reference)
            api.add_protected(column=column, protected=protected)
    score, y = frame["score"].to_numpy(), frame["y"].to_numpy()

    def expected(pairs):
        return [brute_force_ratio(score, y, *masks(frame, *pair), 0.55, fav, metric) for pair in pairs]

    one = on_threads(monkeypatch, 1, lambda: api._pair_metrics(metric=metric, favorable_class=fav,
                                                              favorable_threshold=0.55))
    many = on_threads(monkeypatch, 8, lambda: api._pair_metrics(metric=metric, favorable_class=fav,
                                                               favorable_threshold=0.55))
    assert one == many
    np.testing.assert_allclose(np.array(many, dtype=float), expected(MANY_PAIRS), rtol=1e-12)
    # A pair removed, the rest are counted without it.
    api.remove_pair(remove_id=3)
    left = api._pair_metrics(metric=metric, favorable_class=fav, favorable_threshold=0.55)
    np.testing.assert_allclose(np.array(left, dtype=float), expected(MANY_PAIRS[:3] + MANY_PAIRS[4:]), rtol=1e-12)


# Means summed in slices on several threads: values of both signs near 1e300
# with gaps and infinities, whose sums round differently in every order.
@pytest.mark.parametrize("scenario, mitigate, expected", [
    ("feature removal", lambda api: api.feature_select(performance_metric="ACC", fairness_metric="AIR",
                                                       favorable_class=1, favorable_threshold=0.5),
     lambda frame: removed(frame, "score", numerical=True)),
    ("quantile bins", lambda api: (api.set_feature_bin(binning_feature="score", binning_method="quantile",
                                                       binning_num=9), rebin(api)),
     lambda frame: quantile_rebinned(frame, "score", 9)),
    ("merged range", lambda api: (api.set_feature_bin(binning_feature="score", binning_method="customize",
                                                      binning_range=(-2e300, 1e300)), rebin(api)),
     lambda frame: range_merged(frame, "score", -2e300, 1e300)),
])
def test_means_on_any_number_of_threads_are_the_exact_means(frame, monkeypatch, scenario, mitigate, expected):
    frame = frame.assign(score=frame["x"].to_numpy() * 1e300)
    frame.loc[frame.index[::997], "score"] = np.inf
    model = RecordingScoreClassifier()
    want = expected(frame)["score"].to_numpy()
    for threads in (1, 8):
        api = service(frame, model)
        api.add_reference(column="g", reference="a")
        api.add_protected(column="g", protected="b")
        on_threads(monkeypatch, threads, lambda: mitigate(api))
        np.testing.assert_array_equal(model.inputs[-1], want, err_msg=f"{scenario}, VEXO_THREADS={threads}")


def rebin(api):
    return api.feature_rebinning(performance_metric="Accuracy", fairness_metric="AIR", favorable_class=1,
                                 favorable_threshold=0.5)
