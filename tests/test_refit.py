"""A model refitted in place after its registration: every service over the
registration, new or open, shows the model as it is now, each figure the same as
a fresh registration of the refitted model gives; a model that is not refitted
is never predicted again; a refit the service cannot evaluate is a clear error."""

import gc
import weakref

import numpy as np
import pandas as pd
import pytest
from sklearn.base import BaseEstimator, ClassifierMixin
from sklearn.ensemble import HistGradientBoostingClassifier
from sklearn.linear_model import LinearRegression, LogisticRegression
from sklearn.metrics import roc_auc_score
from sklearn.pipeline import make_pipeline
from sklearn.preprocessing import MinMaxScaler, StandardScaler
from threadpoolctl import threadpool_limits

from vexo.pipeline import register_pipeline
from vexo.workflow.fairness_api import FairnessAPI, FairnessAPI_ziriv, FairnessCompareAPI
from score_models import CompiledObjectClassifier, CountingScoreClassifier, PrivateBoosterClassifier

FEATURES = ["age", "income"]


@pytest.fixture(scope="module")
def people():
    rng = np.random.default_rng(4)
    rows = 400
    frame = pd.DataFrame({
        "sex": rng.choice(["F", "M"], rows),
        "age": rng.integers(18, 80, rows).astype(float),
        "income": rng.normal(50, 10, rows),
    })
    frame["y"] = ((frame["income"] + (frame["sex"] == "M") * 4 + rng.normal(0, 5, rows)) > 52).astype(int)
    # Other targets, as a user refitting on new labels would have them.
    frame["y_other"] = ((frame["age"] < 45) ^ (rng.random(rows) < 0.2)).astype(int)
    return frame


def registered(model, people):
    model.fit(people[FEATURES], people["y"])
    return register_pipeline(model, people.drop(columns="y_other"), "y", FEATURES, random_state=3)


def refit(model, people):
    """The model fitted again in place, on other rows and other targets."""
    rows = people.iloc[::2]
    model.fit(rows[FEATURES], rows["y_other"])


def fresh(pipeline):
    """A new registration of the model as it is now, on the same data and split."""
    return register_pipeline(pipeline.estimator, pipeline.dataset.data, "y", FEATURES,
                             test_index=pipeline.dataset.test_index)


def with_pair(service):
    service.add_reference(column="sex", reference="M")
    service.add_protected(column="sex", protected="F")
    return service


def numpy_air(model, pipeline, threshold=0.5):
    """AIR of F against M from the README's definition, on the evaluated rows."""
    rows = pipeline.dataset.data.iloc[pipeline.dataset.test_index]
    favourable = model.predict_proba(rows[FEATURES])[:, 1] >= threshold
    rate = lambda group: favourable[(rows["sex"] == group).to_numpy()].mean()
    return rate("F") / rate("M")


# ---------------------------------------------------------------------------
# A new service over the registration

@pytest.mark.parametrize("make", [
    lambda p: FairnessAPI(pipeline=p, original_scale=True),
    lambda p: FairnessAPI_ziriv(pipeline=p, original_scale=True),
    lambda p: FairnessCompareAPI(pipelines={"a": p}, output_permission=False),
], ids=["FairnessAPI", "FairnessAPI_ziriv", "FairnessCompareAPI"])
def test_a_new_service_after_a_refit_shows_the_refitted_model(people, make):
    model = LogisticRegression()
    pipeline = registered(model, people)
    with_pair(FairnessAPI(pipeline=pipeline, original_scale=True))._pair_metrics("AIR", 1, 0.5)
    refit(model, people)

    service = with_pair(make(pipeline))
    reference = with_pair(make(fresh(pipeline)))
    pd.testing.assert_frame_equal(service.get_df(), reference.get_df())
    service.performance(metric="AIR", favorable_class=1, favorable_threshold=0.5, metric_threshold=0.8)
    reference.performance(metric="AIR", favorable_class=1, favorable_threshold=0.5, metric_threshold=0.8)
    pd.testing.assert_frame_equal(service.performance_result, reference.performance_result)
    assert float(service.performance_result["Value"].iloc[0]) == pytest.approx(numpy_air(model, pipeline))


