"""A recording double of the fairness analysis service, and sample data.

Tests put a configured double class where the panel module constructs its
service (the panel looks `FairnessAPI`, `FairnessAPI_ziriv` and
`FairnessCompareAPI` up on the module at each use):

    Service = ServiceDouble.configured(df=frame, estimator=classifier)
    monkeypatch.setattr(fairness_panel, "FairnessAPI", Service)
    ... choose a model ...
    api = Service.last()
    assert api.calls[0] == ("__init__", (), {"pipeline": pipe, "original_scale": True})
    assert api.writes == [("fav_threshold", "0.5"), ("fav_class", 1)]

Every member call, every read of a data attribute and every attribute write is
recorded in order (`events`); `calls`, `reads` and `writes` are the three
kinds apart.  The group pairs are the double's own list (`pairs`), shown by
`get_group_df()`.  Analysis members record their keyword arguments and display
a `DisplayMarker` named after the member into the current output area, so a
test sees where the service would have drawn.  The mitigation members return
results of the real shapes (column labels, keys, the binning state they keep)
with made-up figures.  `fail(name, error)` makes a member, a read or a write
raise.
"""

from __future__ import annotations

from collections import namedtuple
from typing import Any

import numpy as np
import pandas as pd
from IPython.display import display

from harness import DisplayMarker, css_classes

Call = namedtuple("Call", "name args kwargs")
Read = namedtuple("Read", "name")
Write = namedtuple("Write", "name value")

GROUP_COLUMNS = ["Attribute", "Type", "Reference", "Protected"]


# ---------------------------------------------------------------------------
# Sample data


def sample_frame(rows: int = 40, seed: int = 0, regression: bool = False) -> pd.DataFrame:
    """A small data set with categorical and numerical attributes, two weight
    columns, a target and the model's "Prediction"."""
    rng = np.random.default_rng(seed)
    age = rng.integers(18, 81, rows).astype(float)
    income = np.round(rng.uniform(20000, 90000, rows), 2)
    frame = pd.DataFrame({
        "gender": np.array(["F", "M"], dtype=object)[rng.integers(0, 2, rows)],
        "race": np.array(["a", "b", "c"], dtype=object)[rng.integers(0, 3, rows)],
        "age": age,
        "income": income,
        "w_ref": np.round(rng.uniform(0, 1, rows), 3),
        "w_pro": np.round(rng.uniform(0, 1, rows), 3),
    })
    if regression:
        frame["target"] = np.round(0.002 * income + 0.5 * age + rng.normal(0, 5, rows), 3)
    else:
        frame["target"] = ((income / 90000 + rng.uniform(0, 0.6, rows)) > 0.8).astype(int)
    return frame


def sample_meta_info(frame: pd.DataFrame) -> dict:
    """Column descriptions: numeric columns are numerical, the rest (text) categorical."""
    return {name: {"type": _column_type(frame[name])} for name in frame.columns}


def _column_type(column: pd.Series) -> str:
    # pandas 3 keeps text in its own string dtype, not object: ask for numbers instead.
    numeric = pd.api.types.is_numeric_dtype(column) and not pd.api.types.is_bool_dtype(column)
    return "numerical" if numeric else "categorical"


FEATURES = ["age", "income"]


def fitted_model(frame: pd.DataFrame, regression: bool = False):
    """A tiny fitted scikit-learn model reading the numerical columns `FEATURES`."""
    from sklearn.linear_model import LinearRegression, LogisticRegression
    from sklearn.pipeline import make_pipeline
    from sklearn.preprocessing import StandardScaler

    if regression:
        return LinearRegression().fit(frame[FEATURES], frame["target"])
    return make_pipeline(StandardScaler(), LogisticRegression()).fit(frame[FEATURES], frame["target"])


def with_prediction(frame: pd.DataFrame, model, regression: bool = False) -> pd.DataFrame:
    """`frame` with the model's "Prediction": P(class 1), or the predicted value."""
    out = frame.copy()
    if regression:
        out["Prediction"] = model.predict(frame[FEATURES])
    else:
        out["Prediction"] = model.predict_proba(frame[FEATURES])[:, 1]
    return out


_defaults_cache: dict = {}


def _default_data(regression: bool):
    if regression not in _defaults_cache:
        frame = sample_frame(regression=regression)
        model = fitted_model(frame, regression=regression)
        _defaults_cache[regression] = (with_prediction(frame, model, regression), model)
    frame, model = _defaults_cache[regression]
    return frame.copy(), model


