"""What a user waits for, end to end: the dashboards driven as a user drives
them, on real scikit-learn models, at 1,000,000 and 10,000,000 rows.

Run on demand (never in CI), from the repository root with the project
installed; one size at a time runs in a process of its own (10,000,000 rows
need about 7 GB at the peak):

    python bench/bench_end_to_end.py                          # 1e6 and 1e7 rows
    python bench/bench_end_to_end.py --rows 100000 --repeat 3 # a quick look
    python bench/bench_end_to_end.py --no-profile --no-memory # times only

The data is the demo's credit data set (demo/credit_data.py), 11 of its
columns (4 of text holding shared Python strings, as pandas 2 reads them from
Arrow or Parquet; pandas 3 keeps them in its own string type), with the rows
asked plus 200,000 more at random places. Two models are fitted on those
200,000 rows and registered with them as the train split, so that the rows
asked are the ones evaluated: a `HistGradientBoostingClassifier` behind an
ordinal encoding of the text features ("boosting"), and a scaled one-hot
`LogisticRegression` `Pipeline` with a `ColumnTransformer` ("logistic"). The
single-model card is worked on the logistic model, with a group pair of each
kind added as a user adds them (two of categories, one of ranges, one of
weights); the comparison card compares both models.

Each action is timed from the user's event (a drop-down choice, a slider
release, a button press, delivered by the tests' recording front end) until
every output is shown: the median of the runs with their range. Where the
first run differs from later ones (a model's first choice predicts it, a tab's
first visit on a service reads and keeps columns), the first is "cold" and the
rest "warm". Then, unless
`--no-profile`, one more run of each action under cProfile tells where its
time went (sklearn, pandas, NumPy, matplotlib, vexo's own C++, and the rest:
widgets and display) and which calls cost most; the panel's service is traced
so that the profile names each member the panel calls. Chart actions are set
beside a plain matplotlib render of the same charts (same size, same bars).
Unless `--no-memory`, another process measures the peak resident memory each
action adds, and the peak over the whole walk.
"""

from __future__ import annotations

import argparse
import json
import os
import sys
import warnings

os.environ.setdefault("MPLBACKEND", "Agg")
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402
from sklearn.base import BaseEstimator, ClassifierMixin  # noqa: E402

import timing  # noqa: E402
from timing import Times, duration, say  # noqa: E402

FEATURES = ["income", "debt_to_income", "credit_history_years", "employment", "home_ownership"]
TEXT_FEATURES = ["employment", "home_ownership"]
TARGET = "approved"
COLUMNS = ["gender", "race", "age", "prob_white", "prob_black", *FEATURES, TARGET]
FIT_ROWS = 200_000
# (attribute, reference, protected, the key its ADD is timed under)
PAIRS = [("gender", "Male", "Female", "add"), ("race", "White", "Black", "add"),
         ("age", (40.0, 90.0), (0.0, 40.0), "add_range"), ("By Weights", "prob_white", "prob_black", "add_weighted")]
METRICS = ["Precision Ratio", "Recall Ratio", "AIR"]