# ---------------------------------------------------------------------------
# An open service

PERFORMANCE = dict(favorable_class=1, favorable_threshold=0.5)

MEMBERS = {
    "get_df": lambda api: api.get_df(),
    "_pair_metrics": lambda api: api._pair_metrics("AIR", 1, 0.5),
    "performance": lambda api: (api.performance(metric="Precision", metric_threshold=0.8, **PERFORMANCE),
                                api.performance_result)[1],
    "marginal": lambda api: (api.marginal(segmented_feature="age", metric_threshold=0.8, bins=4, metric="AIR",
                                          **PERFORMANCE), api.marginal_result)[1],
    "cal_cut_off": lambda api: api.cal_cut_off(performance_metric="ACC", fairness_metric="AIR",
                                               favorable_class=1, favorable_threshold_bins=10),
    "choose_cut_off": lambda api: (api.cal_cut_off(performance_metric="F1", fairness_metric="AIR",
                                                   favorable_class=1, favorable_threshold_bins=10),
                                   api.choose_cut_off(0.5))[1],
    "feature_select": lambda api: api.feature_select(performance_metric="AUC", fairness_metric="AIR",
                                                     **PERFORMANCE)["value"],
    "feature_rebinning": lambda api: api.feature_rebinning(performance_metric="Accuracy", fairness_metric="AIR",
                                                           **PERFORMANCE)["value"],
}


def with_bins(service):
    service.set_feature_bin("age", "quantile", binning_num=3)
    service.add_new_config()
    service.set_feature_bin("income", "customize", binning_range=(40, 60))
    return service


@pytest.mark.parametrize("member", MEMBERS)
def test_an_open_service_follows_a_refit(people, member):
    model = LogisticRegression()
    pipeline = registered(model, people)
    service = with_bins(with_pair(FairnessAPI(pipeline=pipeline, original_scale=True)))
    before = MEMBERS[member](service)  # what the service keeps is made and kept here
    refit(model, people)

    after = MEMBERS[member](service)
    expected = MEMBERS[member](with_bins(with_pair(FairnessAPI(pipeline=fresh(pipeline), original_scale=True))))
    if isinstance(after, list):
        assert after == expected != before
    else:
        pd.testing.assert_frame_equal(after, expected)
        assert not after.equals(before)


def test_feature_removal_sets_the_baseline_and_the_scenarios_of_one_model(people):
    model = LogisticRegression()
    pipeline = registered(model, people)
    service = with_pair(FairnessAPI(pipeline=pipeline, original_scale=True))
    service.feature_select(performance_metric="AUC", fairness_metric="AIR", **PERFORMANCE)
    refit(model, people)

    table = service.feature_select(performance_metric="AUC", fairness_metric="AIR", **PERFORMANCE)["value"]
    baseline = table[table["Removed Feature"] == "baseline"]
    assert baseline["Fairness"].iloc[0] == pytest.approx(numpy_air(model, pipeline))
    rows = pipeline.dataset.data.iloc[pipeline.dataset.test_index]
    auc = roc_auc_score(rows["y"], model.predict_proba(rows[FEATURES])[:, 1])
    assert baseline["AUC"].iloc[0] == pytest.approx(auc)