# ---------------------------------------------------------------------------
# The double


class _Fairness:
    """The service's `fairness` member: holds `reference_dict`."""

    def __init__(self, service: "ServiceDouble"):
        self._service = service

    @property
    def reference_dict(self) -> dict:
        return self._service._reference_dict()

    @reference_dict.setter
    def reference_dict(self, labels: dict) -> None:
        # For tests: from now on the service reports these labels, whatever its pairs.
        object.__setattr__(self._service, "fixed_reference_dict", labels)


class ServiceDouble:
    """Recording double of `FairnessAPI`, `FairnessAPI_ziriv` and `FairnessCompareAPI`.

    Make a class with `ServiceDouble.configured(...)`; its instances are kept
    in `instances` in order of construction.
    """

    kind = "FairnessAPI"
    settings: dict = {}
    instances: list = []

    # Data attributes whose reads are recorded, with their defaults.
    DATA = ("estimator", "target_name", "meta_info", "uninstalled", "metrics_list", "is_regressor",
            "fav_threshold", "fav_class", "grid_step", "binning_result", "binning_list", "binning_dict")

    @classmethod
    def configured(cls, kind: str = "FairnessAPI", **settings) -> type:
        """A double class with its own settings and list of instances.

        Settings (all optional):
          df                the frame `get_df()` returns (default: sample data with "Prediction")
          regression        use the regression sample data and model (default False)
          estimator, target_name, meta_info, uninstalled, metrics_list, is_regressor,
          fav_threshold, fav_class, grid_step, binning_result, binning_list, binning_dict
                            (grid_step: None until `cal_cut_off`, then the grid's spacing,
                            unless given here)
          pairs             initial group pairs: rows of the group table (dicts of "Attribute",
                            "Type", "Reference", "Protected", and "label", the reference label)
          reference_dict    a fixed `fairness.reference_dict` (default: from the pairs)
          results           member name -> value it returns
          fail              name -> exception raised at every use ("__init__" included)
        """
        unknown = set(settings) - set(cls.DATA) - {"df", "regression", "pairs", "reference_dict", "results", "fail"}
        if unknown:
            raise TypeError(f"unknown settings: {sorted(unknown)}")
        return type(kind, (cls,), {"kind": kind, "settings": settings, "instances": []})

    @classmethod
    def last(cls) -> "ServiceDouble":
        if not cls.instances:
            raise AssertionError(f"no {cls.kind} double was constructed")
        return cls.instances[-1]

    def __init__(self, **kwargs):
        s = self.settings
        regression = s.get("regression", False)
        frame, model = _default_data(regression)
        state = {
            "events": [],
            "failures": dict(s.get("fail", {})),
            "results": dict(s.get("results", {})),
            "df": s["df"] if "df" in s else frame,
            "pairs": [dict(p) for p in s.get("pairs", [])],
            "fixed_reference_dict": s.get("reference_dict"),
            "pending_reference": {},
            "init_kwargs": kwargs,
            "values": {},
            "grid": None,
        }
        for name, value in state.items():
            object.__setattr__(self, name, value)
        df = self.df
        defaults = {
            "estimator": model,
            "target_name": "target",
            "meta_info": sample_meta_info(df),
            "uninstalled": False,
            "metrics_list": ["AIR", "Odds Ratio", "RSMD"],
            "is_regressor": regression,
            "fav_threshold": "0.5",
            "fav_class": 1,
            "grid_step": None,
            "binning_result": [],
            "binning_list": [],
            "binning_dict": {},
        }
        for name in self.DATA:
            self.values[name] = s[name] if name in s else defaults[name]
        object.__setattr__(self, "fairness_", _Fairness(self))
        type(self).instances.append(self)
        self._record(Call("__init__", (), dict(kwargs)))

    # --- recording ---------------------------------------------------------
    def _record(self, event) -> None:
        self.events.append(event)
        error = self.failures.get(event[0])
        if error is not None:
            raise error

    def _call(self, name: str, *args, **kwargs) -> None:
        self._record(Call(name, args, kwargs))

    def __getattr__(self, name: str):
        values = object.__getattribute__(self, "values")
        if name == "fairness":
            self._record(Read(name))
            return object.__getattribute__(self, "fairness_")
        if name in values:
            self._record(Read(name))
            return values[name]
        raise AttributeError(f"'{self.kind}' double has no attribute '{name}'")

    def __setattr__(self, name: str, value) -> None:
        if name.startswith("_"):
            object.__setattr__(self, name, value)
            return
        self._record(Write(name, value))
        self.values[name] = value

    @property
    def calls(self) -> list[Call]:
        return [e for e in self.events if isinstance(e, Call)]

    @property
    def reads(self) -> list[str]:
        return [e.name for e in self.events if isinstance(e, Read)]

    @property
    def writes(self) -> list[Write]:
        return [e for e in self.events if isinstance(e, Write)]

    def calls_to(self, name: str) -> list[Call]:
        return [c for c in self.calls if c.name == name]

    def trace(self) -> list[str]:
        """The events as short labels: "get_df()", ".estimator", "fav_class=1"."""
        labels = []
        for e in self.events:
            if isinstance(e, Call):
                labels.append(f"{e.name}()")
            elif isinstance(e, Read):
                labels.append(f".{e.name}")
            else:
                labels.append(f"{e.name}={e.value!r}")
        return labels

    def fail(self, name: str, error: BaseException) -> None:
        """Make every later call of member `name`, read or write of attribute `name` raise."""
        self.failures[name] = error

    def forget(self) -> None:
        """Drop the events recorded so far (e.g. those of the tab build)."""
        self.events.clear()

    def __repr__(self) -> str:
        return f"<{self.kind} double #{type(self).instances.index(self) if self in type(self).instances else '?'}>"

    # --- data and group pairs ----------------------------------------------
    def get_df(self) -> pd.DataFrame:
        self._call("get_df")
        return self.df

    def get_group_df(self) -> pd.DataFrame:
        self._call("get_group_df")
        return pd.DataFrame([[p.get(c) for c in GROUP_COLUMNS] for p in self.pairs], columns=GROUP_COLUMNS,
                            dtype=object)

    def get_categories(self) -> list:
        self._call("get_categories")
        return self._categories()

    def get_reference(self) -> list:
        self._call("get_reference")
        return [p.get("label", p["Reference"]) for p in self.pairs]

    def add_reference(self, *args, **kwargs) -> None:
        self._call("add_reference", *args, **kwargs)
        column, reference = _two(args, kwargs, "column", "reference")
        self.pending_reference[column] = reference

    def add_protected(self, *args, **kwargs) -> None:
        self._call("add_protected", *args, **kwargs)
        column, protected = _two(args, kwargs, "column", "protected")
        if column not in self.pending_reference:
            raise ValueError(f"no reference group for {column!r}")
        reference = self.pending_reference.pop(column)
        numerical = _is_range(reference)
        shown = (lambda g: reference_label(column, g)) if numerical else category_text
        self.pairs.append({"Attribute": column, "Type": "numerical" if numerical else "categorical",
                           "Reference": shown(reference), "Protected": shown(protected),
                           "label": reference_label(column, reference),
                           "protected_label": reference_label(column, protected)})

    def add_weighted_pair(self, *args, **kwargs) -> None:
        self._call("add_weighted_pair", *args, **kwargs)
        reference, protected, name = args
        self.pairs.append({"Attribute": name, "Type": "weighted", "Reference": reference, "Protected": protected,
                           "label": reference})

    def remove_pair(self, *args, **kwargs) -> None:
        self._call("remove_pair", *args, **kwargs)
        index = kwargs.get("remove_id", args[0] if args else None)
        if index is None:
            return
        position = int(index)
        if not 0 <= position < len(self.pairs):
            raise IndexError(f"no group pair at row {position}: the group table has {len(self.pairs)} rows")
        del self.pairs[position]

    def _categories(self) -> list:
        seen = []
        for p in self.pairs:
            if p["Type"] != "weighted" and p["Attribute"] not in seen:
                seen.append(p["Attribute"])
        return seen

    def _reference_dict(self) -> dict:
        if self.fixed_reference_dict is not None:
            return self.fixed_reference_dict
        labels = {}
        for p in self.pairs:
            if p["Type"] != "weighted":
                labels.setdefault(p["Attribute"], p.get("label", p["Reference"]))
        return labels

    # --- analysis members: record, display a marker, return the configured result
    def _draw(self, name: str, args: tuple, kwargs: dict, default=None):
        self._call(name, *args, **kwargs)
        display(DisplayMarker(name, args, kwargs))
        if name in self.results:
            return self.results[name]
        return default() if callable(default) else default

    def performance(self, *args, **kwargs):
        return self._draw("performance", args, kwargs)

    def marginal(self, *args, **kwargs):
        return self._draw("marginal", args, kwargs)

    # --- mitigation members: the real results' shapes, made-up figures
    def _pair_labels(self) -> list:
        labels = [pair_label(p) for p in self.pairs]
        return [f"#{i + 1} {label}" if labels.count(label) > 1 else label for i, label in enumerate(labels)]

    def cal_cut_off(self, *args, **kwargs):
        def grid():
            a = _arguments(args, kwargs, CUT_OFF_ARGUMENTS)
            predictions = self.df["Prediction"].to_numpy(dtype=float)
            low, high = float(np.nanmin(predictions)), float(np.nanmax(predictions))
            bins = int(a["favorable_threshold_bins"])
            if bins < 1:  # as the service answers it: a message, no grid, the last one kept
                print(f"No threshold grid: the grid size must be at least 1, got {bins}.")
                return None
            thresholds = np.linspace(low, high, bins + 1) if high > low else np.array([low])
            columns = {"Threshold": thresholds, a["performance_metric"]: np.linspace(0.6, 0.8, len(thresholds))}
            metric = METRIC_NAMES.get(a["fairness_metric"], a["fairness_metric"])
            for label in self._pair_labels():
                columns[f"{metric}: {label}"] = np.linspace(1.0, 0.7, len(thresholds))
            if "grid_step" not in self.settings:
                self.values["grid_step"] = (high - low) / bins if high > low else 0.01
            object.__setattr__(self, "grid", (a["performance_metric"], metric))
            return pd.DataFrame(columns)
        return self._draw("cal_cut_off", args, kwargs, grid)

    def choose_cut_off(self, *args, **kwargs):
        def view():
            if self.grid is None:
                return None
            performance, metric = self.grid
            labels = self._pair_labels()
            return pd.DataFrame({"Group Pair": labels, metric: [0.9] * len(labels), "Result": ["pass"] * len(labels),
                                 performance: [0.75] * len(labels)})
        return self._draw("choose_cut_off", args, kwargs, view)

    def _scenario_result(self, a: dict, scenario: str, detail: str, scenarios: list) -> dict:
        """A result of `feature_select` / `feature_rebinning`: one row per scenario and pair."""
        metric = METRIC_NAMES.get(a["fairness_metric"], a["fairness_metric"])
        rows = [[name, text, label, metric, 0.9, "pass", 0.75] for name, text in scenarios
                for label in self._pair_labels()]
        value = pd.DataFrame(rows, columns=pd.Index([scenario, detail, "Group Pair", "Fairness Metric", "Fairness",
                                                     "Result", a["performance_metric"]], dtype=object))
        favorable_class = a["favorable_class"]
        return {"performance_metric": a["performance_metric"], "fairness_metric": a["fairness_metric"],
                "favorable_class": {"lower": 0, "higher": 1}.get(favorable_class, favorable_class),
                "favorable_threshold": float(a["favorable_threshold"]),
                "metric_threshold": DEFAULT_METRIC_THRESHOLDS.get(metric, 0.8), "value": value}

    def feature_select(self, *args, **kwargs):
        def result():
            a = _arguments(args, kwargs, EVALUATION_ARGUMENTS)
            scenarios = [("baseline", "nothing removed")] + [(f, "mean 0.5") for f in FEATURES if f in self.df]
            return self._scenario_result(a, "Removed Feature", "Replaced By", scenarios)
        return self._draw("feature_select", args, kwargs, result)

    def feature_select_plot(self, *args, **kwargs):
        return self._draw("feature_select_plot", args, kwargs)

    def _append(self, name: str, item) -> None:
        """As the service does: onto its own list, or a list in place of another sequence."""
        if isinstance(self.values[name], list):
            self.values[name].append(item)
        else:
            self.values[name] = list(self.values[name] or []) + [item]

    def _configs(self) -> list:
        configs = [c for c in self.values["binning_list"] if c]
        if self.values["binning_dict"]:
            configs.append(self.values["binning_dict"])
        return configs

    def feature_rebinning(self, *args, **kwargs):
        def result():
            a = _arguments(args, kwargs, EVALUATION_ARGUMENTS)
            configs = self._configs()
            scenarios = [("baseline", "as registered")] + [(f"Config {k + 1}", "binned") for k in range(len(configs))]
            evaluated = self._scenario_result(a, "Config", "Binning", scenarios)
            evaluated["configs"] = [dict(c) for c in configs]
            self._append("binning_result", evaluated)
            return evaluated
        return self._draw("feature_rebinning", args, kwargs, result)

    def get_feature_rebinning_config(self, *args, **kwargs):
        def latest():
            a = _arguments(args, kwargs, ("performance_metric", "fairness_metric"))
            for evaluated in reversed(self.values["binning_result"]):
                if (evaluated.get("performance_metric"), evaluated.get("fairness_metric")) == (
                        a["performance_metric"], a["fairness_metric"]):
                    return dict(evaluated)
            raise ValueError(f"no rebinning result for {a['performance_metric']} and {a['fairness_metric']}")
        return self._draw("get_feature_rebinning_config", args, kwargs, latest)

    def feature_rebinning_plot(self, *args, **kwargs):
        return self._draw("feature_rebinning_plot", args, kwargs)

    def get_binning_table(self, *args, **kwargs):
        self._call("get_binning_table", *args, **kwargs)
        if "get_binning_table" in self.results:
            return self.results["get_binning_table"]
        rows = []
        for k, config in enumerate(self._configs()):
            for feature, binning in config.items():
                setting = (f"{binning['bins']} quantile bins" if binning["method"] == "quantile"
                           else "[{:.3f}, {:.3f}] merged".format(*binning["range"]))
                rows.append([f"Config {k + 1}", feature, binning["method"], setting])
        return pd.DataFrame(rows, columns=["Config", "Feature", "Method", "Setting"], dtype=object)

    def get_binning_bound(self, *args, **kwargs):
        self._call("get_binning_bound", *args, **kwargs)
        if "get_binning_bound" in self.results:
            return self.results["get_binning_bound"]
        feature = kwargs.get("feature", args[0] if args else None)
        column = self.df[feature]
        return (float(column.min()), float(column.max()))

    def set_feature_bin(self, *args, **kwargs):
        self._call("set_feature_bin", *args, **kwargs)
        a = _arguments(args, kwargs, ("binning_feature", "binning_method", "binning_range", "binning_num"))
        if a["binning_method"] == "quantile":
            binning = {"method": "quantile", "bins": int(a["binning_num"])}
        elif a["binning_method"] == "customize":
            low, high = a["binning_range"]
            binning = {"method": "customize", "range": (float(low), float(high))}
        else:
            raise ValueError(f"binning_method must be 'quantile' or 'customize', got {a['binning_method']!r}")
        if not isinstance(self.values["binning_dict"], dict):  # "Clear All" may leave any empty container
            self.values["binning_dict"] = dict(self.values["binning_dict"] or {})
        self.values["binning_dict"][a["binning_feature"]] = binning
        return self.results.get("set_feature_bin")

    def add_new_config(self, *args, **kwargs):
        self._call("add_new_config", *args, **kwargs)
        if self.values["binning_dict"]:
            self._append("binning_list", self.values["binning_dict"])
            self.values["binning_dict"] = {}
        return self.results.get("add_new_config")