# The table's rows: (key, what the user does).
ACTIONS = [
    ("register", "register_pipeline (each model)"),
    ("choose_logistic_cold", "choose the logistic model, first time"),
    ("choose_boosting_cold", "choose the boosting model, first time"),
    ("choose_logistic", "choose the logistic model again"),
    ("choose_boosting", "choose the boosting model again"),
    ("predict_logistic", "  for scale: the logistic model's predict"),
    ("predict_boosting", "  for scale: the boosting model's predict"),
    ("attribute", "Setting: choose an attribute"),
    ("add", "Setting: ADD a pair of categories"),
    ("add_range", "Setting: ADD a pair of ranges"),
    ("add_weighted", "Setting: ADD a weighted pair"),
    ("thresholding_cold", "Thresholding: first draw, cold"),
    ("thresholding", "Thresholding: first draw, warm"),
    ("slider", "Thresholding: slider released"),
    ("metric", "Metrics: metric changed"),
    ("removal_cold", "Feature Removal: first draw, cold"),
    ("removal", "Feature Removal: first draw, warm"),
    ("binning_cold", "Binning: EVALUATE, cold"),
    ("binning", "Binning: EVALUATE, warm"),
    ("removal_free", "  the service's part: Feature Removal"),
    ("binning_free", "  the service's part: Binning EVALUATE"),
    ("compare", "comparison of two registered models"),
    ("compare_add", "Compare: ADD a pair of categories"),
    ("compare_add_weighted", "Compare: ADD a weighted pair"),
]
# Actions whose charts are set beside a plain render.
CHART_ACTIONS = {"thresholding", "slider", "metric", "removal", "binning"}
# The Binning tab's configurations: (feature, "quantile", bins) or (feature, "customize", (low, high) as fractions
# of the feature's range).
BINNING = [("income", "quantile", 5), ("debt_to_income", "customize", (0.25, 0.5))]


def credit_data(rows: int) -> tuple[pd.DataFrame, np.ndarray]:
    """`rows` rows to evaluate and FIT_ROWS more to fit the models on: the frame and those rows' positions."""
    from credit_data import make_credit_data

    frame = make_credit_data(rows + FIT_ROWS)[COLUMNS]
    for column in ("gender", "race", "employment", "home_ownership"):
        codes, uniques = pd.factorize(frame[column])
        frame[column] = uniques.take(codes)  # one string object per category, not per row
    fit_rows = np.sort(np.random.default_rng(0).choice(len(frame), FIT_ROWS, replace=False))
    return frame, fit_rows


def fitted_models(sample: pd.DataFrame) -> dict:
    from sklearn.compose import ColumnTransformer
    from sklearn.ensemble import HistGradientBoostingClassifier
    from sklearn.linear_model import LogisticRegression
    from sklearn.pipeline import Pipeline
    from sklearn.preprocessing import OneHotEncoder, OrdinalEncoder, StandardScaler

    numeric = [f for f in FEATURES if f not in TEXT_FEATURES]
    boosting = Pipeline([
        ("columns", ColumnTransformer([("text", OrdinalEncoder(), TEXT_FEATURES)], remainder="passthrough")),
        ("model", HistGradientBoostingClassifier(max_iter=100, random_state=0)),
    ])
    logistic = Pipeline([
        ("columns", ColumnTransformer([("numbers", StandardScaler(), numeric),
                                       ("text", OneHotEncoder(handle_unknown="ignore"), TEXT_FEATURES)])),
        ("model", LogisticRegression(max_iter=1000)),
    ])
    return {name: model.fit(sample[FEATURES], sample[TARGET])
            for name, model in [("logistic", logistic), ("boosting", boosting)]}


class FreeClassifier(ClassifierMixin, BaseEstimator):
    """A fitted classifier whose predictions cost nothing: the logistic model's probabilities, made once and
    handed back for every frame of the evaluated rows. Over it a mitigation's time is the service's own."""

    def __init__(self, probabilities=None):
        self.probabilities = probabilities
        self.classes_ = np.array([0, 1])

    def fit(self, X, y):
        return self

    def predict_proba(self, X):
        if len(X) == len(self.probabilities):
            return self.probabilities
        return np.full((len(X), 2), 0.5)