def test_columns_of_every_kind_and_groups_read_from_the_predictions_follow_a_refit(people):
    rng = np.random.default_rng(8)
    rows = len(people)
    # A data column named "Prediction" gives way to the model's: groups over it are groups of predictions.
    data = people.drop(columns="y_other").assign(
        group=pd.Categorical(rng.choice(["a", "b", "c"], rows)),
        count=pd.array(np.where(np.arange(rows) % 7 == 3, None, np.arange(rows) % 5), dtype="Int64"),
        region=pd.array(rng.choice(["north", "south"], rows), dtype="string"),
        Prediction=0.0,
    )
    model = LogisticRegression().fit(people[FEATURES], people["y"])
    pipeline = register_pipeline(model, data, "y", FEATURES, random_state=3)

    def figures(service):
        return service.get_df(), service._pair_metrics("SMD", 1, 0.5)

    def grouped(service):
        service.add_reference(column="Prediction", reference=(0.5, 1.0))
        service.add_protected(column="Prediction", protected=(0.0, 0.5))
        service.add_reference(column="group", reference="a")
        service.add_protected(column="group", protected="b")
        return service

    service = grouped(FairnessAPI(pipeline=pipeline, original_scale=True))
    before = figures(service)
    refit(model, people)

    after, expected = figures(service), figures(grouped(FairnessAPI(pipeline=fresh(pipeline), original_scale=True)))
    pd.testing.assert_frame_equal(after[0], expected[0])
    assert list(after[0].dtypes) == list(before[0].dtypes)
    assert after[1] == expected[1]
    assert after[1][0] != before[1][0]


def test_the_kept_threshold_grid_is_dropped_and_the_settings_stay(people, frontend):
    model = LogisticRegression()
    pipeline = registered(model, people)
    service = with_bins(with_pair(FairnessAPI(pipeline=pipeline, original_scale=True)))
    service.fav_threshold, service.fav_class = "0.4", 0
    service.cal_cut_off(performance_metric="ACC", fairness_metric="AIR", favorable_class=1,
                        favorable_threshold_bins=10)
    assert service.grid_step is not None
    groups, bins = service.get_group_df().copy(), service.get_binning_table().copy()
    refit(model, people)

    assert service.choose_cut_off(0.5) is None
    assert frontend.cell.stdout().endswith("No threshold grid for this model yet: compute one with cal_cut_off first.\n")
    assert service.grid_step is None
    pd.testing.assert_frame_equal(service.get_group_df(), groups)
    pd.testing.assert_frame_equal(service.get_binning_table(), bins)
    assert (service.fav_threshold, service.fav_class) == ("0.4", 0)


def test_the_comparison_follows_a_refit_of_one_of_its_models(people):
    refitted, other = LogisticRegression(), LogisticRegression(C=0.01)
    first, second = registered(refitted, people), registered(other, people)
    comparison = with_pair(FairnessCompareAPI(pipelines={"a": first, "b": second}, output_permission=False))
    calls = [
        lambda api: (api.performance(metric="AIR", metric_threshold=0.8, **PERFORMANCE), api.performance_result)[1],
        lambda api: (api.marginal(segmented_feature="income", metric_threshold=0.8, bins=3, metric="AIR",
                                  **PERFORMANCE), api.marginal_result)[1],
        lambda api: api.get_df(),
    ]
    before = [call(comparison) for call in calls]
    refit(refitted, people)

    expected = with_pair(FairnessCompareAPI(pipelines={"a": fresh(first), "b": second}, output_permission=False))
    for call, old in zip(calls, before):
        after = call(comparison)
        pd.testing.assert_frame_equal(after, call(expected))
        assert not after.equals(old)


# ---------------------------------------------------------------------------
# What counts as a refit

def refit_the_scaler(pipe, people):
    pipe[0].fit(people.loc[people["income"] > 50, FEATURES])


def replace_the_scaler(pipe, people):
    pipe.set_params(standardscaler=MinMaxScaler().fit(people[FEATURES]))


def replace_and_refit(pipe, people):
    pipe.set_params(standardscaler=MinMaxScaler()).fit(people[FEATURES], people["y_other"])


def evaluated_probabilities(model, pipeline):
    rows = pipeline.dataset.data.iloc[pipeline.dataset.test_index]
    return pd.Series(model.predict_proba(rows[FEATURES])[:, 1], name="Prediction")