CUT_OFF_ARGUMENTS = ("performance_metric", "fairness_metric", "favorable_class", "favorable_threshold_bins")
EVALUATION_ARGUMENTS = ("performance_metric", "fairness_metric", "favorable_class", "favorable_threshold")
METRIC_NAMES = {"Precision": "Precision Ratio", "Recall": "Recall Ratio"}
DEFAULT_METRIC_THRESHOLDS = {"Odds Ratio": 0.68, "SMD": 30.0, "RSMD": 30.0}


def _arguments(args: tuple, kwargs: dict, names: tuple) -> dict:
    """The arguments of a call by name, positional ones included; None where not given."""
    return {**dict.fromkeys(names), **dict(zip(names, args)), **kwargs}


def _two(args: tuple, kwargs: dict, first: str, second: str):
    values = list(args) + [kwargs[k] for k in (first, second) if k in kwargs]
    if len(values) != 2:
        raise TypeError(f"expected {first} and {second}")
    return values[0], values[1]


def _is_range(value) -> bool:
    return isinstance(value, (tuple, list)) and len(value) == 2 and not isinstance(value, str)


def bound_text(bound) -> str:
    """A range bound as reference labels write it."""
    if bound > 100:
        return "{:.2e}".format(bound)
    if not np.isfinite(float(bound) * 100):  # a whole number, which NumPy's rounding (x 100) would overflow
        return repr(float(bound))
    return repr(float(np.round(float(bound), 2)))


