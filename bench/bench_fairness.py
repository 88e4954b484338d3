"""The fairness service side by side with what a competent NumPy / pandas /
fairlearn user writes, on 1,000,000 evaluated rows and 4 group pairs (3 on text
columns, 1 on a numeric range), with a synthetic model whose probability is a
column of the data; and how the service's steps grow from 100,000 to
10,000,000 rows.

Run on demand (never in CI), from the repository root with the project
installed, on a quiet machine:

    python bench/bench_fairness.py                 # everything (a few minutes)
    python bench/bench_fairness.py --rows 200000 --scaling 100000,1000000

Every figure of a baseline is asserted equal to the service's. Times are the
median of repeated runs with the range of the runs ("[low–high] ×runs").
"cold" is the first call on a fresh service (it reads the columns the pairs
need: factorizing text, converting numbers); "warm" is any later call, on
every core and on one (`VEXO_THREADS=1`). "compute" is the service's
computation alone (`_pair_metrics`, `_cut_off_grid`: the figures of
`performance` and `cal_cut_off` without the chart); "with chart" is the call a
dashboard makes, PNG rendering included. Baselines keep what does not change
between calls (category codes, group sizes, group masks, one combined code of
every pair's groups) and redo the rest at every call, as a user evaluating
several thresholds or metrics would. The floor is one NumPy pass, on one
thread, summing exactly the arrays the service's pass reads (no single-threaded
computation could read them faster than it sums them; the service reads them on
every core). What a user waits for in the dashboards, on real
models, is bench_end_to_end.py's.
"""

import argparse
import contextlib
import json
import os
import sys

os.environ.setdefault("MPLBACKEND", "Agg")
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402

import timing  # noqa: E402
from timing import Times, say  # noqa: E402
from score_models import ScoreClassifier  # noqa: E402  (the tests' synthetic model)
from vexo.pipeline import register_pipeline  # noqa: E402
from vexo.workflow.fairness_api import FairnessAPI  # noqa: E402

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
    model = ScoreClassifier().fit(None, None)  # it reads nothing: the data stays untouched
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


def timed(function, runs, setup=None, warm_up=True):
    """`runs` timed calls of `function(state)` (see `timing.repeat`) and the last result."""
    return timing.repeat(function, runs, setup=setup, warm_up=warm_up and setup is None)


@contextlib.contextmanager
def one_thread():
    """The service's computations on one thread (it reads VEXO_THREADS at every call)."""
    saved = os.environ.get("VEXO_THREADS")
    os.environ["VEXO_THREADS"] = "1"
    try:
        yield
    finally:
        if saved is None:
            del os.environ["VEXO_THREADS"]
        else:
            os.environ["VEXO_THREADS"] = saved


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
        # One code of every pair's group at once: pair p's group is digit p in base 3; kept in the
        # smallest type that holds it doubled (bincount runs fastest on it).
        self.combined = sum(group * 3**p for p, group in enumerate(self.group_of)).astype(
            np.min_scalar_type(2 * 3**len(PAIRS)))
        self.age_group = pd.Series(pd.cut(self.age, [18, 40, 90], right=False, labels=["18-40", "40-90"]))
        self.categories = {column: evaluated[column].astype("category") for column in TEXT}
        # The arrays the service's passes read. AIR: the predictions and one byte per row of
        # combined groups. The grid: the predictions, its category codes (int32), the range
        # column, and the outcomes.
        self.air_floor_arrays = [self.score, self.combined.astype(np.uint8)]
        self.floor_arrays = [self.score] + [c.astype(np.int32) for c in self.codes.values()] + [self.age]
        self.outcome = (self.y == 1).astype(float)


def air_combined(kept, t=THRESHOLD):
    """One bincount over the kept combined code and the favourable flag; each pair's counts summed out of it."""
    favourable = kept.score >= t
    pairs = len(PAIRS)
    # Axis 0 is the last pair's digit (the most significant), the last axis the favourable flag.
    table = np.bincount(kept.combined * 2 + favourable, minlength=2 * 3**pairs).reshape((3,) * pairs + (2,))
    values = []
    for p in range(pairs):
        axis = pairs - 1 - p
        by_group = table.sum(axis=tuple(a for a in range(pairs) if a != axis))[:2]  # reference, protected
        rates = by_group[:, 1] / by_group.sum(axis=1)
        values.append(rates[1] / rates[0])
    return values