@pytest.mark.parametrize("change", [refit_the_scaler, replace_the_scaler, replace_and_refit])
def test_a_pipeline_whose_one_step_changes_is_predicted_again(people, change):
    pipe = make_pipeline(StandardScaler(), LogisticRegression())
    pipeline = registered(pipe, people)
    service = with_pair(FairnessAPI(pipeline=pipeline, original_scale=True))
    before = service._pair_metrics("SMD", 1, 0.5)
    change(pipe, people)

    after = service._pair_metrics("SMD", 1, 0.5)
    assert after == with_pair(FairnessAPI(pipeline=fresh(pipeline), original_scale=True))._pair_metrics("SMD", 1, 0.5)
    assert after != before
    pd.testing.assert_series_equal(service.get_df()["Prediction"], evaluated_probabilities(pipe, pipeline))


def test_an_attribute_replaced_by_an_object_at_the_same_address_is_a_refit(people):
    model = LogisticRegression()
    pipeline = registered(model, people)
    service = with_pair(FairnessAPI(pipeline=pipeline, original_scale=True))
    before = service._pair_metrics("SMD", 1, 0.5)
    # The old coefficients freed, new ones made until one lands where they were.
    address, values = id(model.coef_), model.coef_ * 0.5
    model.coef_ = None
    spare = []
    while True:
        coef = values.copy()
        if id(coef) == address or len(spare) == 1000:
            break
        spare.append(coef)
    if id(coef) != address:
        pytest.skip("the allocator placed no new array where the old one was")
    model.coef_ = coef

    assert service._pair_metrics("SMD", 1, 0.5) != before
    pd.testing.assert_series_equal(service.get_df()["Prediction"], evaluated_probabilities(model, pipeline))


class ScaledScore(ClassifierMixin, BaseEstimator):
    """A classifier whose fitted state is plain Python values, none of which takes a weak reference."""

    def fit(self, X, y):
        self.classes_ = [0, 1]
        self.scale_ = float(np.mean(y)) + 0.5
        self.edges_ = (float(X["income"].min()), float(X["income"].max()))
        return self

    def predict_proba(self, X):
        low, high = self.edges_
        p = np.clip((np.asarray(X["income"], dtype=float) - low) / (high - low) * self.scale_, 0, 1)
        return np.column_stack([1 - p, p])


def test_a_refit_of_a_model_whose_fitted_values_take_no_weak_reference(people):
    model = ScaledScore()
    pipeline = registered(model, people)
    service = with_pair(FairnessAPI(pipeline=pipeline, original_scale=True))
    before = service._pair_metrics("AIR", 1, 0.4)
    model.fit(people[FEATURES].iloc[:50], people["y_other"].iloc[:50])

    after = service._pair_metrics("AIR", 1, 0.4)
    assert after == with_pair(FairnessAPI(pipeline=fresh(pipeline), original_scale=True))._pair_metrics("AIR", 1, 0.4)
    assert after != before
    assert after[0] == pytest.approx(numpy_air(model, pipeline, 0.4))


def test_the_check_keeps_no_old_array_alive(people):
    model = LogisticRegression()
    pipeline = registered(model, people)
    service = FairnessAPI(pipeline=pipeline, original_scale=True)
    old = weakref.ref(model.coef_)
    refit(model, people)
    gc.collect()
    assert old() is None
    assert service.get_df() is not None


# ---------------------------------------------------------------------------
# Models that keep their fitted state under private names

def lightgbm_classifier():
    import lightgbm  # in the tests' extra

    return lightgbm.LGBMClassifier(n_estimators=20, min_child_samples=5, n_jobs=1, verbose=-1)


# XGBoost and CatBoost are too large for the tests' extra: their stand-ins in
# score_models.py keep their state as they do, and the real ones are tried
# where they are installed.
PRIVATE_STATE_MODELS = {
    "LightGBM": lightgbm_classifier,
    "XGBoost": lambda: pytest.importorskip("xgboost").XGBClassifier(n_estimators=20, n_jobs=1),
    "CatBoost": lambda: pytest.importorskip("catboost").CatBoostClassifier(iterations=20, thread_count=1, verbose=0,
                                                                           allow_writing_files=False),
    "XGBoost's layout": PrivateBoosterClassifier,
    "CatBoost's layout": CompiledObjectClassifier,
    "HistGradientBoosting": lambda: HistGradientBoostingClassifier(max_iter=20),
}