def pair_label(pair: dict) -> str:
    """A pair as the mitigation results name it: "protected vs reference"."""
    if pair["Type"] == "weighted":
        return f"{pair['Attribute']}: {pair['Protected']} vs {pair['Reference']}"
    protected = pair.get("protected_label", reference_label(pair["Attribute"], pair["Protected"]))
    return f"{protected} vs {pair.get('label', pair['Reference'])}"


def category_text(category) -> str:
    """A category as labels and tables write it: "missing" for a missing value."""
    return "missing" if pd.api.types.is_scalar(category) and pd.isna(category) else str(category)


def reference_label(column: str, group) -> str:
    """The label of a group: "attribute:category" or "low<=attribute<high"."""
    if _is_range(group):
        low, high = group
        return f"{bound_text(low)}<={column}<{bound_text(high)}"
    return f"{column}:{category_text(group)}"


# ---------------------------------------------------------------------------
# A registered pipeline stand-in that records what is read from it


class RecordingPipeline:
    """The members of a registered pipeline that the panels read, with a log.

    `reads` lists "dataset", "get_feature_names()" and "get_feature_types()"
    in the order they happened.
    """

    def __init__(self, frame: pd.DataFrame | None = None, target: str = "target", *, scoring=None,
                 meta_info=None, feature_names=None, feature_types=None, estimator=None):
        frame = frame if frame is not None else _default_data(False)[0].drop(columns="Prediction")
        names = feature_names if feature_names is not None else [c for c in frame.columns if c != target]
        types = feature_types if feature_types is not None else [_column_type(frame[c]) for c in names]
        self.frame = frame
        self.target = target
        self.estimator = estimator
        self.reads: list[str] = []
        self._dataset = _Dataset(
            scoring=scoring if scoring is not None else {"Accuracy": "accuracy", "AUC": "roc_auc"},
            columns=list(frame.columns),
            meta_info=meta_info if meta_info is not None else sample_meta_info(frame),
            feature_names=list(names),
            feature_types=list(types),
        )

    @property
    def dataset(self) -> "_Dataset":
        self.reads.append("dataset")
        return self._dataset

    def get_feature_names(self) -> list:
        self.reads.append("get_feature_names()")
        return self._dataset.feature_names

    def get_feature_types(self) -> list:
        self.reads.append("get_feature_types()")
        return self._dataset.feature_types