def air_bincount(kept, t=THRESHOLD):
    """One bincount per pair over its kept category codes (a mask count for the range pair)."""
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
    """One pass over the arrays on one thread, the cheapest NumPy code that reads every byte."""
    return sum(np.add.reduce(a, dtype=a.dtype) for a in arrays)


# --- the comparison -----------------------------------------------------------

def row(what, times, note=""):
    say(f"  {what:<60} {times.cell(34)}  {note}")


def compare(rows, runs):
    frame = synthetic(rows + 1)
    pipeline = register(frame)
    evaluated = frame.iloc[1:].reset_index(drop=True)
    kept = Kept(evaluated)
    api = service(pipeline)

    def metrics(s):
        return s._pair_metrics(metric="AIR", favorable_class=1, favorable_threshold=THRESHOLD)

    cold, ours = timed(lambda s: metrics(s), runs, setup=lambda: service(pipeline))
    warm, ours = timed(lambda _: metrics(api), runs)
    with one_thread():
        warm_one, ours_one = timed(lambda _: metrics(api), runs)
    assert ours_one == ours, (ours_one, ours)
    chart, _ = timed(quietly(lambda _: api.performance(
        metric="AIR", favorable_class=1, favorable_threshold=THRESHOLD, metric_threshold=0.8)), runs)
    combined, theirs = timed(lambda _: air_combined(kept), runs)
    assert np.allclose(ours, theirs, rtol=1e-12), (ours, theirs)
    bincount, theirs = timed(lambda _: air_bincount(kept), runs)
    assert np.allclose(ours, theirs, rtol=1e-12), (ours, theirs)
    groupby, theirs = timed(lambda _: air_groupby(kept), runs)
    assert np.allclose(ours, theirs, rtol=1e-12), (ours, theirs)
    metricframe, theirs = timed(lambda _: air_metricframe(kept), 3, warm_up=False)
    assert np.allclose(ours, theirs, rtol=1e-12), (ours, theirs)
    one_pass, _ = timed(lambda _: floor(kept.air_floor_arrays), runs)

    say(f"(a) AIR of {len(PAIRS)} pairs at one threshold (what `performance` computes)")
    row("fairlearn: one MetricFrame over all sensitive columns", metricframe)
    row("pandas: groupby on category columns kept between calls", groupby)
    row("NumPy: one bincount per pair on kept category codes", bincount)
    row("NumPy: one bincount over a kept combined code of all pairs", combined)
    row("floor: one NumPy pass summing the arrays the service reads", one_pass)
    row("service, compute, cold (first call on a fresh service)", cold)
    row("service, compute, warm", warm,
        f"{combined.median / warm.median:.2f}x the combined bincount's speed, {warm.median / one_pass.median:.2f}x the floor")
    row("service, compute, warm, one thread (VEXO_THREADS=1)", warm_one,
        f"{combined.median / warm_one.median:.2f}x the combined bincount's speed")
    row("service `performance` with its chart, warm", chart)

    arguments = dict(performance_metric="ACC", fairness_metric="AIR", favorable_class=1,
                     favorable_threshold_bins=GRID)
    grid_cold, grid = timed(lambda s: s._cut_off_grid(**arguments), runs, setup=lambda: service(pipeline))
    grid_warm, grid = timed(lambda _: api._cut_off_grid(**arguments), runs)
    with one_thread():
        grid_one, grid_one_thread = timed(lambda _: api._cut_off_grid(**arguments), runs)
    assert grid_one_thread.equals(grid)
    grid_chart, _ = timed(quietly(lambda _: api.cal_cut_off(**arguments)), runs)
    thresholds = grid["Threshold"].to_numpy()
    assert np.array_equal(thresholds, np.linspace(kept.score.min(), kept.score.max(), GRID + 1))
    figures = grid.iloc[:, 1:].to_numpy()
    bucket, theirs = timed(lambda _: grid_bucket(kept, thresholds), runs)
    assert np.allclose(figures, theirs, rtol=1e-12, equal_nan=True)
    argsort, theirs = timed(lambda _: grid_argsort(kept, thresholds), runs)
    assert np.allclose(figures, theirs, rtol=1e-12, equal_nan=True)
    grid_floor, _ = timed(lambda _: floor(kept.floor_arrays + [kept.outcome]), runs)
    sort, _ = timed(lambda _: np.sort(kept.score), runs)

    say(f"(b) {GRID + 1:,}-threshold grid, ACC and AIR of {len(PAIRS)} pairs (what `cal_cut_off` computes)")
    row("NumPy: argsort + cumsum + searchsorted", argsort)
    row("NumPy: even-grid bucket + bincount + cumsum (masks kept)", bucket)
    row("one numpy.sort of the predictions (for scale)", sort)
    row("floor: one NumPy pass summing the arrays the service reads", grid_floor)
    row("service, compute, cold (first call on a fresh service)", grid_cold)
    row("service, compute, warm", grid_warm,
        f"{bucket.median / grid_warm.median:.1f}x the bucket grid's speed, {grid_warm.median / grid_floor.median:.2f}x the floor")
    row("service, compute, warm, one thread (VEXO_THREADS=1)", grid_one,
        f"{bucket.median / grid_one.median:.1f}x the bucket grid's speed")
    row("service `cal_cut_off` with its chart, warm", grid_chart)
    return {"performance": (combined.median / warm.median, combined.median / warm_one.median,
                            warm.median / one_pass.median),
            "grid": (bucket.median / grid_warm.median, grid_warm.median / grid_floor.median)}