@pytest.fixture
def one_openmp_thread():
    """The models fit a few hundred rows on one thread (scikit-learn's through
    OpenMP, the boosting libraries by their own parameter): waiting threads
    would only slow them on a busy machine."""
    with threadpool_limits(limits=1, user_api="openmp"):
        yield


@pytest.mark.parametrize("make", PRIVATE_STATE_MODELS.values(), ids=PRIVATE_STATE_MODELS)
def test_a_model_with_private_state_is_predicted_again_after_a_refit_and_never_after_a_predict(people, make,
                                                                                             one_openmp_thread):
    model = make()
    pipeline = registered(model, people)
    service = with_pair(FairnessAPI(pipeline=pipeline, original_scale=True))
    before = service.get_df()["Prediction"]
    service.cal_cut_off(performance_metric="ACC", fairness_metric="AIR", favorable_class=1,
                        favorable_threshold_bins=10)
    # The user's own predicts are no refit: the open service keeps its grid.
    model.predict(people[FEATURES])
    model.predict_proba(people[FEATURES])
    assert service.choose_cut_off(0.5) is not None
    assert service.grid_step is not None

    refit(model, people)
    reference = with_pair(FairnessAPI(pipeline=fresh(pipeline), original_scale=True))
    for current in [with_pair(FairnessAPI(pipeline=pipeline, original_scale=True)), service]:
        pd.testing.assert_frame_equal(current.get_df(), reference.get_df())
        assert current._pair_metrics("AIR", 1, 0.5) == reference._pair_metrics("AIR", 1, 0.5)
    pd.testing.assert_series_equal(service.get_df()["Prediction"], evaluated_probabilities(model, pipeline))
    assert not service.get_df()["Prediction"].equals(before)
    assert service.grid_step is None


class NotingClassifier(CountingScoreClassifier):
    """Notes the size of its last input under a private name: a new int at every predict."""

    def predict_proba(self, X):
        self._last_rows = len(X) + 10**6
        return super().predict_proba(X)


def test_state_a_model_sets_at_every_predict_is_no_refit_of_its_own(people):
    frame = people.assign(score=people["income"].rank(pct=True))
    model = NotingClassifier().fit(frame, frame["y"])
    pipeline = register_pipeline(model, frame.drop(columns="y_other"), "y", ["score"], random_state=3)
    evaluated = len(pipeline.dataset.test_index)
    service = with_pair(FairnessAPI(pipeline=pipeline, original_scale=True))
    service.set_feature_bin("score", "quantile", binning_num=3)
    service.cal_cut_off(performance_metric="ACC", fairness_metric="AIR", favorable_class=1,
                        favorable_threshold_bins=10)
    del model.predictions[:]  # the registration's one-row check and the first predict
    for member in ["get_df", "_pair_metrics", "performance", "feature_select", "feature_rebinning", "get_df"]:
        MEMBERS[member](service)
    FairnessAPI(pipeline=pipeline, original_scale=True).get_df()
    # The mitigations' own predicts, one scenario each, and nothing more; the grid stays.
    assert model.predictions == [evaluated, evaluated]
    assert service.choose_cut_off(0.5) is not None


def test_the_check_runs_no_code_of_the_model_s_own(people):
    # XGBoost's get_params draws from a RandomState it was given: the check
    # must not move the user's generator on.
    generator = np.random.RandomState(0)
    model = PrivateBoosterClassifier(random_state=generator)
    pipeline = registered(model, people)
    service = with_pair(FairnessAPI(pipeline=pipeline, original_scale=True))
    service._pair_metrics("AIR", 1, 0.5)
    refit(model, people)
    service._pair_metrics("AIR", 1, 0.5)
    assert generator.randint(1000) == np.random.RandomState(0).randint(1000)


class Touchy(str):
    """An attribute's name whose comparison is interrupted, as by Ctrl-C in the kernel, once armed."""

    armed = False

    def __eq__(self, other):
        if Touchy.armed:
            raise KeyboardInterrupt
        return str.__eq__(self, other)

    __hash__ = str.__hash__


