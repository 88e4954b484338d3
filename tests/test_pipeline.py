"""Registering a fitted model with its data, as a user does before building a panel."""

import json
import math
from pathlib import Path

import numpy as np
import pandas as pd
import pytest
from sklearn.compose import ColumnTransformer
from sklearn.exceptions import NotFittedError
from sklearn.linear_model import LinearRegression, LogisticRegression
from sklearn.metrics import get_scorer
from sklearn.pipeline import Pipeline
from sklearn.preprocessing import OneHotEncoder

from vexo.pipeline import PipelineDataset, RegisteredPipeline, register_pipeline

FEATURES = ["age", "income", "gender", "region_code"]


@pytest.fixture(scope="module")
def data():
    rng = np.random.default_rng(7)
    n = 200
    frame = pd.DataFrame(
        {
            "age": rng.integers(18, 80, n),
            "gender": rng.choice(["F", "M", "<script>x</script>"], n),
            "income": rng.normal(50, 15, n),
            "member": rng.random(n) < 0.4,
            "region_code": rng.integers(1, 4, n),
            "w_ref": rng.random(n),
            "w_prot": rng.random(n),
        },
        index=np.arange(1000, 1000 + n),  # labels that are not positions
    )
    frame["approved"] = ((frame["income"] + rng.normal(0, 10, n)) > 50).astype(int)
    frame["limit"] = 100 * frame["income"] + rng.normal(0, 200, n)
    return frame


def one_hot(columns):
    return ColumnTransformer(
        [("categories", OneHotEncoder(handle_unknown="ignore"), columns)], remainder="passthrough"
    )


@pytest.fixture(scope="module")
def classifier(data):
    model = Pipeline([("prep", one_hot(["gender"])), ("model", LogisticRegression(max_iter=1000))])
    return model.fit(data[FEATURES], data["approved"])


@pytest.fixture(scope="module")
def regressor(data):
    model = Pipeline([("prep", one_hot(["gender"])), ("model", LinearRegression())])
    return model.fit(data[FEATURES], data["limit"])


def register(estimator, data, target="approved", **options):
    options.setdefault("features", FEATURES)
    return register_pipeline(estimator, data, target, **options)


# --- what the panels and the service read --------------------------------------


def test_registered_pipeline_holds_the_members_the_dashboards_read(classifier, data):
    registered = register(classifier, data, categorical=["region_code"])

    assert isinstance(registered, RegisteredPipeline)
    assert isinstance(registered.dataset, PipelineDataset)
    assert registered.estimator is classifier
    dataset = registered.dataset
    assert dataset.columns == list(data.columns)
    assert dataset.feature_names == FEATURES
    assert dataset.feature_types == ["numerical", "numerical", "categorical", "categorical"]
    assert registered.get_feature_names() == FEATURES
    assert registered.get_feature_types() == dataset.feature_types
    assert dataset.target == "approved"
    assert list(dataset.meta_info) == list(data.columns)
    assert {column: info["type"] for column, info in dataset.meta_info.items()} == {
        "age": "numerical",
        "gender": "categorical",  # text
        "income": "numerical",
        "member": "categorical",  # booleans are two categories
        "region_code": "categorical",  # numbers named in `categorical`
        "w_ref": "numerical",
        "w_prot": "numerical",
        "approved": "numerical",
        "limit": "numerical",
    }


def test_data_set_keeps_the_data_with_positions_as_labels(classifier, data):
    dataset = register(classifier, data).dataset

    assert list(dataset.data.index) == list(range(len(data)))
    pd.testing.assert_frame_equal(dataset.data, data.reset_index(drop=True))


def test_later_edits_of_the_callers_objects_do_not_change_the_registration(classifier, data):
    frame, features = data.copy(), list(FEATURES)
    registered = register(classifier, frame, features=features)

    frame.loc[frame.index[0], "income"] = -1.0
    features.append("member")
    registered.get_feature_names().append("w_ref")

    assert registered.dataset.data["income"].iloc[0] == data["income"].iloc[0]
    assert registered.get_feature_names() == FEATURES


@pytest.mark.parametrize(
    "model, names",
    [("classifier", ["Accuracy", "AUC", "F1"]), ("regressor", ["MSE", "MAE", "R2"])],
)
def test_default_scoring_names_scorers_that_work_on_the_model(request, data, model, names):
    estimator = request.getfixturevalue(model)
    target = "approved" if model == "classifier" else "limit"
    dataset = register(estimator, data, target).dataset

    assert list(dataset.scoring) == names
    test = dataset.data.iloc[dataset.test_index]
    for scorer in dataset.scoring.values():
        assert math.isfinite(get_scorer(scorer)(estimator, test[FEATURES], test[target]))