class Walk:
    """The user's walk over both dashboards; each method is one action, run once."""

    def __init__(self, rows: int):
        import driving

        self.driving = driving
        self.frame, self.fit_rows = credit_data(rows)
        self.models = fitted_models(self.frame.iloc[self.fit_rows])
        self.registered = {}
        self.frontend = driving.front_end()
        self.next_metric = 0
        self.next_position = 0

    # --- registration and the single-model card ---------------------------
    def evaluated_features(self) -> pd.DataFrame:
        return self.frame.drop(index=self.frame.index[self.fit_rows])[FEATURES]

    def register(self, name: str) -> None:
        from vexo.pipeline import register_pipeline

        self.registered[name] = register_pipeline(self.models[name], self.frame, TARGET, FEATURES,
                                                  train_index=self.fit_rows)

    def card(self) -> None:
        import vexo.dashboard.fairness_panel as fairness_panel

        self.panel = fairness_panel.FairnessPanel(registered_pipeline=self.registered)
        self.single = self.driving.Card(self.frontend, self.panel)

    def choose(self, name: str) -> None:
        self.single.choose_model(name)

    def unchoose(self) -> None:
        self.single.choose_model(self.driving.SELECT_MODEL)

    def setting(self) -> None:
        self.tab = self.driving.SettingTab(self.frontend, self.single.choose_tab("Setting"))

    def attribute(self, k: int) -> None:
        self.tab.choose_attribute(["race", "gender"][k % 2])

    def groups(self, k: int) -> None:
        column, reference, protected, _ = PAIRS[k]
        self.tab.choose_attribute(column)
        if column == "By Weights":
            self.tab.choose_weights(reference, protected, "White vs Black, weighted")
        else:
            self.tab.choose_groups(reference, protected)

    def add(self) -> None:
        self.tab.add()

    def delete_last(self) -> None:
        self.tab.delete_last()

    def visit(self, name: str) -> None:
        self.shown = self.single.choose_tab(name)

    def configure_binning(self) -> None:
        """Opens "Binning" and applies its configurations as a user does, one "New Config" between them."""
        self.visit("Binning")
        self.binning = self.driving.BinningTab(self.frontend, self.shown)
        for k, (feature, method, setting) in enumerate(BINNING):
            if k:
                self.binning.new_config()
            if method == "quantile":
                self.binning.quantile(feature, setting)
            else:
                self.binning.customize(feature, *setting)

    def evaluate_binning(self) -> None:
        self.binning.evaluate()

    def slide(self) -> None:
        import ipywidgets as widgets

        slider = self.frontend.find(self.shown, widgets.FloatSlider)
        self.next_position += 1
        fraction = [0.3, 0.45, 0.6, 0.7, 0.55][self.next_position % 5]
        self.frontend.set_value(slider, slider.min + (slider.max - slider.min) * fraction)

    def change_metric(self) -> None:
        import ipywidgets as widgets

        metric = self.frontend.find(self.shown, widgets.Dropdown, where=lambda w: "Precision Ratio" in w.options)
        self.frontend.set_value(metric, METRICS[self.next_metric % len(METRICS)])
        self.next_metric += 1

    # --- the service's part of the mitigations ------------------------------
    def free_service(self) -> None:
        """A service over a model whose predictions cost nothing, with the walk's pairs and binnings."""
        from vexo.pipeline import register_pipeline
        from vexo.workflow.fairness_api import FairnessAPI

        probabilities = self.models["logistic"].predict_proba(self.evaluated_features())
        free = register_pipeline(FreeClassifier(probabilities), self.frame, TARGET, FEATURES,
                                 train_index=self.fit_rows)
        self.free = FairnessAPI(pipeline=free)
        for column, reference, protected, _ in PAIRS:
            if column == "By Weights":
                self.free.add_weighted_pair(reference, protected, "White vs Black, weighted")
                continue
            self.free.add_reference(column=column, reference=reference)
            self.free.add_protected(column=column, protected=protected)
        for k, (feature, method, setting) in enumerate(BINNING):
            if k:
                self.free.add_new_config()
            if method == "quantile":
                self.free.set_feature_bin(binning_feature=feature, binning_method="quantile", binning_num=setting)
            else:
                low, high = self.free.get_binning_bound(feature)
                self.free.set_feature_bin(binning_feature=feature, binning_method="customize",
                                          binning_range=(low + (high - low) * setting[0],
                                                         low + (high - low) * setting[1]))

    def free_removal(self) -> None:
        self.free.feature_select(performance_metric="Accuracy", fairness_metric="AIR", favorable_class=1,
                                 favorable_threshold=0.5)

    def free_binning(self) -> None:
        self.free.feature_rebinning(performance_metric="Accuracy", fairness_metric="AIR", favorable_class=1,
                                    favorable_threshold=0.5)

    # --- the comparison card ------------------------------------------------
    def compare_card(self) -> None:
        import vexo.dashboard.fairness_panel as fairness_panel

        self.compare_panel = fairness_panel.FairnessComparePanel(registered_pipeline=self.registered)
        self.comparison = self.driving.CompareCard(self.frontend, self.compare_panel)
        self.comparison.choose_models("logistic", "boosting")

    def compare(self) -> None:
        self.comparison.compare()

    def compare_setting(self) -> None:
        self.tab = self.driving.SettingTab(self.frontend, self.comparison.tab())

    # --- what the charts would cost drawn plainly ---------------------------
    def chart_plans(self, action: str) -> list:
        """The shown pictures' sizes and bars, for `timing.plain_chart`."""
        pictures = [timing.png_size(data) for data in self.driving.images(self.frontend, self.shown)]
        pairs = len(PAIRS)
        if action in ("removal", "binning"):
            scenarios = (len(FEATURES) if action == "removal" else len(BINNING)) + 1
            kinds = [[("barh", scenarios), ("barh", scenarios * pairs)]]
        elif action == "thresholding":
            kinds = [[("lines", pairs, 21), ("lines", 1, 21)], [("bar", pairs)]]
        else:
            kinds = [[("bar", pairs)]]
        return [(size, panels) for size, panels in zip(pictures, kinds)]


