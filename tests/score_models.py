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
