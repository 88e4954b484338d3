"""Real data sets with fitted scikit-learn models, registered as a user would:
scikit-learn's bundled breast-cancer data (a classifier) and diabetes data (a
regressor), and the demo notebook's credit data (both kinds).

    data = breast_cancer(scoring={"ACC": "balanced_accuracy"})
    api = FairnessAPI(pipeline=data.pipeline, original_scale=True)

`data.evaluated` holds the rows the service evaluates, `data.y` their outcome
(1 for the positive class) and `data.predictions(frame)` the model's output on
a frame of those rows, so that a test can recompute every figure itself (the
frames that feature removal and rebinning make are written out in oracle.py).
"""

from __future__ import annotations

import importlib.util
from dataclasses import dataclass
from functools import lru_cache
from pathlib import Path

import numpy as np
import pandas as pd
from sklearn.compose import ColumnTransformer
from sklearn.datasets import load_breast_cancer, load_diabetes
from sklearn.linear_model import LogisticRegression, Ridge
from sklearn.pipeline import make_pipeline
from sklearn.preprocessing import OneHotEncoder, StandardScaler
from sklearn.tree import DecisionTreeClassifier, DecisionTreeRegressor

from vexo.pipeline import register_pipeline

DEMO = Path(__file__).resolve().parent.parent / "demo"


@dataclass
class RealData:
    pipeline: object
    model: object
    features: list
    target: str
    classifier: bool

    @property
    def evaluated(self) -> pd.DataFrame:
        dataset = self.pipeline.dataset
        return dataset.data.iloc[dataset.test_index].reset_index(drop=True)

    @property
    def y(self) -> np.ndarray:
        target = self.evaluated[self.target].to_numpy()
        return (target == self.model.classes_[1]).astype(int) if self.classifier else target.astype(float)

    def predictions(self, frame: pd.DataFrame | None = None) -> np.ndarray:
        """P(positive class) for a classifier, the predicted value for a regressor."""
        frame = self.evaluated if frame is None else frame
        if self.classifier:
            return self.model.predict_proba(frame[self.features])[:, 1]
        return self.model.predict(frame[self.features]).astype(float)


def _register(data, model, target, features, scoring, categorical, classifier) -> RealData:
    pipeline = register_pipeline(model, data, target, features, categorical=categorical, scoring=scoring,
                                 test_size=0.4, random_state=1)
    return RealData(pipeline, model, features, target, classifier)


@lru_cache(maxsize=None)
def _breast_cancer_fit():
    frame = load_breast_cancer(as_frame=True).frame
    rng = np.random.default_rng(7)
    # Group columns: the tumour's size, and a clinic that some rows do not name.
    frame["size"] = np.where(frame["mean area"] > 600, "large", "small")
    clinic = np.array(["north", "south", "east", None], dtype=object)[rng.integers(0, 4, len(frame))]
    frame["clinic"] = clinic
    features = ["mean radius", "mean texture", "mean smoothness", "worst concavity"]
    model = make_pipeline(StandardScaler(), LogisticRegression(C=0.05)).fit(frame[features], frame["target"])
    return frame, model, features


def breast_cancer(scoring=None) -> RealData:
    frame, model, features = _breast_cancer_fit()
    return _register(frame, model, "target", features, scoring, ["size", "clinic"], True)


@lru_cache(maxsize=None)
def _diabetes_fit():
    frame = load_diabetes(as_frame=True, scaled=False).frame
    features = ["age", "bmi", "bp", "s5"]
    model = Ridge().fit(frame[features], frame["target"])
    return frame, model, features


def diabetes(scoring=None) -> RealData:
    frame, model, features = _diabetes_fit()
    return _register(frame, model, "target", features, scoring, ["sex"], False)


def demo_credit_data(**options) -> pd.DataFrame:
    """The demo's synthetic credit data set (`demo/credit_data.py`), as the demo notebook makes it."""
    found = importlib.util.spec_from_file_location("credit_data", DEMO / "credit_data.py")
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module.make_credit_data(**options)


@lru_cache(maxsize=None)
def _credit_fit(classifier: bool, tree: bool):
    frame = demo_credit_data(n_rows=1500)
    categorical = ["employment", "home_ownership"]
    numerical = ["income", "credit_history_years", "debt_to_income", "delinquencies"]
    columns = ColumnTransformer([("categories", OneHotEncoder(handle_unknown="ignore"), categorical),
                                 ("numbers", StandardScaler(), numerical)])
    features = numerical + categorical
    target = "approved" if classifier else "credit_limit"
    if tree:
        estimator = (DecisionTreeClassifier if classifier else DecisionTreeRegressor)(max_depth=4, random_state=0)
    else:
        estimator = LogisticRegression(max_iter=1000) if classifier else Ridge()
    frame = frame.drop(columns=["credit_limit" if classifier else "approved"])
    model = make_pipeline(columns, estimator).fit(frame[features], frame[target])
    return frame, model, features, target


def credit(classifier: bool = True, scoring=None, tree: bool = False) -> RealData:
    """A logistic regression (or ridge regression) on the demo's credit data;
    with `tree`, a shallow decision tree, whose few distinct predictions tie."""
    frame, model, features, target = _credit_fit(classifier, tree)
    return _register(frame, model, target, features, scoring, None, classifier)
