"""The fairness service side by side with what a competent NumPy / pandas /
fairlearn user writes, on 1,000,000 evaluated rows and 4 group pairs (3 on text
columns, 1 on a numeric range), with a synthetic model whose probability is a
column of the data.

Run on demand (never in CI), from the repository root with the project
installed, on a quiet machine:

    python bench/bench_fairness.py                 # everything (a few minutes)
    python bench/bench_fairness.py --rows 200000 --scaling 100000,1000000

Every figure of a baseline is asserted equal to the service's. Times are
medians of repeated runs (the count is printed). "cold" is the first call on
a fresh service (it reads the columns the pairs need: factorizing text,
converting numbers); "warm" is any later call. "compute" is the service's
computation alone (`_pair_metrics`, `_cut_off_grid`: the figures of
`performance` and `cal_cut_off` without the chart); "with chart" is the call
a dashboard makes, PNG rendering included. Baselines keep what does not
change between calls (category codes, group sizes, group masks) and redo the
rest at every call, as a user evaluating several thresholds or metrics would.
The floor is one NumPy pass summing exactly the arrays the service's pass
reads (no computation could read them faster than it sums them).
"""

import argparse
import gc
import os
import statistics
import subprocess
import sys
import time
from pathlib import Path

os.environ.setdefault("MPLBACKEND", "Agg")

import numpy as np
import pandas as pd

from vexo.pipeline import register_pipeline
from vexo.workflow.fairness_api import FairnessAPI

# The synthetic model of the tests, and the notebook front end the tests drive the panel through.
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests"))
from score_models import ScoreClassifier  # noqa: E402

THRESHOLD = 0.5
GRID = 1000  # intervals: 1,001 thresholds
PAIRS = [("sex", "M", "F"), ("race", "a", "b"), ("region", "r0", "r1"), ("age", (40.0, 90.0), (18.0, 40.0))]
TEXT = ["sex", "race", "region"]


def synthetic(rows, seed=0):
    """Rows with three text group columns held as Python strings (the first row will train)."""
    rng = np.random.default_rng(seed)
    frame = pd.DataFrame({
        "sex": rng.choice(["F", "M"], rows),
        "race": rng.choice(["a", "b", "c", "d"], rows),
        "region": rng.choice([f"r{k}" for k in range(10)], rows),
        "age": rng.integers(18, 90, rows).astype(float),
        "score": rng.random(rows),
    })
    frame["y"] = (frame["score"] + rng.normal(0, 0.3, rows) > 0.5).astype(int)
    return frame


def register(frame):
    model = ScoreClassifier().fit(frame[["score"]], frame["y"])
    return register_pipeline(model, frame, "y", ["score"], categorical=TEXT, train_index=np.array([0]))


def with_pairs(api):
    for column, reference, protected in PAIRS:
        api.add_reference(column=column, reference=reference)
        api.add_protected(column=column, protected=protected)
    return api


def service(pipeline):
    return with_pairs(FairnessAPI(pipeline=pipeline, original_scale=True))


def build_service(frame):
    """The service of `frame` with the 4 pairs (every row but the first evaluated)."""
    return service(register(frame))


def median_seconds(function, repeat, setup=None, warm_up=True):
    """Median of `repeat` timed runs of `function(state)`; `setup()` (untimed) makes a fresh state per run.

    The garbage collector is run once before and kept off during the runs, as
    `timeit` does: a collection walks memory and leaves the caches cold.
    """
    if warm_up and setup is None:
        function(None)
    times, result = [], None
    gc.collect()
    gc.disable()
    try:
        for _ in range(repeat):
            state = setup() if setup else None
            start = time.perf_counter()
            result = function(state)
            times.append(time.perf_counter() - start)
    finally:
        gc.enable()
    return statistics.median(times), result


def timed(function, repeat=5, warm_up=True):
    """Median seconds of `repeat` runs of `function()` and its last result."""
    return median_seconds(lambda _: function(), repeat, warm_up=warm_up)


def quietly(function):
    """A drawing call with IPython's display discarding what it is given."""
    import IPython.display

    def run(state=None):
        saved = IPython.display.display
        IPython.display.display = lambda *args, **kwargs: None
        try:
            return function(state)
        finally:
            IPython.display.display = saved
    return run


# --- baselines: AIR of the 4 pairs --------------------------------------------

