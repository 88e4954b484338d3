"""The rows a registration and its services keep are theirs alone: no write
through a frame the package hands out (`get_df()`, `dataset.data`, the frame a
model predicts on), nor to the caller's frame after registration, reaches
them, whether made through pandas or by a NumPy or scikit-learn holder that
makes its array writable again; and a model that writes into its input works."""

import warnings

import numpy as np
import pandas as pd
import pytest
from sklearn.impute import SimpleImputer
from sklearn.linear_model import LogisticRegression
from sklearn.pipeline import make_pipeline
from sklearn.preprocessing import FunctionTransformer, StandardScaler, normalize

from score_models import ScoreClassifier
from vexo.pipeline import register_pipeline
from vexo.workflow.fairness_api import FairnessAPI

PANDAS_2 = pd.__version__.startswith("2.")
try:
    import pyarrow  # noqa: F401
    ARROW = True
except ImportError:
    ARROW = False
N = 60


def the_columns():
    """One column of each kind pandas keeps, a probability column "score" and the target "y"."""
    rng = np.random.default_rng(5)
    i = np.arange(N)
    frame = pd.DataFrame({
        "float": np.where(i % 9 == 4, np.nan, rng.normal(50, 10, N)),
        "int": rng.integers(0, 5, N),
        "bool": rng.random(N) > 0.5,
        "text": pd.Series(rng.choice(["a", "b", "c"], N), dtype=object),
        "category": pd.Categorical(rng.choice(["x", "y", "z"], N)),
        "Int64": pd.array(np.where(i % 7 == 3, None, i % 5), dtype="Int64"),
        "Float64": pd.array(np.where(i % 8 == 5, None, rng.normal(0, 1, N)), dtype="Float64"),
        "date": pd.date_range("2024-01-01", periods=N, freq="D", tz="Europe/Paris"),
    })
    if not PANDAS_2:
        frame["str"] = pd.array(rng.choice(["p", "q", "r"], N), dtype="str")
    if ARROW:
        frame["arrow"] = pd.array(rng.choice(["u", "v", None], N), dtype="string[pyarrow]")
    # Drawn after the others, so that the columns above hold what they held before these were added.
    frame["string"] = pd.array(np.where(i % 6 == 1, None, rng.choice(["s", "t", "u"], N)), dtype="string")
    frame["boolean"] = pd.array(np.where(i % 5 == 2, None, rng.random(N) > 0.5), dtype="boolean")
    if ARROW:
        frame["arrow number"] = pd.array(np.where(i % 4 == 3, None, rng.integers(0, 9, N)), dtype="int64[pyarrow]")
    frame["score"] = rng.random(N)
    frame["y"] = (frame["score"] > 0.4).astype(int)
    return frame


KINDS = [c for c in the_columns().columns if c not in ("score", "y")]
# The model reads "score" alone; every other column is a feature too, so that each kind is in the frames
# handed to the model and is removed in turn.
FEATURES = ["score"] + KINDS
TEST_ROWS = {"a run of rows": np.arange(10, N), "rows at random": np.flatnonzero(np.arange(N) % 4 != 1)}


def other_value(frame, column):
    """A value of the column that differs from its first row's (the first, if there is none)."""
    values = frame[column]
    first = values.iloc[0]
    return next((v for v in values.dropna() if pd.isna(first) or v != first), first)


def through_numpy(array, value):
    """What a NumPy holder does: make the array writable again, then write."""
    array.setflags(write=True)
    array[(0,) * array.ndim] = value


WRITERS = {
    "cell by .loc": lambda f, c: f.loc.__setitem__((f.index[0], c), other_value(f, c)),
    "column by .iloc": lambda f, c: f.iloc.__setitem__((slice(None), f.columns.get_loc(c)), f[c].iloc[::-1].to_numpy()),
    "replace in place": lambda f, c: f.replace({c: {f[c].iloc[0]: other_value(f, c)}}, inplace=True),
    "the column's array": lambda f, c: f[c].array.__setitem__(0, other_value(f, c)),
    "StandardScaler(copy=False)": lambda f, c: StandardScaler(copy=False).fit_transform(f[[c]]),
    "SimpleImputer(copy=False)": lambda f, c: SimpleImputer(
        missing_values=f[c].iloc[0], strategy="constant", fill_value=other_value(f, c), copy=False).fit_transform(f[[c]]),
    "normalize(copy=False)": lambda f, c: normalize(f[[c]], copy=False),
    "np.asarray(frame) made writable": lambda f, c: through_numpy(np.asarray(f[[c]]), other_value(f, c)),
    "to_numpy() made writable": lambda f, c: through_numpy(f[c].to_numpy(), other_value(f, c)),
}


