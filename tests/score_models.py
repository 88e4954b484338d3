"""Models whose output is a column of the data, so every figure is known in advance."""

import numpy as np
from sklearn.base import BaseEstimator, ClassifierMixin, RegressorMixin


class ScoreClassifier(ClassifierMixin, BaseEstimator):
    """Predicts the probability of class 1 straight from the column "score"."""

    def fit(self, X, y):
        self.classes_ = np.array([0, 1])
        return self

    def predict_proba(self, X):
        s = np.asarray(X["score"], dtype=float)
        return np.column_stack([1 - s, s])

    def predict(self, X):
        return (self.predict_proba(X)[:, 1] >= 0.5).astype(int)


class ScoreRegressor(RegressorMixin, BaseEstimator):
    """Predicts the value of the column "score"."""

    def fit(self, X, y):
        self.n_features_in_ = X.shape[1]
        return self

    def predict(self, X):
        return np.asarray(X["score"], dtype=float)


class CountingScoreClassifier(ScoreClassifier):
    """A ScoreClassifier that records the number of rows of every prediction it makes."""

    def fit(self, X, y):
        self.predictions = []
        return super().fit(X, y)

    def predict_proba(self, X):
        self.predictions.append(len(X))
        return super().predict_proba(X)


class RecordingScoreClassifier(ScoreClassifier):
    """A ScoreClassifier that keeps a copy of the column "score" of every frame it predicts on."""

    def fit(self, X, y):
        self.inputs = []
        return super().fit(X, y)

    def predict_proba(self, X):
        self.inputs.append(np.array(X["score"], dtype=float))
        return super().predict_proba(X)


class CountingScoreRegressor(ScoreRegressor):
    """A ScoreRegressor that records the number of rows of every prediction it makes."""

    def fit(self, X, y):
        self.predictions = []
        return super().fit(X, y)

    def predict(self, X):
        self.predictions.append(len(X))
        return super().predict(X)


# Values a constant regressor predicts: repeated over many rows, their sums are
# not exact, so a mean taken as sum / count differs from the value itself.
CONSTANT_PREDICTIONS = [0.1, 1234.567, 12345.67, 730000.0]


# ---------------------------------------------------------------------------
# Models that keep their fitted state under private names, laid out as the
# boosting libraries lay out theirs. Both fit a linear score of the features
# (the features' covariances with the target), so a refit on other targets
# gives other predictions.

def _linear_score(X, y):
    X = np.asarray(X, dtype=float)
    centred = X - X.mean(axis=0)
    return centred.T @ (np.asarray(y, dtype=float) - np.mean(y)) / len(X) / (centred.std(axis=0) ** 2 + 1e-12)


def _probabilities(X, weights, bias):
    p = 1 / (1 + np.exp(-(np.asarray(X, dtype=float) @ weights + bias)))
    return np.column_stack([1 - p, p])


class TrainedBooster:
    """A library's trained model: a new one at every fit."""

    def __init__(self, weights, bias):
        self.weights, self.bias = weights, bias


class PrivateBoosterClassifier(ClassifierMixin, BaseEstimator):
    """As XGBoost's classifier: every constructor parameter is a public
    attribute, the trained model is a new object under the private name
    `_Booster` at every fit, the class count a public `n_classes_` (the same
    small int after a refit) and the classes a property; `get_params` gives a
    RandomState as a number drawn from it."""

    def __init__(self, scale=1.0, random_state=None):
        self.scale = scale
        self.random_state = random_state

    def get_params(self, deep=True):
        params = super().get_params(deep)
        if isinstance(params["random_state"], np.random.RandomState):
            params["random_state"] = params["random_state"].randint(np.iinfo(np.int32).max)
        return params

    def fit(self, X, y):
        weights = _linear_score(X, y) * self.scale
        self._Booster = TrainedBooster(weights, -float(np.asarray(X, dtype=float).mean(axis=0) @ weights))
        self.n_classes_ = 2
        return self

    @property
    def classes_(self):
        return np.arange(self.n_classes_)

    def __sklearn_is_fitted__(self):
        return hasattr(self, "_Booster")

    def predict_proba(self, X):
        return _probabilities(X, self._Booster.weights, self._Booster.bias)

    def predict(self, X):
        return self.predict_proba(X).argmax(axis=1)


class CompiledModel:
    """A model held by a compiled object: made with its estimator, trained in
    place at every fit, taking no weak reference; its getters return a new
    Python object at every call."""

    __slots__ = ("weights", "bias", "rate", "trees")

    def __init__(self):
        self.weights, self.bias, self.rate, self.trees = None, 0.0, 0.03, 0

    def class_labels(self):
        return np.array([0, 1])

    def train(self, X, y, iterations):
        self.weights = _linear_score(X, y)
        self.bias = -float(np.asarray(X, dtype=float).mean(axis=0) @ self.weights)
        self.trees = iterations

    def learning_rate(self):
        return self.rate + 0.0


class CompiledObjectClassifier(ClassifierMixin, BaseEstimator):
    """As CatBoost's classifier: the parameters the caller set live in the
    dict `_init_params`, which `get_params` reads; the model is a compiled
    object `_object`, made with the estimator and trained in place by every
    fit, which then reads its figures out of it into private attributes
    (`_learning_rate` a new float at every fit, `_tree_count` and
    `_random_seed` small ints, `_is_fitted_`); the classes are a property
    read from the object."""

    def __init__(self, iterations=None):
        self._init_params = {} if iterations is None else {"iterations": iterations}
        self._object = CompiledModel()

    def get_params(self, deep=True):
        return dict(self._init_params)

    def set_params(self, **params):
        self._init_params.update(params)
        return self

    def fit(self, X, y):
        self._object.train(X, y, self._init_params.get("iterations", 1000))
        self._is_fitted_ = True
        self._random_seed = 0
        self._learning_rate = self._object.learning_rate()
        self._tree_count = self._object.trees
        return self

    def __sklearn_is_fitted__(self):
        return getattr(self, "_random_seed", None) is not None

    @property
    def classes_(self):
        return self._object.class_labels() if self.__sklearn_is_fitted__() else None

    def predict_proba(self, X):
        return _probabilities(X, self._object.weights, self._object.bias)

    def predict(self, X):
        return self.predict_proba(X).argmax(axis=1)