class Kept:
    """What a NumPy or pandas user keeps between calls: codes, group sizes, masks, category columns."""

    def __init__(self, evaluated):
        self.score = evaluated["score"].to_numpy()
        self.y = evaluated["y"].to_numpy()
        self.age = evaluated["age"].to_numpy()
        self.codes, self.sizes, self.groups, self.members = {}, {}, [], []
        for column, reference, protected in PAIRS:
            if column in TEXT:
                codes, uniques = pd.factorize(evaluated[column])
                self.codes[column] = codes
                self.sizes[column] = np.bincount(codes)
                where = (list(uniques).index(reference), list(uniques).index(protected))
                in_reference, in_protected = codes == where[0], codes == where[1]
            else:
                where = None
                in_reference = (self.age >= reference[0]) & (self.age < reference[1])
                in_protected = (self.age >= protected[0]) & (self.age < protected[1])
            self.groups.append(where)
            self.members.append((in_reference, in_protected))
        # Per pair: 0 reference, 1 protected, 2 neither.
        self.group_of = [np.where(r, 0, np.where(p, 1, 2)).astype(np.int64) for r, p in self.members]
        self.age_group = pd.Series(pd.cut(self.age, [18, 40, 90], right=False, labels=["18-40", "40-90"]))
        self.categories = {column: evaluated[column].astype("category") for column in TEXT}
        # The arrays the service's pass reads: the predictions, its category codes
        # (int32), the range column, and the outcomes for the grid.
        self.floor_arrays = [self.score] + [c.astype(np.int32) for c in self.codes.values()] + [self.age]
        self.outcome = (self.y == 1).astype(float)


def air_bincount(kept, t=THRESHOLD):
    favourable = kept.score >= t
    values = []
    for (column, _, _), where, (in_reference, in_protected) in zip(PAIRS, kept.groups, kept.members):
        if where is not None:
            counts = np.bincount(kept.codes[column], weights=favourable, minlength=len(kept.sizes[column]))
            rates = counts / kept.sizes[column]
            values.append(rates[where[1]] / rates[where[0]])
        else:
            values.append((np.count_nonzero(favourable & in_protected) / np.count_nonzero(in_protected))
                          / (np.count_nonzero(favourable & in_reference) / np.count_nonzero(in_reference)))
    return values


def air_groupby(kept, t=THRESHOLD):
    favourable = pd.Series(kept.score >= t)
    values = []
    for column, reference, protected in PAIRS:
        if column in TEXT:
            rates = favourable.groupby(kept.categories[column], observed=True).mean()
        else:
            rates = favourable.groupby(kept.age_group, observed=True).mean()
            reference, protected = "40-90", "18-40"
        values.append(rates[protected] / rates[reference])
    return values


def air_metricframe(kept, t=THRESHOLD):
    """One MetricFrame over all sensitive columns; each pair's rates from the groups' rates and counts."""
    from fairlearn.metrics import MetricFrame, count, selection_rate

    sensitive = pd.DataFrame({**{c: kept.categories[c] for c in TEXT}, "age": kept.age_group})
    frame = MetricFrame(metrics={"rate": selection_rate, "count": count}, y_true=kept.y,
                        y_pred=(kept.score >= t).astype(int), sensitive_features=sensitive)
    groups = frame.by_group.reset_index()
    values = []
    for column, reference, protected in PAIRS:
        if column == "age":
            reference, protected = "40-90", "18-40"

        def rate(value):
            rows = groups[groups[column] == value]
            return (rows["rate"] * rows["count"]).sum() / rows["count"].sum()
        values.append(rate(protected) / rate(reference))
    return values


# --- baselines: the 1,001-threshold grid, ACC and AIR of the 4 pairs ----------

def not_defined_as_nan(figures):
    """Where no reference row is favourable the ratio is not defined: NaN in the service's grid."""
    return np.where(np.isfinite(figures), figures, np.nan)


@np.errstate(divide="ignore", invalid="ignore")
def grid_bucket(kept, thresholds):
    """An even grid needs no search: each prediction's bucket by arithmetic, then one bincount per pair."""
    low, size = thresholds[0], len(thresholds)
    step = (thresholds[-1] - low) / (size - 1)
    last = size - 1
    extended = np.append(thresholds, np.inf)
    k = np.clip(((kept.score - low) / step).astype(np.int64), 0, last)
    k -= (k > 0) & (thresholds[k] > kept.score)
    k += extended[k + 1] <= kept.score
    bucket = k + (thresholds[k] <= kept.score)  # thresholds at or below the prediction: 0 .. size
    by_outcome = np.bincount(bucket * 2 + kept.y, minlength=2 * (size + 1)).reshape(size + 1, 2)
    at_or_above = np.cumsum(by_outcome[::-1], axis=0)[::-1][1:]  # rows at or above threshold k
    positives = kept.y.sum()
    accuracy = (at_or_above[:, 1] + (len(kept.y) - positives - at_or_above[:, 0])) / len(kept.y)
    columns = [accuracy]
    for group in kept.group_of:
        counts = np.bincount(bucket * 3 + group, minlength=3 * (size + 1)).reshape(size + 1, 3)
        above = np.cumsum(counts[::-1], axis=0)[::-1][1:]
        totals = counts.sum(axis=0)
        columns.append((above[:, 1] / totals[1]) / (above[:, 0] / totals[0]))
    return not_defined_as_nan(np.column_stack(columns))