def attempt(write, frame, column):
    """A write, whatever pandas, NumPy or scikit-learn say of it: a refusal is as good as a write that stays
    in the frame written to."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        try:
            WRITERS[write](frame, column)
        except (ValueError, TypeError):
            pass
        except AttributeError:
            # scikit-learn 1.3's SimpleImputer cannot read a `string` column at all, on any frame.
            if not write.startswith("SimpleImputer"):
                raise


class WritingScoreClassifier(ScoreClassifier):
    """A ScoreClassifier that first makes a write into the frame it is handed."""

    def __init__(self, write=None, column=None):
        self.write = write
        self.column = column

    def predict_proba(self, X):
        if len(X) > 1:  # the registration's check of one row holds no other value to write
            attempt(self.write, X, self.column)
        return super().predict_proba(X)


def register(model, frame, test_index, features=FEATURES):
    return register_pipeline(model, frame, "y", features, test_index=test_index)


def figures(service):
    """What a user reads off a service: its rows, the metrics of a pair of categories and one of ranges, and
    the two mitigations' tables."""
    service.remove_pair()
    for column, reference, protected in [("text", "a", "b"), ("float", (50, 100), (0, 50))]:
        service.add_reference(column=column, reference=reference)
        service.add_protected(column=column, protected=protected)
    removal = service.feature_select(performance_metric="Accuracy", fairness_metric="AIR", favorable_class=1,
                                     favorable_threshold=0.5)
    service.binning_dict, service.binning_list, service.binning_result = {}, [], []
    service.set_feature_bin(binning_feature="float", binning_method="quantile", binning_range=(0, 1), binning_num=3)
    service.add_new_config()
    service.set_feature_bin(binning_feature="float", binning_method="customize", binning_range=(40, 60),
                            binning_num=1)
    rebinning = service.feature_rebinning(performance_metric="Accuracy", fairness_metric="AIR", favorable_class=1,
                                          favorable_threshold=0.5)
    return (service.get_df(), [service._pair_metrics(metric, 1, 0.5) for metric in ("AIR", "SMD")],
            removal["value"], rebinning["value"])


def assert_same_figures(actual, expected):
    rows, metrics, removal, rebinning = actual
    pd.testing.assert_frame_equal(rows, expected[0])
    assert metrics == expected[1]
    pd.testing.assert_frame_equal(removal, expected[2])
    pd.testing.assert_frame_equal(rebinning, expected[3])


@pytest.fixture(scope="module")
def expected():
    """The figures of a model that writes nothing, for each split."""
    return {split: figures(FairnessAPI(pipeline=register(ScoreClassifier().fit(None, None), the_columns(), rows),
                                       original_scale=True))
            for split, rows in TEST_ROWS.items()}


# ---------------------------------------------------------------------------
# The cases


def ages_and_incomes():
    """A caller's frame, a copy of it as registered, its registration and a service over it."""
    data = pd.DataFrame({"age": np.arange(18.0, 78.0), "income": np.linspace(10, 90, 60), "y": [0, 1] * 30})
    original = data.copy()
    registered = register_pipeline(LogisticRegression().fit(data[["age"]], data.y), data, target="y", features=["age"],
                                   train_index=np.arange(10))
    return data, original, registered, FairnessAPI(pipeline=registered, original_scale=True)


def test_a_scaler_without_copy_on_get_df_changes_neither_the_registration_the_callers_frame_nor_the_service():
    data, original, registered, api = ages_and_incomes()
    api.add_reference(column="age", reference=(18, 50))
    api.add_protected(column="age", protected=(50, 80))
    api.marginal(segmented_feature="income", favorable_class=1, favorable_threshold=0.5, metric_threshold=0.8, bins=3,
                 metric="AIR")
    segments, rows = api.marginal_result.copy(), api.get_df().copy()

    StandardScaler(copy=False).fit_transform(api.get_df()[["income"]])

    pd.testing.assert_frame_equal(registered.dataset.data, original)
    pd.testing.assert_frame_equal(data, original)
    pd.testing.assert_frame_equal(api.get_df(), rows)
    api.marginal(segmented_feature="income", favorable_class=1, favorable_threshold=0.5, metric_threshold=0.8, bins=3,
                 metric="AIR")
    pd.testing.assert_frame_equal(api.marginal_result, segments)
    assert list(segments["Segment"])[0].startswith("[23.56 – ")  # income in its own units