def run_walk(rows: int, runs: int, profile: bool) -> dict:
    """Times (and profiles) every action of the walk at `rows` rows; a JSON-ready record."""
    timing.traced_services()
    load_at_start = os.getloadavg()[0]
    walk = Walk(rows)
    evaluated = None
    times = {key: Times() for key, _ in ACTIONS}
    splits, plain = {}, {}

    def timed(key, action, prepare=None, cold_key=None):
        """One run of `action` (after the untimed `prepare`), filed under `cold_key` the first time."""
        if prepare:
            prepare()
        seconds, _ = timing.once(action)
        target = cold_key if cold_key and not times[cold_key].seconds else key
        times[target].seconds.append(seconds)

    def profiled(key, action, prepare=None):
        if prepare:
            prepare()
        if profile:
            splits[key], _ = timing.profiled(action)
        else:
            action()

    with walk.frontend.installed(), warnings.catch_warnings():
        warnings.simplefilter("ignore")
        for _ in range(runs):
            for name in ("logistic", "boosting"):
                timed("register", lambda: walk.register(name))
        profiled("register", lambda: walk.register("logistic"))
        evaluated = len(walk.registered["logistic"].dataset.test_index)
        say(f"  {len(walk.frame):,} rows registered, {evaluated:,} evaluated")
        for _ in range(runs):
            for name in ("logistic", "boosting"):
                # A fresh frame each time, as the service's is: pandas keeps what it works out about a frame.
                features = walk.evaluated_features()
                timed(f"predict_{name}", lambda: walk.models[name].predict_proba(features))
                del features

        walk.card()
        # The first choice of a registration predicts its model; later ones reuse the predictions.
        for _ in range(runs + 1):
            for name in ("boosting", "logistic"):
                timed(f"choose_{name}", lambda: walk.choose(name), prepare=walk.unchoose,
                      cold_key=f"choose_{name}_cold")
        profiled("choose_logistic", lambda: walk.choose("logistic"), prepare=walk.unchoose)
        say("  model chosen")

        walk.setting()
        for k in range(runs):
            timed("attribute", lambda: walk.attribute(k))
        profiled("attribute", lambda: walk.attribute(runs))
        for k, (*_, key) in enumerate(PAIRS):
            for run in range(runs):
                timed(key, walk.add, prepare=lambda: (walk.delete_last() if run else None, walk.groups(k)))
            profiled(key, walk.add, prepare=lambda: (walk.delete_last(), walk.groups(k)))
        say("  pairs added")

        for _ in range(runs + 1):
            timed("thresholding", lambda: walk.visit("Thresholding"), prepare=lambda: walk.visit("Setting"),
                  cold_key="thresholding_cold")
        plain["thresholding"] = walk.chart_plans("thresholding")
        for _ in range(runs):
            timed("slider", walk.slide)
        plain["slider"] = walk.chart_plans("slider")
        profiled("slider", walk.slide)
        profiled("thresholding", lambda: walk.visit("Thresholding"), prepare=lambda: walk.visit("Setting"))

        walk.visit("Metrics")
        for _ in range(runs):
            timed("metric", walk.change_metric)
        plain["metric"] = walk.chart_plans("metric")
        profiled("metric", walk.change_metric)
        say("  thresholding and metrics done")

        for _ in range(runs + 1):
            timed("removal", lambda: walk.visit("Feature Removal"), prepare=lambda: walk.visit("Setting"),
                  cold_key="removal_cold")
        plain["removal"] = walk.chart_plans("removal")
        profiled("removal", lambda: walk.visit("Feature Removal"), prepare=lambda: walk.visit("Setting"))
        say("  feature removal done")

        walk.configure_binning()
        for _ in range(runs + 1):
            timed("binning", walk.evaluate_binning, cold_key="binning_cold")
        plain["binning"] = walk.chart_plans("binning")
        profiled("binning", walk.evaluate_binning)
        say("  binning done")

        # The same mitigations over a model that costs nothing to predict: the service's own work, apart from
        # the predicts' swing on a shared machine (the chart is the plain render's, above).
        walk.free_service()
        for key, action in (("removal_free", walk.free_removal), ("binning_free", walk.free_binning)):
            action()  # the first run reads the features' codes
            for _ in range(runs):
                timed(key, action)
        del walk.free
        say("  the service's part measured")

        walk.compare_card()
        for _ in range(runs):
            timed("compare", walk.compare)
        profiled("compare", walk.compare)
        walk.compare_setting()
        for k, key in ((0, "compare_add"), (3, "compare_add_weighted")):
            for run in range(runs):
                timed(key, walk.add, prepare=lambda: (walk.delete_last() if run else None, walk.groups(k)))
            profiled(key, walk.add, prepare=lambda: (walk.delete_last(), walk.groups(k)))
        say("  comparison done")

    plain_times = {}
    for key, charts in plain.items():
        def render():
            for (width, height), panels in charts:
                timing.plain_chart(width, height, panels)
        plain_times[key], _ = timing.repeat(lambda _: render(), max(runs, 5), warm_up=True)
    return {
        "rows": rows, "evaluated": evaluated, "environment": timing.environment(),
        "load": [load_at_start, os.getloadavg()[0]],
        "times": {key: t.seconds for key, t in times.items()},
        "plain": {key: t.seconds for key, t in plain_times.items()},
        "charts": {key: [list(size) + [panels] for size, panels in charts] for key, charts in plain.items()},
        "splits": {key: {"seconds": s.seconds, "by_library": s.by_library, "crossings": s.crossings[:12],
                         "service_calls": s.service_calls} for key, s in splits.items()},
    }