@np.errstate(divide="ignore", invalid="ignore")
def grid_argsort(kept, thresholds):
    """One sort of the predictions, cumulative counts in that order, a binary search per threshold."""
    order = np.argsort(kept.score, kind="stable")
    ordered = kept.score[order]
    start = np.searchsorted(ordered, thresholds, side="left")  # first row at or above each threshold
    n = len(ordered)

    def at_or_above(flags):
        running = np.concatenate(([0], np.cumsum(flags[order])))
        return running[-1] - running[start]

    positives = kept.y.sum()
    true_positive = at_or_above(kept.y)
    accuracy = (true_positive + (n - positives - ((n - start) - true_positive))) / n
    columns = [accuracy]
    for in_reference, in_protected in kept.members:
        columns.append((at_or_above(in_protected) / in_protected.sum())
                       / (at_or_above(in_reference) / in_reference.sum()))
    return not_defined_as_nan(np.column_stack(columns))


def floor(arrays):
    """One pass over the arrays, the cheapest thing that reads every byte."""
    return sum(np.add.reduce(a, dtype=a.dtype) for a in arrays)


# --- the comparison -----------------------------------------------------------

def row(what, seconds, note=""):
    print(f"  {what:<58} {seconds * 1e3:10.1f} ms  {note}")


def compare(rows, repeat):
    frame = synthetic(rows + 1)
    pipeline = register(frame)
    evaluated = frame.iloc[1:].reset_index(drop=True)
    kept = Kept(evaluated)
    api = service(pipeline)

    def metrics(s):
        return s._pair_metrics(metric="AIR", favorable_class=1, favorable_threshold=THRESHOLD)

    cold, ours = median_seconds(lambda s: metrics(s), repeat, setup=lambda: service(pipeline))
    warm, ours = median_seconds(lambda _: metrics(api), repeat)
    chart, _ = median_seconds(quietly(lambda _: api.performance(
        metric="AIR", favorable_class=1, favorable_threshold=THRESHOLD, metric_threshold=0.8)), repeat)
    bincount, theirs = median_seconds(lambda _: air_bincount(kept), repeat)
    assert np.allclose(ours, theirs, rtol=1e-12), (ours, theirs)
    groupby, theirs = median_seconds(lambda _: air_groupby(kept), repeat)
    assert np.allclose(ours, theirs, rtol=1e-12), (ours, theirs)
    metricframe, theirs = median_seconds(lambda _: air_metricframe(kept), 3, warm_up=False)
    assert np.allclose(ours, theirs, rtol=1e-12), (ours, theirs)
    one_pass, _ = median_seconds(lambda _: floor(kept.floor_arrays), repeat)

    print(f"(a) AIR of {len(PAIRS)} pairs at one threshold (what `performance` computes)")
    row("fairlearn: one MetricFrame over all sensitive columns", metricframe, "(median of 3)")
    row("pandas: groupby on category columns kept between calls", groupby)
    row("NumPy: bincount on category codes kept between calls", bincount)
    row("floor: one NumPy pass summing the arrays the service reads", one_pass)
    row("service, compute, cold (first call on a fresh service)", cold)
    row("service, compute, warm", warm,
        f"{bincount / warm:.1f}x faster than bincount, {warm / one_pass:.2f}x the floor")
    row("service `performance` with its chart, warm", chart)

    arguments = dict(performance_metric="ACC", fairness_metric="AIR", favorable_class=1,
                     favorable_threshold_bins=GRID)
    grid_cold, grid = median_seconds(lambda s: s._cut_off_grid(**arguments), repeat, setup=lambda: service(pipeline))
    grid_warm, grid = median_seconds(lambda _: api._cut_off_grid(**arguments), repeat)
    grid_chart, _ = median_seconds(quietly(lambda _: api.cal_cut_off(**arguments)), repeat)
    thresholds = grid["Threshold"].to_numpy()
    assert np.array_equal(thresholds, np.linspace(kept.score.min(), kept.score.max(), GRID + 1))
    figures = grid.iloc[:, 1:].to_numpy()
    bucket, theirs = median_seconds(lambda _: grid_bucket(kept, thresholds), repeat)
    assert np.allclose(figures, theirs, rtol=1e-12, equal_nan=True)
    argsort, theirs = median_seconds(lambda _: grid_argsort(kept, thresholds), repeat)
    assert np.allclose(figures, theirs, rtol=1e-12, equal_nan=True)
    grid_floor, _ = median_seconds(lambda _: floor(kept.floor_arrays + [kept.outcome]), repeat)
    sort, _ = median_seconds(lambda _: np.sort(kept.score), repeat)

    print(f"(b) {GRID + 1:,}-threshold grid, ACC and AIR of {len(PAIRS)} pairs (what `cal_cut_off` computes)")
    row("NumPy: argsort + cumsum + searchsorted", argsort)
    row("NumPy: even-grid bucket + bincount + cumsum (masks kept)", bucket)
    row("one numpy.sort of the predictions (for scale)", sort)
    row("floor: one NumPy pass summing the arrays the service reads", grid_floor)
    row("service, compute, cold (first call on a fresh service)", grid_cold)
    row("service, compute, warm", grid_warm,
        f"{bucket / grid_warm:.1f}x faster than the bucket grid, {grid_warm / grid_floor:.2f}x the floor")
    row("service `cal_cut_off` with its chart, warm", grid_chart)
    return {"performance": (bincount / warm, warm / one_pass), "grid": (bucket / grid_warm, grid_warm / grid_floor)}