# --- scaling and memory -------------------------------------------------------

STEPS = ["register_pipeline", "FairnessAPI(...)", "performance compute, cold", "performance compute, warm",
         "grid compute, warm", "binning (feature_rebinning)", "feature removal (feature_select)",
         "register_pipeline, random", "FairnessAPI(...), random"]
# Not goals: what this machine takes for the plainest work over the rows, a
# NumPy copy of one column into fresh memory, as a yardstick for the growth of
# the steps above that write new arrays of the rows.
FOR_SCALE = ["for scale: copy a float64 column", "for scale: copy a text column"]
EVALUATION = dict(performance_metric="Accuracy", fairness_metric="AIR", favorable_class=1,
                  favorable_threshold=THRESHOLD)


def steps(rows):
    """The set-up and the calls of STEPS, each a function of what came before.

    The first registration evaluates every row but the first, one run of rows
    (the service takes it as a slice); the last two register a random split
    (70% train, 30% test), whose evaluated rows the service copies. A service
    predicts the model once per registration, so the first FairnessAPI(...)
    predicts and later ones reuse the predictions. Binning cuts the model's
    feature into 5 quantile bins and evaluates that; feature removal replaces
    it by its mean and predicts again. Last the FOR_SCALE copies.
    """
    frame = synthetic(rows + 1)
    float_column, text_column = frame["score"].to_numpy(), frame[TEXT[0]].to_numpy(dtype=object)
    state = {}

    def make_service(key="api", pipeline="pipeline"):
        state[key] = service(state[pipeline])

    def register_random():
        model = ScoreClassifier().fit(None, None)  # it reads nothing: the data stays untouched
        state["random"] = register_pipeline(model, frame, "y", ["score"], categorical=TEXT, random_state=0)

    def binning():
        state["api"].set_feature_bin(binning_feature="score", binning_method="quantile", binning_num=5)
        state["api"].feature_rebinning(**EVALUATION)

    return [
        lambda: state.__setitem__("pipeline", register(frame)),
        make_service,
        lambda: state["api"]._pair_metrics(metric="AIR", favorable_class=1, favorable_threshold=THRESHOLD),
        lambda: state["api"]._pair_metrics(metric="AIR", favorable_class=1, favorable_threshold=THRESHOLD),
        lambda: state["api"]._cut_off_grid(performance_metric="ACC", fairness_metric="AIR", favorable_class=1,
                                           favorable_threshold_bins=GRID),
        binning,
        lambda: state["api"].feature_select(**EVALUATION),
        register_random,
        lambda: make_service("random_api", "random"),
        float_column.copy,
        text_column.copy,
    ]


def scaling_times(rows, runs, profile=False):
    """Times of each step at `rows` (a cold call on a fresh service every time); with `profile`, one more
    run of each under cProfile."""
    calls = steps(rows)
    times = [
        timed(lambda _: calls[0](), runs, warm_up=False)[0],
        timed(lambda _: calls[1](), runs, warm_up=False)[0],
        timed(lambda _: calls[2](), runs, setup=calls[1])[0],
        timed(lambda _: calls[3](), runs)[0],
        timed(lambda _: calls[4](), runs)[0],
        timed(lambda _: calls[5](), runs)[0],
        timed(lambda _: calls[6](), runs)[0],
        timed(lambda _: calls[7](), runs, warm_up=False)[0],
        timed(lambda _: calls[8](), runs, warm_up=False)[0],
        timed(lambda _: calls[9](), runs)[0],
        timed(lambda _: calls[10](), runs)[0],
    ]
    splits = []
    if profile:
        calls[1]()
        splits = [timing.profiled(call)[0] for call in calls[:len(STEPS)]]
    return times, splits