class _Dataset:
    def __init__(self, **members: Any):
        self.__dict__.update(members)


# ---------------------------------------------------------------------------
# The real thing, for end-to-end tests


def card_on_the_real_service(frontend, rows: int = 200, pair: tuple | None = None, scoring: dict | None = None,
                             frame: pd.DataFrame | None = None, model=None, features=FEATURES):
    """A `FairnessPanel` card over a real fitted model registered with the real
    pipeline layer (with `scoring`, when given), with that model chosen:
    (panel, card). The model is a logistic regression on `sample_frame`, or
    `model` fitted on `frame[features]`. `pair`, as (column, reference,
    protected), is registered on the chosen model's service."""
    import ipywidgets as widgets
    from sklearn.linear_model import LogisticRegression

    import vexo.dashboard.fairness_panel as fairness_panel
    from vexo.pipeline import register_pipeline

    frame = sample_frame(rows=rows) if frame is None else frame
    model = (model or LogisticRegression(max_iter=1000)).fit(frame[features], frame["target"])
    pipeline = register_pipeline(model, frame, target="target", features=features, scoring=scoring)
    panel = fairness_panel.FairnessPanel(registered_pipeline={"credit": pipeline})
    card = panel.fairness_panel()
    frontend.set_value(frontend.find(card, widgets.Dropdown), "credit")
    if pair is not None:
        column, reference, protected = pair
        panel.fairness_api.add_reference(column=column, reference=reference)
        panel.fairness_api.add_protected(column=column, protected=protected)
    return panel, card


def choose_tab(frontend, card, name):
    """Chooses `name` on the tab bar of a card with a model chosen: the root box of the tab shown."""
    [tab_box] = frontend.area(card.children[2]).widgets()
    toggle, tab_area = tab_box.children
    frontend.set_value(toggle, name)
    [shown] = frontend.area(tab_area).widgets()
    assert css_classes(shown) == ["inner-padding"]
    return shown.children[0]