# --- end-to-end panel latency -------------------------------------------------

def panel_latency(rows, repeat):
    import ipywidgets as widgets
    from harness import Frontend, notebook_shell

    import vexo.dashboard.fairness_panel as fairness_panel

    pipeline = register(synthetic(rows + 1))
    notebook_shell()
    front = Frontend()
    with front.installed():
        panel = fairness_panel.FairnessPanel(registered_pipeline={"first": pipeline, "second": pipeline})
        card = panel.fairness_panel()
        models = front.find(card, widgets.Dropdown)
        choices = iter(["first", "second"] * (repeat + 1))
        choose, _ = median_seconds(lambda _: front.set_value(models, next(choices)), repeat)
        with_pairs(panel.fairness_api)
        front.set_value(front.find(card, widgets.ToggleButtons), "Metrics")
        metric = front.find(card, widgets.Dropdown, where=lambda w: "Precision Ratio" in w.options)
        names = iter(["Precision Ratio", "Recall Ratio", "AIR"] * (repeat + 1))
        change, _ = median_seconds(lambda _: front.set_value(metric, next(names)), repeat)
    print(f"(c) the dashboard at {rows:,} rows, from the user's action until every output is shown")
    row("choosing the model (service made, \"Setting\" tab built)", choose)
    row("changing the metric on \"Metrics\" (chart and table drawn)", change)


# --- scaling and memory -------------------------------------------------------

STEPS = ["register_pipeline", "FairnessAPI(...)", "performance compute, cold", "performance compute, warm",
         "grid compute, warm", "register_pipeline, random", "FairnessAPI(...), random"]


def steps(rows):
    """The set-up and the calls of STEPS, each a function of what came before.

    The first registration evaluates every row but the first, one run of rows
    (the service takes it as a slice); the last two register a random split
    (70% train, 30% test), whose evaluated rows the service copies.
    """
    frame = synthetic(rows + 1)
    state = {}

    def make_service(key="api", pipeline="pipeline"):
        state[key] = service(state[pipeline])

    def register_random():
        model = ScoreClassifier().fit(frame[["score"]], frame["y"])
        state["random"] = register_pipeline(model, frame, "y", ["score"], categorical=TEXT, random_state=0)

    return [
        lambda: state.__setitem__("pipeline", register(frame)),
        make_service,
        lambda: state["api"]._pair_metrics(metric="AIR", favorable_class=1, favorable_threshold=THRESHOLD),
        lambda: state["api"]._pair_metrics(metric="AIR", favorable_class=1, favorable_threshold=THRESHOLD),
        lambda: state["api"]._cut_off_grid(performance_metric="ACC", fairness_metric="AIR", favorable_class=1,
                                           favorable_threshold_bins=GRID),
        register_random,
        lambda: make_service("random_api", "random"),
    ]


def scaling_times(rows, repeat):
    """Median seconds of each step at `rows` (a cold call on a fresh service every time)."""
    calls = steps(rows)
    register_time, _ = median_seconds(lambda _: calls[0](), repeat, warm_up=False)
    construct_time, _ = median_seconds(lambda _: calls[1](), repeat, warm_up=False)
    cold, _ = median_seconds(lambda _: calls[2](), repeat, setup=calls[1])
    warm, _ = median_seconds(lambda _: calls[3](), repeat)
    grid, _ = median_seconds(lambda _: calls[4](), repeat)
    register_random, _ = median_seconds(lambda _: calls[5](), repeat, warm_up=False)
    construct_random, _ = median_seconds(lambda _: calls[6](), repeat, warm_up=False)
    return [register_time, construct_time, cold, warm, grid, register_random, construct_random]