def test_a_scaler_without_copy_on_the_callers_frame_after_registration_reaches_neither_registration_nor_service():
    data, original, registered, api = ages_and_incomes()
    rows = api.get_df().copy()

    StandardScaler(copy=False).fit_transform(data[["income", "age"]])
    through_numpy(data["income"].to_numpy(), -1.0)

    pd.testing.assert_frame_equal(registered.dataset.data, original)
    pd.testing.assert_frame_equal(api.get_df(), rows)
    pd.testing.assert_frame_equal(FairnessAPI(pipeline=registered, original_scale=True).get_df(), rows)


def fill_in_place(X):
    X.fillna(0.0, inplace=True)
    return X


def fill_by_loc(X):
    X.loc[X["float"].isna(), "float"] = 0.0
    return X


def fill_on_a_copy(X):
    return X.fillna(0.0)


@pytest.mark.parametrize("fill", [fill_in_place, fill_by_loc], ids=["fillna in place", ".loc"])
@pytest.mark.parametrize("split", list(TEST_ROWS))
def test_a_model_that_fills_gaps_in_its_input_gives_the_figures_of_one_that_does_not(fill, split):
    frame = the_columns()
    original = frame.copy()
    features = ["float", "int"]

    def model(step):
        return make_pipeline(FunctionTransformer(step), LogisticRegression()).fit(frame[features].fillna(0.0),
                                                                                 frame["y"])

    writing = FairnessAPI(pipeline=register(model(fill), frame, TEST_ROWS[split], features), original_scale=True)
    plain = FairnessAPI(pipeline=register(model(fill_on_a_copy), frame, TEST_ROWS[split], features),
                        original_scale=True)
    assert_same_figures(figures(writing), figures(plain))
    assert writing.get_df()["float"].isna().any()
    pd.testing.assert_frame_equal(frame, original)


class FillsGapsThroughNumPy(ScoreClassifier):
    """A classifier that fills the gaps of its input through the NumPy array the frame gives."""

    def predict_proba(self, X):
        values = X.values
        gaps = np.isnan(values)
        if gaps.any():
            values[gaps] = 0.0
        return super().predict_proba(X)


def numpy_filler(frame):
    # Two float columns: one block, of which pandas hands NumPy a view.
    return register(FillsGapsThroughNumPy().fit(None, None), frame, TEST_ROWS["a run of rows"], ["score", "float"])


@pytest.mark.skipif(not PANDAS_2, reason="pandas 3 hands NumPy read-only views of a frame")
def test_a_model_that_fills_gaps_through_numpy_leaves_the_rows_as_they_are():
    frame = the_columns()
    original = frame.copy()
    service = FairnessAPI(pipeline=numpy_filler(frame), original_scale=True)
    pd.testing.assert_frame_equal(service.get_df().drop(columns="Prediction"), original.iloc[10:].reset_index(drop=True))
    pd.testing.assert_frame_equal(frame, original)


@pytest.mark.skipif(PANDAS_2, reason="pandas 2 hands NumPy a frame's own memory, which the model may write")
def test_a_model_that_cannot_write_into_its_input_is_named_with_the_way_out():
    with pytest.raises(ValueError, match=r"^the model FillsGapsThroughNumPy writes into a read-only array .*"
                                         r"copy its input first \(X = X\.copy\(\)\)$"):
        FairnessAPI(pipeline=numpy_filler(the_columns()), original_scale=True)


# ---------------------------------------------------------------------------
# Every writer, every frame handed out, every kind of column


