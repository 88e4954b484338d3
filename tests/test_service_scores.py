"""Performance scores on every view that shows one: which scorer a
performance-metric name means (a key of the data set's `scoring` is its scorer;
the Thresholding tab's own "ACC" and "F1" are accuracy and F1 on the threshold
views), and every scorer that registration accepts, each checked against
scikit-learn's own metric functions on real data and real models."""

import numpy as np
import pandas as pd
import pytest
from sklearn import metrics as skm
from sklearn.metrics import get_scorer, get_scorer_names

from oracle import quantile_rebinned, removed
from real_data import breast_cancer, diabetes
from score_models import ScoreClassifier, ScoreRegressor
from vexo.pipeline import register_pipeline
from vexo.workflow.fairness_api import FairnessAPI

FAV_THRESHOLD = 0.35  # off scikit-learn's own 0.5, so that the threshold shows


def service(data, pair=("size", "large", "small")):
    api = FairnessAPI(pipeline=data.pipeline, original_scale=True)
    column, reference, protected = pair
    api.add_reference(column=column, reference=reference)
    api.add_protected(column=column, protected=protected)
    return api


def scenario_scores(result, key):
    """The performance column by scenario (one group pair: one row each)."""
    table = result["value"]
    return dict(zip(table.iloc[:, 0], table[key]))


# ---------------------------------------------------------------------------
# One rule: a key of scoring is its scorer; "ACC"/"F1" of Thresholding are accuracy/F1

REMAPPED = {"ACC": "balanced_accuracy", "F1": "recall"}
REMAPPED_SCORES = [("ACC", skm.balanced_accuracy_score), ("F1", skm.recall_score)]


@pytest.mark.parametrize("key, score", REMAPPED_SCORES)
def test_feature_removal_reads_acc_and_f1_as_the_scorers_the_data_set_maps_them_to(key, score):
    data = breast_cancer(scoring=REMAPPED)
    result = service(data).feature_select(performance_metric=key, fairness_metric="AIR", favorable_class=1,
                                          favorable_threshold=FAV_THRESHOLD)
    shown = scenario_scores(result, key)
    frames = {"baseline": data.evaluated, **{f: removed(data.evaluated, f, True) for f in data.features}}
    assert list(shown) == list(frames)
    for scenario, frame in frames.items():
        expected = score(data.y, data.predictions(frame) >= FAV_THRESHOLD)
        assert shown[scenario] == pytest.approx(expected, rel=1e-12), scenario


@pytest.mark.parametrize("key, score", REMAPPED_SCORES)
def test_binning_reads_acc_and_f1_as_the_scorers_the_data_set_maps_them_to(key, score):
    data = breast_cancer(scoring=REMAPPED)
    api = service(data)
    api.set_feature_bin(binning_feature="mean radius", binning_method="quantile", binning_num=3)
    result = api.feature_rebinning(performance_metric=key, fairness_metric="Recall", favorable_class=1,
                                   favorable_threshold=FAV_THRESHOLD)
    shown = scenario_scores(result, key)
    frames = {"baseline": data.evaluated, "Config 1": quantile_rebinned(data.evaluated, "mean radius", 3)}
    assert list(shown) == list(frames)
    for scenario, frame in frames.items():
        expected = score(data.y, data.predictions(frame) >= FAV_THRESHOLD)
        assert shown[scenario] == pytest.approx(expected, rel=1e-12), scenario
    config = api.get_feature_rebinning_config(performance_metric=key, fairness_metric="Recall")
    assert scenario_scores(config, key) == shown


@pytest.mark.parametrize("key, score", [("ACC", skm.accuracy_score), ("F1", skm.f1_score)])
def test_acc_and_f1_that_the_data_set_does_not_name_are_accuracy_and_f1_on_feature_removal(key, score):
    data = breast_cancer(scoring={"AUC": "roc_auc"})
    result = service(data).feature_select(performance_metric=key, fairness_metric="AIR", favorable_class=1,
                                          favorable_threshold=FAV_THRESHOLD)
    expected = score(data.y, data.predictions(data.evaluated) >= FAV_THRESHOLD)
    assert scenario_scores(result, key)["baseline"] == pytest.approx(expected, rel=1e-12)