def run_memory(rows: int) -> dict:
    """Peak extra resident memory of the actions, each run once, and the peak over the walk."""
    timing.traced_services()
    start = timing.reset_peak()
    walk = Walk(rows)
    frame_bytes = int(walk.frame.memory_usage(index=False, deep=False).sum())
    peaks = {}
    highest = timing.status_bytes("VmHWM")

    def measure(key, action):
        nonlocal highest
        peaks[key], _ = timing.peak_extra_bytes(action)
        highest = max(highest, timing.status_bytes("VmHWM"))

    with walk.frontend.installed(), warnings.catch_warnings():
        warnings.simplefilter("ignore")
        features = walk.evaluated_features()
        measure("predict_logistic", lambda: walk.models["logistic"].predict_proba(features))
        measure("predict_boosting", lambda: walk.models["boosting"].predict_proba(features))
        del features
        base = highest = timing.reset_peak()
        measure("register", lambda: walk.register("logistic"))
        walk.register("boosting")
        walk.card()
        measure("choose_logistic_cold", lambda: walk.choose("logistic"))
        walk.setting()
        measure("attribute", lambda: walk.attribute(0))
        for k, (*_, key) in enumerate(PAIRS):
            walk.groups(k)
            measure(key, walk.add)
        walk.visit("Setting")
        measure("thresholding_cold", lambda: walk.visit("Thresholding"))
        measure("slider", walk.slide)
        walk.visit("Metrics")
        measure("metric", walk.change_metric)
        walk.visit("Setting")
        measure("removal_cold", lambda: walk.visit("Feature Removal"))
        walk.configure_binning()
        measure("binning_cold", walk.evaluate_binning)
        walk.compare_card()
        measure("compare", walk.compare)
        walk.compare_setting()
        for k, key in ((0, "compare_add"), (3, "compare_add_weighted")):
            walk.groups(k)
            measure(key, walk.add)
    evaluated = len(walk.registered["logistic"].dataset.test_index)
    return {"rows": rows, "evaluated": evaluated, "data_rows": len(walk.frame), "frame_bytes": frame_bytes, "peaks": peaks,
            "walk_peak": highest - base, "process_peak": highest, "process_start": start}