def _status(field):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    raise OSError(f"no {field} in /proc/self/status")


def measure_memory(rows):
    """In a child process: the peak resident memory each step adds to what was resident before it.

    The kernel's peak mark is reset (Linux /proc/self/clear_refs) right before
    each step, and malloc hands large blocks back to the system when freed,
    so memory freed before a step cannot hide memory the step takes.
    """
    calls = steps(rows)
    for call in calls:
        gc.collect()
        with open("/proc/self/clear_refs", "w") as refs:
            refs.write("5")
        before = _status("VmRSS")
        call()
        print(_status("VmHWM") - before)


def peak_extra_bytes(rows):
    env = dict(os.environ, MALLOC_MMAP_THRESHOLD_="65536", MALLOC_TRIM_THRESHOLD_="65536")
    child = subprocess.run([sys.executable, __file__, "--measure-memory", str(rows)], env=env,
                           capture_output=True, text=True)
    if child.returncode != 0:
        return [None] * len(STEPS)
    return [int(line) for line in child.stdout.split()[-len(STEPS):]]


def scaling(sizes, repeat):
    times = {rows: scaling_times(rows, repeat) for rows in sizes}
    memory = {rows: peak_extra_bytes(rows) for rows in sizes}
    print(f"(d) scaling: time (median of {repeat}) and peak extra memory per row of the data "
          "(\"random\": a random split, 30% of the rows evaluated)")
    header = "".join(f"{rows:>13,} rows" for rows in sizes)
    print(f"  {'':<28}{header}")
    ratios = {}
    for i, name in enumerate(STEPS):
        cells = "".join(f"{times[rows][i] * 1e3:>12.1f} ms" + " " * 5 for rows in sizes)
        note = ""
        if 1_000_000 in times and 10_000_000 in times:
            ratios[name] = times[10_000_000][i] / times[1_000_000][i]
            note = f"x{ratios[name]:.1f} from 1e6 to 1e7"
        print(f"  {name:<28}{cells}{note}")
        cells = "".join(("n/a" if memory[rows][i] is None else f"{memory[rows][i] / rows:.1f} B/row").rjust(15) + " " * 3
                        for rows in sizes)
        print(f"  {'  peak extra memory':<28}{cells}")
    return ratios


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rows", type=int, default=1_000_000)
    parser.add_argument("--repeat", type=int, default=9)
    parser.add_argument("--scaling", default="100000,1000000,10000000",
                        help="row counts of the scaling table, comma-separated (empty: none)")
    parser.add_argument("--measure-memory", type=int, metavar="ROWS", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.measure_memory:
        measure_memory(args.measure_memory)
        return 0

    cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()
    print(f"{args.rows:,} evaluated rows, {len(PAIRS)} group pairs (3 on text columns held as Python strings, "
          f"1 on a numeric range); {cores} cores; load average {os.getloadavg()[0]:.1f} at the start; "
          f"NumPy {np.__version__}, pandas {pd.__version__}; times are medians of {args.repeat} runs\n")
    goals = compare(args.rows, args.repeat)
    print()
    panel_latency(args.rows, max(3, args.repeat // 2))
    print()
    sizes = [int(size) for size in args.scaling.split(",") if size]
    ratios = scaling(sizes, max(3, args.repeat // 3)) if sizes else {}
    print()

    def verdict(met):
        return "met" if met else "NOT MET"

    speed, share = goals["performance"]
    grid_speed, grid_share = goals["grid"]
    print(f"Goals (load average {os.getloadavg()[0]:.1f} at the end)")
    print(f"  performance compute >= 3x faster than NumPy bincount: {speed:.1f}x   {verdict(speed >= 3)}")
    print(f"  grid compute >= 3x faster than the NumPy bucket grid:  {grid_speed:.1f}x   {verdict(grid_speed >= 3)}")
    print(f"  performance compute within 3x of the floor:           {share:.2f}x  {verdict(share <= 3)}")
    print(f"  grid compute within 3x of the floor:                  {grid_share:.2f}x  {verdict(grid_share <= 3)}")
    for name, ratio in ratios.items():
        print(f"  time(1e7) / time(1e6) <= 11, {name:<26} {ratio:5.1f}   {verdict(ratio <= 11)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