def test_given_scoring_is_kept(classifier, data):
    dataset = register(classifier, data, scoring={"Balanced accuracy": "balanced_accuracy"}).dataset
    assert dataset.scoring == {"Balanced accuracy": "balanced_accuracy"}


def test_declared_feature_types_win_and_meta_info_follows(classifier, data):
    dataset = register(
        classifier, data, feature_types=["categorical", "numerical", "categorical", "numerical"]
    ).dataset

    assert dataset.feature_types == ["categorical", "numerical", "categorical", "numerical"]
    assert dataset.meta_info["age"] == {"type": "categorical"}
    assert dataset.meta_info["region_code"] == {"type": "numerical"}


# --- the split -------------------------------------------------------------------


def test_random_split_covers_every_row_once_and_is_reproducible(classifier, data):
    dataset = register(classifier, data).dataset
    train, test = dataset.train_index, dataset.test_index

    assert train.dtype == np.int64 and test.dtype == np.int64
    assert sorted(np.concatenate([train, test]).tolist()) == list(range(len(data)))
    assert len(test) == math.ceil(0.3 * len(data))
    again = register(classifier, data).dataset
    assert np.array_equal(again.test_index, test)
    other = register(classifier, data, random_state=1, test_size=0.5).dataset
    assert len(other.test_index) == len(data) // 2
    assert not np.array_equal(np.sort(other.test_index)[:60], np.sort(test)[:60])


@pytest.mark.parametrize("test_size, random_state", [
    (0.3, lambda: 0), (0.5, lambda: 1), (7, lambda: 2), (None, lambda: 3), (0.25, lambda: np.random.RandomState(4)),
])
def test_random_split_is_the_one_train_test_split_makes(classifier, data, test_size, random_state):
    from sklearn.model_selection import train_test_split

    train, test = train_test_split(np.arange(len(data)), test_size=test_size, random_state=random_state())
    dataset = register(classifier, data, test_size=test_size, random_state=random_state()).dataset
    assert np.array_equal(dataset.train_index, np.sort(train))
    assert np.array_equal(dataset.test_index, np.sort(test))


@pytest.mark.parametrize(
    "given, expected_train, expected_test",
    [
        ({"test_index": [5, 1, 3]}, "rest", [5, 1, 3]),
        ({"train_index": np.arange(10, 200)}, list(range(10, 200)), list(range(10))),
        ({"train_index": [0, 1, 2], "test_index": [3, 4]}, [0, 1, 2], [3, 4]),
    ],
)
def test_callers_split_is_taken_and_the_missing_side_is_the_rest(classifier, data, given, expected_train,
                                                               expected_test):
    dataset = register(classifier, data, **given).dataset

    assert dataset.test_index.tolist() == expected_test
    if expected_train == "rest":
        expected_train = [i for i in range(len(data)) if i not in expected_test]
    assert dataset.train_index.tolist() == expected_train


def test_split_positions_cannot_be_changed_afterwards(classifier, data):
    positions = np.array([4, 2])
    dataset = register(classifier, data, test_index=positions).dataset
    positions[0] = 0

    assert dataset.test_index.tolist() == [4, 2]
    with pytest.raises(ValueError):
        dataset.test_index[0] = 9


# --- refusals ----------------------------------------------------------------------


def unfitted_pipeline():
    return Pipeline([("prep", one_hot(["gender"])), ("model", LogisticRegression())])


@pytest.mark.parametrize(
    "arguments, error, message",
    [
        ({"target": "outcome"}, ValueError, "target 'outcome' is not a column"),
        ({"features": ["age", "salary"]}, ValueError, r"features not in data: \['salary'\]"),
        ({"features": ["age", "approved"]}, ValueError, "cannot also be a feature"),
        ({"features": ["age", "age"]}, ValueError, "more than once"),
        ({"features": []}, ValueError, "features is empty"),
        ({"features": "age"}, TypeError, "not a single string"),
        ({"categorical": ["zip"]}, ValueError, "categorical names columns not in data"),
        ({"feature_types": ["numerical"]}, ValueError, "1 entries for 4 features"),
        ({"feature_types": ["numerical", "numerical", "text", "numerical"]}, ValueError, "'gender' has 'text'"),
        ({"feature_types": ["numerical", "numerical", "numerical", "numerical"]}, ValueError, "not numbers"),
        ({"scoring": {"AUC": "area_under"}}, ValueError, "area_under"),
        ({"scoring": ["roc_auc"]}, TypeError, "scoring must map"),
        ({"scoring": {}}, ValueError, "scoring is empty"),
        ({"test_index": [0, 200]}, ValueError, r"outside 0\.\.199"),
        ({"test_index": [-1]}, ValueError, "outside"),
        ({"test_index": [3, 3]}, ValueError, "more than once"),
        ({"test_index": []}, ValueError, "test_index is empty"),
        ({"test_index": [1.0, 2.0]}, TypeError, "integer row positions"),
        ({"train_index": [1, 2], "test_index": [2, 3]}, ValueError, "share rows"),
        ({"test_index": np.arange(200)}, ValueError, "no rows to train"),
        ({"test_size": 1.5}, ValueError, "test_size"),
    ],
)
def test_registration_refuses_what_does_not_fit_together(classifier, data, arguments, error, message):
    arguments = {"target": "approved", **arguments}
    with pytest.raises(error, match=message):
        register(classifier, data, **arguments)