@pytest.mark.parametrize("key, score", [("ACC", skm.accuracy_score), ("F1", skm.f1_score)])
def test_the_threshold_views_read_their_own_acc_and_f1_whatever_the_data_set_maps_them_to(key, score):
    data = breast_cancer(scoring=REMAPPED)
    api = service(data)
    grid = api.cal_cut_off(performance_metric=key, fairness_metric="AIR", favorable_class=1,
                           favorable_threshold_bins=12)
    p = data.predictions()
    for threshold, on_grid in zip(grid["Threshold"], grid[key]):
        assert on_grid == pytest.approx(score(data.y, p >= threshold), rel=1e-12), threshold
    view = api.choose_cut_off(favorable_threshold=FAV_THRESHOLD)
    assert view[key].iloc[0] == pytest.approx(score(data.y, p >= FAV_THRESHOLD), rel=1e-12)


# ---------------------------------------------------------------------------
# Every scorer the service computes, against scikit-learn

# (scorer, scikit-learn's function, its options, whether it scores the class
# predictions at a threshold rather than the probabilities)
CLASSIFIER_SCORES = [
    ("accuracy", skm.accuracy_score, {}, True),
    ("balanced_accuracy", skm.balanced_accuracy_score, {}, True),
    *[(f"{family}{suffix}", function, {"average": average}, True)
      for family, function in [("f1", skm.f1_score), ("precision", skm.precision_score),
                               ("recall", skm.recall_score), ("jaccard", skm.jaccard_score)]
      for suffix, average in [("", "binary"), ("_micro", "micro"), ("_macro", "macro"),
                              ("_weighted", "weighted")]],
    ("matthews_corrcoef", skm.matthews_corrcoef, {}, True),
    ("roc_auc", skm.roc_auc_score, {}, False),
    ("average_precision", skm.average_precision_score, {}, False),
    ("neg_log_loss", skm.log_loss, {}, False),
    ("neg_brier_score", skm.brier_score_loss, {}, False),
]
MAX_ERROR = "neg_max_error" if "neg_max_error" in get_scorer_names() else "max_error"
REGRESSOR_SCORES = [
    ("r2", skm.r2_score, {}, False),
    ("explained_variance", skm.explained_variance_score, {}, False),
    ("neg_mean_squared_error", skm.mean_squared_error, {}, False),
    ("neg_root_mean_squared_error", lambda y, p: np.sqrt(skm.mean_squared_error(y, p)), {}, False),
    ("neg_mean_absolute_error", skm.mean_absolute_error, {}, False),
    ("neg_median_absolute_error", skm.median_absolute_error, {}, False),
    ("neg_mean_absolute_percentage_error", skm.mean_absolute_percentage_error, {}, False),
    (MAX_ERROR, skm.max_error, {}, False),
]


def scikit_learn_score(entry, y, p, threshold=FAV_THRESHOLD):
    _, function, options, by_threshold = entry
    return function(y, (p >= threshold).astype(int) if by_threshold else p, **options)


@pytest.mark.parametrize("entry", CLASSIFIER_SCORES + REGRESSOR_SCORES,
                         ids=[entry[0] for entry in CLASSIFIER_SCORES + REGRESSOR_SCORES])
def test_each_scorer_matches_scikit_learn_on_feature_removal_and_binning(entry):
    scorer = entry[0]
    classifier = entry in CLASSIFIER_SCORES
    data = breast_cancer(scoring={"Score": scorer}) if classifier else diabetes(scoring={"Score": scorer})
    api = service(data) if classifier else service(data, pair=("sex", 1, 2))
    arguments = dict(performance_metric="Score", fairness_metric="AIR" if classifier else "SMD", favorable_class=1,
                     favorable_threshold=FAV_THRESHOLD if classifier else 150.0)
    removal = scenario_scores(api.feature_select(**arguments), "Score")
    feature = data.features[0]
    api.set_feature_bin(binning_feature=feature, binning_method="quantile", binning_num=4)
    binning = scenario_scores(api.feature_rebinning(**arguments), "Score")
    expected = {"baseline": data.evaluated, feature: removed(data.evaluated, feature, True),
                "Config 1": quantile_rebinned(data.evaluated, feature, 4)}
    expected = {scenario: scikit_learn_score(entry, data.y, data.predictions(frame))
                for scenario, frame in expected.items()}
    assert removal["baseline"] == binning["baseline"] == pytest.approx(expected["baseline"], rel=1e-9)
    assert removal[feature] == pytest.approx(expected[feature], rel=1e-9)
    assert binning["Config 1"] == pytest.approx(expected["Config 1"], rel=1e-9)