def test_an_interrupt_while_the_state_is_compared_is_no_refit_but_the_interrupt(people):
    model = LogisticRegression()
    model.fit(people[FEATURES], people["y"])
    model.__dict__[Touchy("note_")] = 1
    service = with_pair(FairnessAPI(pipeline=registered(model, people), original_scale=True))
    # The same name in a new object: the check compares the two names.
    del model.__dict__["note_"]
    model.__dict__[Touchy("note_")] = 1
    Touchy.armed = True
    try:
        with pytest.raises(KeyboardInterrupt):
            service._pair_metrics("AIR", 1, 0.5)
    finally:
        Touchy.armed = False


# ---------------------------------------------------------------------------
# Predicting again only after a refit

def test_a_model_not_refitted_is_never_predicted_again_and_a_refit_once(people):
    model = CountingScoreClassifier()
    frame = people.assign(score=people["income"].rank(pct=True))
    model.fit(frame, frame["y"])
    pipeline = register_pipeline(model, frame.drop(columns="y_other"), "y", ["score"], random_state=3)
    evaluated = len(pipeline.dataset.test_index)
    service = with_pair(FairnessAPI(pipeline=pipeline, original_scale=True))
    del model.predictions[:]  # the registration's one-row check and the first predict
    for member in ["get_df", "_pair_metrics", "performance", "marginal", "cal_cut_off", "choose_cut_off"]:
        MEMBERS[member](service)
        MEMBERS[member](service)
    FairnessAPI(pipeline=pipeline, original_scale=True)
    assert model.predictions == []

    model.fit(frame, frame["y_other"])  # a new list of predictions
    service.get_df()
    MEMBERS["performance"](service)
    with_pair(FairnessAPI(pipeline=pipeline, original_scale=True))._pair_metrics("AIR", 1, 0.5)
    FairnessCompareAPI(pipelines={"a": pipeline, "b": pipeline}, output_permission=False).get_df()
    assert model.predictions == [evaluated]


# ---------------------------------------------------------------------------
# Refits the service cannot evaluate

def on_one_feature(model, people):
    model.fit(people[["age"]], people["y"])


def on_three_classes(model, people):
    model.fit(people[FEATURES], people["y"] + (people["age"] > 60))


def on_other_labels(model, people):
    model.fit(people[FEATURES], people["y"].map({0: "no", 1: "yes"}))


def into_a_regressor(pipe, people):
    pipe.set_params(logisticregression=LinearRegression()).fit(people[FEATURES], people["y"])


@pytest.mark.parametrize("change, message", [
    (on_one_feature, r"the model was refitted and cannot predict from the registered features \['age', 'income'\]"),
    (on_three_classes, "the model was refitted and cannot predict .*binary classifier"),
    (on_other_labels, r"refitted on other classes.*\['no', 'yes'\]"),
    (into_a_regressor, "refitted into a regressor"),
])
def test_a_refit_the_service_cannot_evaluate_is_a_clear_error(people, change, message):
    pipe = make_pipeline(StandardScaler(), LogisticRegression())
    pipeline = registered(pipe, people)
    service = with_pair(FairnessAPI(pipeline=pipeline, original_scale=True))
    expected = service._pair_metrics("AIR", 1, 0.5)
    change(pipe, people)

    for call in [lambda: service._pair_metrics("AIR", 1, 0.5), service.get_df,
                 lambda: MEMBERS["feature_select"](service), lambda: MEMBERS["cal_cut_off"](service)]:
        with pytest.raises(ValueError, match=message):
            call()
    if change is not into_a_regressor:
        with pytest.raises(ValueError, match=message):
            FairnessAPI(pipeline=pipeline, original_scale=True)

    # Fitted as registered again, the model is shown again.
    pipe.set_params(logisticregression=LogisticRegression()).fit(people[FEATURES], people["y"])
    assert service._pair_metrics("AIR", 1, 0.5) == pytest.approx(expected)
    assert with_pair(FairnessAPI(pipeline=pipeline, original_scale=True))._pair_metrics("AIR", 1, 0.5) == \
        pytest.approx(expected)