# Scorers that scikit-learn knows but the fairness service cannot show, and
# scorers of the other kind of model: refused at once, with the list of those
# that work for this model, instead of a failure on the first tab that shows them.
@pytest.mark.parametrize("model, target, scorer, message", [
    ("classifier", "approved", "top_k_accuracy", "does not compute the scorer 'top_k_accuracy'"),
    ("classifier", "approved", "neg_mean_squared_error", "'neg_mean_squared_error' scores a regressor, and this "
                                                         "model is a classifier"),
    ("regressor", "limit", "neg_mean_poisson_deviance", "does not compute the scorer 'neg_mean_poisson_deviance'"),
    ("regressor", "limit", "accuracy", "'accuracy' scores a classifier, and this model is a regressor"),
    ("regressor", "limit", "roc_auc", "'roc_auc' scores a classifier"),
])
def test_registration_refuses_a_scorer_the_service_cannot_compute_naming_those_it_can(
        request, data, model, target, scorer, message):
    fine = "accuracy" if model == "classifier" else "r2"
    with pytest.raises(ValueError, match=message) as refusal:
        register(request.getfixturevalue(model), data, target=target, scoring={"Fine": fine, "Score": scorer})
    works = ("accuracy, balanced_accuracy, f1" if model == "classifier"
             else "r2, explained_variance, neg_mean_squared_error")
    assert "scoring 'Score'" in str(refusal.value) and f"computes {works}" in str(refusal.value)
    assert get_scorer(scorer)  # one scikit-learn itself knows


def test_boolean_mask_is_refused_as_split(classifier, data):
    with pytest.raises(TypeError, match="booleans"):
        register(classifier, data, test_index=np.arange(len(data)) < 50)


@pytest.mark.parametrize(
    "make_estimator, error, message",
    [
        (unfitted_pipeline, NotFittedError, "not fitted"),
        (lambda: "a model", TypeError, "not an estimator"),
    ],
)
def test_registration_needs_a_fitted_estimator(data, make_estimator, error, message):
    with pytest.raises(error, match=message):
        register(make_estimator(), data)


def test_unfitted_model_is_a_value_error(data):
    with pytest.raises(ValueError):
        register(unfitted_pipeline(), data)


def test_model_fitted_on_other_columns_is_refused(data):
    model = LogisticRegression().fit(data[["age", "income"]], data["approved"])
    with pytest.raises(ValueError, match="cannot predict from the features"):
        register(model, data, features=["age", "w_ref"])


class InterruptedClassifier(LogisticRegression):
    """A model whose predict is interrupted, as by Ctrl-C in the kernel."""

    def predict_proba(self, X):
        raise KeyboardInterrupt


class InterruptedRegressor(LinearRegression):
    def predict(self, X):
        raise KeyboardInterrupt


@pytest.mark.parametrize("model, target", [(InterruptedClassifier, "approved"), (InterruptedRegressor, "limit")])
def test_an_interrupt_during_the_check_predict_stays_an_interrupt(data, model, target):
    fitted = model().fit(data[["age", "income"]], data[target])
    with pytest.raises(KeyboardInterrupt):
        register(fitted, data, target=target, features=["age", "income"])


def test_classifier_with_more_than_two_classes_is_refused(data):
    three = LogisticRegression(max_iter=1000).fit(data[["age", "income"]], data["region_code"])
    with pytest.raises(ValueError, match="binary classifiers; this one has 3 classes"):
        register(three, data, target="region_code", features=["age", "income"])


@pytest.mark.parametrize(
    "frame, error, message",
    [
        (lambda d: d.to_numpy(), TypeError, "data must be a pandas DataFrame"),
        (lambda d: d.iloc[:0], ValueError, "data has no rows"),
        (lambda d: d.rename(columns={"w_ref": "w_prot"}), ValueError, "duplicate column names: \\['w_prot'\\]"),
    ],
)
def test_registration_needs_a_data_frame_with_rows_and_distinct_columns(classifier, data, frame, error, message):
    with pytest.raises(error, match=message):
        register(classifier, frame(data))