# --- the report ---------------------------------------------------------------

def report(results: dict, memory: dict) -> None:
    sizes = sorted(results)
    first = results[sizes[0]]
    say(first["environment"])
    say(f"evaluated rows: {', '.join(f'{rows:,}' for rows in sizes)} (the data {FIT_ROWS:,} rows more, "
        "on which the models were fitted)")
    say("load average at the start and the end of each size's runs: " +
        ", ".join(f"{results[rows]['load'][0]:.1f} and {results[rows]['load'][1]:.1f}" for rows in sizes))
    say("times: median [range] ×runs; the profile's split is of one further run under cProfile\n")
    header = "".join(f"{f'{rows:,} rows':>30}" for rows in sizes)
    growth = "  growth" if len(sizes) > 1 else ""
    say(f"{'action':<42}{header}{growth}")
    for key, label in ACTIONS:
        cells = "".join(f"{Times(results[rows]['times'][key]).cell():>30}" for rows in sizes)
        ratio = ""
        if len(sizes) > 1 and all(results[rows]["times"][key] for rows in sizes):
            ratio = f"  ×{Times(results[sizes[-1]]['times'][key]).median / Times(results[sizes[0]]['times'][key]).median:.1f}"
        say(f"{label:<42}{cells}{ratio}")
    say("\nchart actions beside a plain matplotlib render of the same charts (same size, same bars)")
    for key in CHART_ACTIONS & set(first["plain"]):
        label = dict(ACTIONS)[key]
        for rows in sizes:
            action, plain = Times(results[rows]["times"][key]), Times(results[rows]["plain"][key])
            charts = "; ".join(f"{w}×{h} px {panels}" for w, h, panels in results[rows]["charts"][key])
            say(f"  {label:<40} {rows:>12,} rows: {duration(action.median)} against {duration(plain.median)} "
                f"plain = {action.median / plain.median:.1f}×   ({charts})")
    say("\nthe mitigations beside the model's own predicts of as many frames (each a fresh frame of the evaluated "
        "features)")
    for key, frames in (("removal", len(FEATURES)), ("binning", len(BINNING))):
        for rows in sizes:
            action = Times(results[rows]["times"][key]).median
            predicts = frames * Times(results[rows]["times"]["predict_logistic"]).median
            say(f"  {dict(ACTIONS)[key]:<40} {rows:>12,} rows: {duration(action)} against {frames} predicts "
                f"{duration(predicts)}: {action - predicts:+.2f} s")
    for rows in sizes:
        splits = results[rows]["splits"]
        if not splits:
            continue
        say(f"\nwhere the time goes at {rows:,} rows (one profiled run each)")
        for key, label in ACTIONS:
            split = splits.get(key)
            if split is None:
                continue
            total = sum(split["by_library"].values()) or 1.0
            shares = ", ".join(f"{timing.SPLIT_NAMES[name]} {value / total:.0%}"
                               for name, value in split["by_library"].items() if value / total >= 0.005)
            say(f"  {label} — {duration(split['seconds'])} profiled: {shares}")
            calls = sorted(split["service_calls"].items(), key=lambda item: -item[1][1])
            if calls:
                say("      service: " + ", ".join(f"{name} ×{count} {duration(spent)}" for name, (count, spent) in calls))
            for caller, callee, count, spent in split["crossings"][:6]:
                if spent / total >= 0.02:
                    say(f"      {duration(spent):>9}  {callee} ×{count}  (from {caller})")
    if memory:
        say("\npeak extra resident memory of each action (one run each, a process of its own)")
        for rows in sorted(memory):
            m = memory[rows]
            say(f"  {m['evaluated']:,} evaluated rows; the data frame {m['frame_bytes'] / 2**30:.2f} GB, "
                f"one copy of its columns {m['frame_bytes'] / m['data_rows']:.0f} B/row")
            for key, label in ACTIONS:
                if key in m["peaks"]:
                    extra = m["peaks"][key]
                    say(f"    {label:<40} {extra / 2**20:9.0f} MB  {extra / m['evaluated']:6.0f} B per evaluated row")
            say(f"    peak over the walk, above the data and fitted models: {m['walk_peak'] / 2**30:.2f} GB; "
                f"the process's peak {m['process_peak'] / 2**30:.2f} GB")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rows", default="1000000,10000000", help="row counts, comma-separated")
    parser.add_argument("--repeat", type=int, default=5, help="runs of each action")
    parser.add_argument("--repeat-large", type=int, default=3, help="runs of each action from 5,000,000 rows on")
    parser.add_argument("--no-profile", action="store_true", help="skip the profiled runs")
    parser.add_argument("--no-memory", action="store_true", help="skip the memory process")
    parser.add_argument("--json", metavar="FILE", help="also write the results to FILE")
    parser.add_argument("--one", type=int, metavar="ROWS", help=argparse.SUPPRESS)
    parser.add_argument("--memory-of", type=int, metavar="ROWS", help=argparse.SUPPRESS)
    parser.add_argument("--out", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.one or args.memory_of:
        result = run_walk(args.one, args.repeat, not args.no_profile) if args.one else run_memory(args.memory_of)
        with open(args.out, "w") as out:
            json.dump(result, out)
        return 0

    results, memory = {}, {}
    for rows in [int(size) for size in args.rows.split(",") if size]:
        runs = args.repeat if rows < 5_000_000 else args.repeat_large
        say(f"{rows:,} rows, {runs} runs of each action ...")
        flags = ["--repeat", str(runs)] + (["--no-profile"] if args.no_profile else [])
        results[rows] = timing.run_child([__file__, "--one", str(rows), *flags])
        if not args.no_memory:
            say(f"{rows:,} rows, memory ...")
            memory[rows] = timing.run_child([__file__, "--memory-of", str(rows)], memory=True)
    say()
    report(results, memory)
    if args.json:
        with open(args.json, "w") as out:
            json.dump({"results": results, "memory": memory}, out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