def measure_memory(rows):
    """In a child process: the peak resident memory each step adds to what was resident before it."""
    return [timing.peak_extra_bytes(call)[0] for call in steps(rows)]


def scaling(sizes, runs):
    measured = {rows: scaling_times(rows, runs, profile=rows == max(sizes)) for rows in sizes}
    times = {rows: measured[rows][0] for rows in sizes}
    memory = {rows: timing.run_child([__file__, "--measure-memory", str(rows)], memory=True)["peaks"]
              for rows in sizes}
    say(f"(c) scaling: time and peak extra memory per row of the data "
        "(\"random\": a random split, 30% of the rows evaluated)")
    say(f"  {'':<36}" + "".join(f"{f'{rows:,} rows':>34}" for rows in sizes))
    ratios = {}
    for i, name in enumerate(STEPS + FOR_SCALE):
        note = ""
        if 1_000_000 in times and 10_000_000 in times:
            ratio = times[10_000_000][i].median / times[1_000_000][i].median
            note = f"  x{ratio:.1f} from 1e6 to 1e7"
            if name in STEPS:
                ratios[name] = ratio
        say(f"  {name:<36}" + "".join(times[rows][i].cell(34) for rows in sizes) + note)
        say(f"  {'  peak extra memory':<36}" + "".join(f"{memory[rows][i] / rows:.1f} B/row".rjust(34)
                                                     for rows in sizes))
    say(f"\n  where each step's time goes at {max(sizes):,} rows (one more run under cProfile)")
    for name, split in zip(STEPS, measured[max(sizes)][1]):
        say(f"  {name} — {timing.duration(split.seconds)}: {split.shares()}")
        for caller, callee, count, spent in split.crossings[:3]:
            if spent >= 0.05 * split.seconds:
                say(f"      {timing.duration(spent):>9}  {callee} ×{count}  (from {caller})")
    return ratios


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rows", type=int, default=1_000_000)
    parser.add_argument("--repeat", type=int, default=9, help="runs of each comparison")
    parser.add_argument("--scaling", default="100000,1000000,10000000",
                        help="row counts of the scaling table, comma-separated (empty: none)")
    parser.add_argument("--scaling-repeat", type=int, default=3, help="runs of each step of the scaling table")
    parser.add_argument("--measure-memory", type=int, metavar="ROWS", help=argparse.SUPPRESS)
    parser.add_argument("--out", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.measure_memory:
        with open(args.out, "w") as out:
            json.dump({"peaks": measure_memory(args.measure_memory)}, out)
        return 0

    say(f"{args.rows:,} evaluated rows, {len(PAIRS)} group pairs (3 on text columns held as Python strings, "
        f"1 on a numeric range)")
    say(timing.environment())
    say(f"times: median [range of the runs] ×runs ({args.repeat} runs, 3 for fairlearn)\n")
    goals = compare(args.rows, args.repeat)
    say()
    sizes = [int(size) for size in args.scaling.split(",") if size]
    ratios = scaling(sizes, args.scaling_repeat) if sizes else {}
    say()

    def verdict(met):
        return "met" if met else "NOT MET"

    speed, speed_one, share = goals["performance"]
    grid_speed, grid_share = goals["grid"]
    say(f"Goals (load average {os.getloadavg()[0]:.1f} at the end; medians)")
    say(f"  AIR compute >= 3x the combined bincount's speed, every core:  {speed:5.2f}x  {verdict(speed >= 3)}")
    say(f"  AIR compute >= 1x the combined bincount's speed, one thread:  {speed_one:5.2f}x  {verdict(speed_one >= 1)}")
    say(f"  grid compute >= 3x the NumPy bucket grid's speed:             {grid_speed:5.2f}x  {verdict(grid_speed >= 3)}")
    say(f"  AIR compute within 3x of the floor:                           {share:5.2f}x  {verdict(share <= 3)}")
    say(f"  grid compute within 3x of the floor:                          {grid_share:5.2f}x  {verdict(grid_share <= 3)}")
    for name, ratio in ratios.items():
        say(f"  time(1e7) / time(1e6) <= 11, {name:<33} {ratio:5.1f}   {verdict(ratio <= 11)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