# --- the demo notebook ---------------------------------------------------------------

DEMO = Path(__file__).resolve().parent.parent / "demo"


def test_demo_notebook_runs_and_registers_its_models(frontend, monkeypatch):
    notebook = json.loads((DEMO / "fairness_demo.ipynb").read_text())
    monkeypatch.syspath_prepend(str(DEMO))
    monkeypatch.chdir(DEMO)
    namespace = {}
    for cell in notebook["cells"]:
        if cell["cell_type"] == "code":
            exec("".join(cell["source"]), namespace)

    registered = namespace["registered"]
    kinds = {name: type(pipeline.estimator[-1]).__name__ for name, pipeline in registered.items()}
    assert any("Classifier" in kind or "Logistic" in kind for kind in kinds.values())
    assert any("Regressor" in kind for kind in kinds.values())
    for pipeline in registered.values():
        dataset = pipeline.dataset
        types = {column: info["type"] for column, info in dataset.meta_info.items()}
        assert (types["gender"], types["race"], types["age"]) == ("categorical", "categorical", "numerical")
        weights = dataset.data[["prob_white", "prob_black"]]
        assert (weights >= 0).all().all() and (weights <= 1).all().all()

    card = namespace["panel"].fairness_panel()
    assert "card-with-tab" in card._dom_classes
    assert list(card.children[0].children[0].options) == ["Select Model", *registered]
    comparison = namespace["comparison"]
    assert list(comparison.registered_pipeline) == namespace["approval_models"]
    assert list(comparison.compare_panel().children[0].children[0].options) == ["Select Model",
                                                                                 *namespace["approval_models"]]


def test_demo_data_is_the_same_at_every_run(monkeypatch):
    monkeypatch.syspath_prepend(str(DEMO))
    from credit_data import make_credit_data

    pd.testing.assert_frame_equal(make_credit_data(), make_credit_data())


def test_a_target_with_missing_values_is_refused(classifier, data):
    gappy = data.assign(approved=data["approved"].astype(float))
    gappy.iloc[[3, 8], gappy.columns.get_loc("approved")] = np.nan
    with pytest.raises(ValueError, match="'approved' has 2 missing value"):
        register(classifier, gappy)


# --- a classifier's target must hold its classes -----------------------------------


@pytest.mark.parametrize(
    "target, message",
    [
        (lambda d: d["approved"].map({0: "no", 1: "yes"}).where(d.index != d.index[0], "no"),
         r"\['no', 'yes'\]; its classes are \[0, 1\]"),
        (lambda d: d["approved"].where(d.index >= d.index[3], 2),
         r"\[2\]; its classes are \[0, 1\]"),
        (lambda d: d["approved"].astype(str), r"\[('0', '1'|'1', '0')\]"),
        (lambda d: pd.Series(np.arange(len(d)) + 5.5, index=d.index),
         r"\[5\.5, 6\.5, 7\.5, 8\.5, 9\.5, 10\.5, 11\.5, 12\.5, 13\.5, 14\.5, \.\.\. 190 more\]"),
    ],
    ids=["words for 0/1", "a third class", "digits as text", "a continuous target"],
)
def test_a_classifier_target_with_labels_outside_its_classes_is_refused(classifier, data, target, message):
    frame = data.assign(approved=target(data))
    with pytest.raises(ValueError, match=r"target 'approved' holds labels the classifier does not know: " + message):
        register(classifier, frame)


@pytest.mark.parametrize(
    "target",
    [
        lambda d: d["approved"].astype(float),
        lambda d: d["approved"].astype(bool),
        lambda d: d["approved"].astype("Int64"),
        lambda d: d["approved"].astype("category"),
        lambda d: pd.Series(1, index=d.index),  # one class only
    ],
    ids=["floats", "booleans", "nullable integers", "categories", "one class"],
)
def test_a_target_equal_to_the_classes_in_another_dtype_is_accepted(classifier, data, target):
    assert register(classifier, data.assign(approved=target(data))).dataset.target == "approved"


def test_a_classifier_fitted_on_words_takes_a_target_of_those_words(data):
    words = data["approved"].map({0: "no", 1: "yes"})
    model = LogisticRegression(max_iter=1000).fit(data[["age", "income"]], words)
    pipeline = register(model, data.assign(approved=words), features=["age", "income"])
    assert pipeline.dataset.target == "approved"
    with pytest.raises(ValueError, match=r"does not know: \[(0, 1|1, 0)\]; its classes are \['no', 'yes'\]"):
        register(model, data, features=["age", "income"])