def handed_out(target, registered, service):
    return {"get_df()": service.get_df, "dataset.data": lambda: registered.dataset.data}[target]()


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("write", list(WRITERS))
@pytest.mark.parametrize("target", ["get_df()", "dataset.data", "the caller's frame", "the model's input"])
def test_no_write_reaches_the_registration_a_service_or_the_callers_frame(expected, target, write, kind):
    split = "rows at random" if kind in ("text", "category", "date", "string") else "a run of rows"
    frame = the_columns()
    original = frame.copy()
    if target == "the model's input":
        registered = register(WritingScoreClassifier(write, kind).fit(None, None), frame, TEST_ROWS[split])
        service = FairnessAPI(pipeline=registered, original_scale=True)
        assert_same_figures(figures(service), expected[split])
    else:
        registered = register(ScoreClassifier().fit(None, None), frame, TEST_ROWS[split])
        service = FairnessAPI(pipeline=registered, original_scale=True)
        before = service.get_df().copy()
        written = frame if target == "the caller's frame" else handed_out(target, registered, service)
        attempt(write, written, kind)
        pd.testing.assert_frame_equal(service.get_df(), before)
        assert_same_figures(figures(service), expected[split])
        assert_same_figures(figures(FairnessAPI(pipeline=registered, original_scale=True)), expected[split])
    pd.testing.assert_frame_equal(registered.dataset.data, original)
    if target != "the caller's frame":
        pd.testing.assert_frame_equal(frame, original)


def takes_writes_on_pandas_2(kind):
    """Whether pandas 2 writes into this kind of column of a frame handed out (as the README says): the frame
    holds a copy of its own of dates, of kinds that this pandas cannot work with over read-only memory, and
    Arrow arrays, whose writes replace the memory of the array written to."""
    version = tuple(int(part) for part in pd.__version__.split(".")[:2])
    return (kind in ("date", "arrow", "arrow number") or (kind == "string" and version < (2, 3))
            or (kind == "text" and version < (2, 2)) or (kind in ("float", "Float64") and version < (2, 2))
            or (kind in ("Int64", "Float64", "boolean") and version < (2, 1)))


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("target", ["get_df()", "dataset.data"])
def test_a_write_into_a_frame_handed_out_is_refused_or_changes_that_frame_alone(target, kind):
    registered = register(ScoreClassifier().fit(None, None), the_columns(), TEST_ROWS["rows at random"])
    service = FairnessAPI(pipeline=registered, original_scale=True)
    rows, data = service.get_df().copy(), registered.dataset.data.copy()
    frame = handed_out(target, registered, service)
    value = other_value(frame, kind)

    if PANDAS_2 and not takes_writes_on_pandas_2(kind):
        with pytest.raises(ValueError, match="read-only"):
            frame.loc[frame.index[0], kind] = value
    else:
        frame.loc[frame.index[0], kind] = value
        assert frame[kind].iloc[0] == value
    pd.testing.assert_frame_equal(service.get_df(), rows)
    pd.testing.assert_frame_equal(registered.dataset.data, data)


def reachable_arrays(frame, held_only=False):
    """Every NumPy array a holder can reach from a frame: its columns as NumPy and pandas hand them out, the
    arrays inside their extension arrays, pandas' blocks, and the bases of each; or only the arrays the frame
    holds (its blocks and what is inside them)."""
    found = []

    def add(value):
        while isinstance(value, np.ndarray):
            found.append(value)
            value = value.base

    def add_inside(values):
        add(values)
        for name in ("_ndarray", "_data", "_mask", "_codes", "codes"):
            add(getattr(values, name, None))

    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        for block in frame._mgr.blocks:
            add_inside(block.values)
        if held_only:
            return found
        for column in frame.columns:
            series = frame[column]
            for values in (series.to_numpy(), series.values, np.asarray(series), series.array):
                add_inside(values)
        add(np.asarray(frame))
        add(frame.select_dtypes("number").to_numpy())
    return found


class RecordsItsInput(ScoreClassifier):
    """A ScoreClassifier that keeps the frames of the evaluated rows it is handed."""

    def predict_proba(self, X):
        if len(X) > 1:  # not the registration's check of one row
            self.inputs.append(X)
        return super().predict_proba(X)


@pytest.mark.parametrize("split", list(TEST_ROWS))
def test_no_array_a_holder_reaches_can_be_made_writable_over_the_kept_rows(split):
    model = RecordsItsInput().fit(None, None)
    model.inputs = []
    registered = register(model, the_columns(), TEST_ROWS[split])
    service = FairnessAPI(pipeline=registered, original_scale=True)
    service.add_reference(column="text", reference="a")
    service.add_protected(column="text", protected="b")
    service.feature_select(performance_metric="Accuracy", fairness_metric="AIR", favorable_class=1,
                           favorable_threshold=0.5)
    kept = reachable_arrays(registered.dataset.data, held_only=True) + reachable_arrays(service.get_df(), held_only=True)
    kept += [value for value in registered._evaluated.values() if isinstance(value, np.ndarray)]
    for frame in [registered.dataset.data, service.get_df()] + model.inputs:
        for array in reachable_arrays(frame):
            try:
                array.setflags(write=True)
            except ValueError:
                continue
            # Made writable: then it is memory of its own, not the kept rows'.
            assert not any(np.may_share_memory(array, other) for other in kept if other.size)