@pytest.mark.parametrize("entry", CLASSIFIER_SCORES, ids=[entry[0] for entry in CLASSIFIER_SCORES])
def test_each_classifier_scorer_matches_scikit_learn_at_every_threshold_of_the_grid(entry):
    data = breast_cancer(scoring={"Score": entry[0]})
    grid = service(data).cal_cut_off(performance_metric="Score", fairness_metric="AIR", favorable_class=1,
                                     favorable_threshold_bins=8)
    p = data.predictions()
    # The ends left out: there a class goes unpredicted, and scikit-learn
    # gives 0 for what the service calls not defined.
    for threshold, shown in list(zip(grid["Threshold"], grid["Score"]))[1:-1]:
        assert shown == pytest.approx(scikit_learn_score(entry, data.y, p, threshold), rel=1e-9), threshold


@pytest.mark.parametrize("kind", ["classifier", "regressor"])
def test_every_scikit_learn_scorer_is_computed_as_scikit_learn_scores_it_or_refused_at_registration(kind):
    """Whatever `register_pipeline` accepts, the service computes as
    scikit-learn's scorer does (at the threshold of its `predict`, 0.5); what it
    refuses, it refuses naming the scorers that work."""
    make, pair, working = ((breast_cancer, ("size", "large", "small"), "accuracy, balanced_accuracy")
                           if kind == "classifier" else (diabetes, ("sex", 1, 2), "r2, explained_variance"))
    accepted = []
    for name in get_scorer_names():
        try:
            data = make(scoring={"Score": name})
        except ValueError as refusal:
            assert working in str(refusal) and repr(name) in str(refusal), name
            continue
        accepted.append(name)
        api = service(data, pair)
        result = api.feature_select(performance_metric="Score", fairness_metric="SMD", favorable_class=1,
                                    favorable_threshold=0.5)
        scikit_learn = get_scorer(name)
        X, y = data.evaluated[data.features], data.evaluated[data.target]
        expected = scikit_learn._sign * scikit_learn(data.model, X, y)
        assert scenario_scores(result, "Score")["baseline"] == pytest.approx(expected, rel=1e-9), name
    assert len(accepted) >= 8


# scikit-learn refuses to score a missing or infinite prediction; here such a
# score is not defined, as SMD is, rather than the number a rank (AUC), a
# clipped probability (log loss) or a median would still give.
PREDICTION_SCORES = [entry[0] for entry in CLASSIFIER_SCORES + REGRESSOR_SCORES if not entry[3]]


@pytest.mark.parametrize("bad", [np.inf, -np.inf, np.nan])
@pytest.mark.parametrize("scorer", PREDICTION_SCORES)
def test_a_missing_or_infinite_prediction_makes_a_score_of_the_predictions_not_defined(scorer, bad):
    classifier = scorer in [entry[0] for entry in CLASSIFIER_SCORES]
    rng = np.random.default_rng(9)
    n = 200
    frame = pd.DataFrame({"g": rng.choice(["a", "b"], n), "score": rng.random(n)})
    noisy = frame["score"] + rng.normal(0, 0.3, n)
    frame["y"] = (noisy > 0.5).astype(int) if classifier else noisy
    frame.loc[17, "score"] = bad
    model = (ScoreClassifier() if classifier else ScoreRegressor()).fit(frame[["score"]], frame["y"])
    pipeline = register_pipeline(model, frame, "y", ["score"], scoring={"Score": scorer}, train_index=np.array([0]))
    api = FairnessAPI(pipeline=pipeline, original_scale=True)
    api.add_reference(column="g", reference="a")
    api.add_protected(column="g", protected="b")
    result = api.feature_select(performance_metric="Score", fairness_metric="AIR", favorable_class=1,
                                favorable_threshold=0.5)
    shown = scenario_scores(result, "Score")
    assert np.isnan(shown["baseline"])
    assert np.isfinite(shown["score"])  # the feature replaced by the mean of its finite values