class KeepsItsInputAsHanded(ScoreClassifier):
    """A ScoreClassifier that keeps each frame it is handed beside a copy of it as it was handed."""

    def predict_proba(self, X):
        if len(X) > 1:
            self.inputs.append((X, X.copy(deep=True)))
        return super().predict_proba(X)


@pytest.mark.parametrize("keep", ["the frames", "nothing"])
@pytest.mark.parametrize("split", list(TEST_ROWS))
def test_every_predict_of_a_mitigation_gets_the_rows_it_stands_for(split, keep):
    # The scenarios of one mitigation reuse memory for their frames: a frame the model still holds must keep
    # its values, and one it let go of must not leak into the next scenario's figures.
    model = KeepsItsInputAsHanded().fit(None, None)
    model.inputs = []
    features = ["score", "float", "int", "text", "category"]
    frame = the_columns()
    service = FairnessAPI(pipeline=register(model, frame, TEST_ROWS[split], features), original_scale=True)
    service.add_reference(column="text", reference="a")
    service.add_protected(column="text", protected="b")
    for run in range(2):
        if keep == "nothing":
            model.inputs.clear()
        removal = service.feature_select(performance_metric="Accuracy", fairness_metric="AIR", favorable_class=1,
                                         favorable_threshold=0.5)
        service.binning_dict, service.binning_list, service.binning_result = {}, [], []
        for feature, method, bounds, bins in [("float", "quantile", None, 3), ("score", "customize", (0.2, 0.6), None),
                                              ("float", "customize", (40, 60), None)]:
            service.set_feature_bin(binning_feature=feature, binning_method=method, binning_range=bounds,
                                    binning_num=bins)
            service.add_new_config()
        rebinning = service.feature_rebinning(performance_metric="Accuracy", fairness_metric="AIR",
                                              favorable_class=1, favorable_threshold=0.5)
        for kept, as_handed in model.inputs:
            pd.testing.assert_frame_equal(kept, as_handed)
        # The scenarios that change "score" (which the model reads) score what their own frames hold.
        rows = frame.iloc[TEST_ROWS[split]].reset_index(drop=True)
        for table, scenario, handed in [(removal, 1, model.inputs[-len(features) - 3]),
                                        (rebinning, 2, model.inputs[-2])]:
            score = handed[1]["score"].to_numpy()
            accuracy = np.mean((score >= 0.5).astype(int) == rows["y"].to_numpy())
            assert table["value"]["Accuracy"].iloc[scenario] == pytest.approx(accuracy)

# ---------------------------------------------------------------------------
# Layout


@pytest.mark.parametrize("split", list(TEST_ROWS))
def test_the_kept_rows_and_the_models_input_hold_the_columns_of_one_dtype_in_one_block(split):
    model = RecordsItsInput().fit(None, None)
    model.inputs = []
    features = ["score", "float", "int", "bool", "text", "category"]
    registered = register(model, the_columns(), TEST_ROWS[split], features)
    service = FairnessAPI(pipeline=registered, original_scale=True)
    service.add_reference(column="text", reference="a")
    service.add_protected(column="text", protected="b")
    service.feature_select(performance_metric="Accuracy", fairness_metric="AIR", favorable_class=1,
                           favorable_threshold=0.5)

    def numpy_blocks(frame):
        return sorted(str(b.values.dtype) for b in frame._mgr.blocks if isinstance(b.values, np.ndarray))

    assert numpy_blocks(registered.dataset.data) == ["bool", "float64", "int64", "object"]
    assert numpy_blocks(model.inputs[0]) == ["bool", "float64", "int64", "object"]
    # Removing "int" puts its mean, a float, beside the other floats.
    removed_int = model.inputs[1 + features.index("int")]
    assert numpy_blocks(removed_int) == ["bool", "float64", "object"]
    assert list(removed_int.columns) == features
    # The evaluated rows hold the data's blocks and "Prediction".
    assert numpy_blocks(service.get_df()) == ["bool", "float64", "float64", "int64", "object"]
