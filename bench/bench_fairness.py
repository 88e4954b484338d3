"""Speed and memory of the fairness service on 1,000,000 rows and 4 group pairs.

Run on demand (never in CI), from the repository root with the project installed:

    python bench/bench_fairness.py            # 1,000,000 rows
    python bench/bench_fairness.py --rows 200000

Prints, side by side:
  (a) the metric figures of `performance` (AIR of every pair) against the same
      figures from fairlearn's MetricFrame;
  (b) a 1,000-threshold `cal_cut_off` grid against a per-threshold NumPy
      evaluation and against one `numpy.sort` of the predictions;
  (c) the peak extra memory of the grid, for several row counts, threshold
      counts and pair counts.
The service calls are timed twice: whole (computing and drawing the chart,
which the bench discards) and compute-only (the internal entries
`_pair_metrics` and `_cut_off_grid`, which run the same computation without
the chart).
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

import IPython.display
from fairlearn.metrics import MetricFrame, selection_rate
from vexo.pipeline import register_pipeline
from vexo.workflow.fairness_api import FairnessAPI

# The synthetic model of the tests: its probability is a column of the data.
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests"))
from score_models import ScoreClassifier  # noqa: E402

THRESHOLDS = 1000


def synthetic(rows, seed=0, category=False):
    """Rows with three text group columns (pandas category dtype when `category`)."""
    rng = np.random.default_rng(seed)
    frame = pd.DataFrame({
        "sex": rng.choice(["F", "M"], rows),
        "race": rng.choice(["a", "b", "c", "d"], rows),
        "region": rng.choice([f"r{k}" for k in range(10)], rows),
        "age": rng.integers(18, 90, rows).astype(float),
        "score": rng.random(rows),
    })
    frame["y"] = (frame["score"] + rng.normal(0, 0.3, rows) > 0.5).astype(int)
    if category:
        for column in ["sex", "race", "region"]:
            frame[column] = frame[column].astype("category")
    return frame


PAIRS = [("sex", "M", "F"), ("race", "a", "b"), ("region", "r0", "r1"), ("age", (40, 90), (18, 40))]


def build_service(frame, pairs=4):
    model = ScoreClassifier().fit(frame[["score"]], frame["y"])
    pipeline = register_pipeline(model, frame, "y", ["score"], categorical=["sex", "race", "region"],
                                 train_index=np.array([0]))
    api = FairnessAPI(pipeline=pipeline, original_scale=True)
    for column, reference, protected in PAIRS[:pairs]:
        api.add_reference(column=column, reference=reference)
        api.add_protected(column=column, protected=protected)
    return api


def timed(function, repeat=5, warm_up=True):
    """Median seconds of `repeat` runs (after one warm-up run) and the last result."""
    result = function() if warm_up else None
    times = []
    for _ in range(repeat):
        gc.collect()
        start = time.perf_counter()
        result = function()
        times.append(time.perf_counter() - start)
    return statistics.median(times), result


def quietly(function):
    """Runs a drawing call with IPython's display discarding what it is given."""
    def run():
        saved = IPython.display.display
        IPython.display.display = lambda *args, **kwargs: None
        try:
            return function()
        finally:
            IPython.display.display = saved
    return run


# --- (a) metric figures ------------------------------------------------------

def fairlearn_air(evaluated, threshold=0.5):
    """AIR of the four pairs from MetricFrame's selection rates by group."""
    predicted = (evaluated["score"].to_numpy() >= threshold).astype(int)
    y = evaluated["y"].to_numpy()
    values = []
    for column, reference, protected in PAIRS:
        if column == "age":
            age = evaluated["age"].to_numpy()
            groups = np.where((age >= 18) & (age < 40), "protected", np.where((age >= 40) & (age < 90), "reference", "none"))
            reference, protected = "reference", "protected"
        else:
            groups = evaluated[column].to_numpy()
        by_group = MetricFrame(metrics=selection_rate, y_true=y, y_pred=predicted, sensitive_features=groups).by_group
        values.append(by_group[protected] / by_group[reference])
    return values


# --- (b) threshold grid ------------------------------------------------------

def numpy_grid(evaluated, thresholds):
    """The grid one threshold at a time: AIR of the four pairs and accuracy."""
    score = evaluated["score"].to_numpy()
    y = evaluated["y"].to_numpy() == 1
    age = evaluated["age"].to_numpy()
    masks = [(evaluated["sex"].to_numpy() == "M", evaluated["sex"].to_numpy() == "F"),
             (evaluated["race"].to_numpy() == "a", evaluated["race"].to_numpy() == "b"),
             (evaluated["region"].to_numpy() == "r0", evaluated["region"].to_numpy() == "r1"),
             ((age >= 40) & (age < 90), (age >= 18) & (age < 40))]
    sizes = [(reference.sum(), protected.sum()) for reference, protected in masks]
    rows = []
    for t in thresholds:
        favourable = score >= t
        row = [np.mean(favourable == y)]
        for (reference, protected), (n_ref, n_pro) in zip(masks, sizes):
            ref_rate = np.count_nonzero(favourable & reference) / n_ref
            pro_rate = np.count_nonzero(favourable & protected) / n_pro
            row.append(pro_rate / ref_rate if ref_rate > 0 else np.nan)
        rows.append(row)
    return np.array(rows)


# --- (c) memory --------------------------------------------------------------

def _status(field):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    raise OSError(f"no {field} in /proc/self/status")


def measure_memory(rows, pairs, steps):
    """Peak resident memory of one compute-only grid above what was resident before it.

    Runs in a child process started by `peak_extra_bytes`: the kernel's peak
    mark is reset (Linux /proc/self/clear_refs) right before the call, and
    malloc hands every large block back to the system when it is freed, so
    memory freed before the call cannot hide memory the call takes.
    """
    api = build_service(synthetic(rows + 1, seed=1), pairs=pairs)
    gc.collect()
    with open("/proc/self/clear_refs", "w") as refs:
        refs.write("5")
    before = _status("VmRSS")
    api._cut_off_grid(performance_metric="ACC", fairness_metric="AIR", favorable_class=1,
                      favorable_threshold_bins=steps)
    print(_status("VmHWM") - before)


def peak_extra_bytes(rows, pairs, steps):
    env = dict(os.environ, MALLOC_MMAP_THRESHOLD_="65536", MALLOC_TRIM_THRESHOLD_="65536")
    child = subprocess.run([sys.executable, __file__, "--measure-memory", str(rows), str(pairs), str(steps)],
                           env=env, capture_output=True, text=True)
    if child.returncode != 0:
        return None
    return int(child.stdout.strip().splitlines()[-1])


def mb(value):
    return "n/a" if value is None else f"{value / 2**20:.1f} MB"


def compare(frame, repeat):
    """Prints (a) and (b) for one data frame."""
    api = build_service(frame)
    evaluated = frame.iloc[1:].reset_index(drop=True)

    ours_compute, ours = timed(lambda: api._pair_metrics(metric="AIR", favorable_class=1, favorable_threshold=0.5),
                               repeat)
    ours_whole, _ = timed(quietly(lambda: api.performance(metric="AIR", favorable_class=1, favorable_threshold=0.5,
                                                         metric_threshold=0.8)), repeat)
    theirs_time, theirs = timed(lambda: fairlearn_air(evaluated), 1, warm_up=False)
    assert np.allclose(ours, theirs), (ours, theirs)
    print("(a) AIR of 4 pairs, as `performance` computes it      goal: >= 20x faster than MetricFrame")
    print(f"    fairlearn MetricFrame (one per pair)     {theirs_time * 1e3:9.1f} ms")
    print(f"    service, compute only                    {ours_compute * 1e3:9.1f} ms  "
          f"{theirs_time / ours_compute:7.1f}x faster")
    print(f"    service `performance`, with its chart    {ours_whole * 1e3:9.1f} ms  "
          f"{theirs_time / ours_whole:7.1f}x faster")

    arguments = dict(performance_metric="ACC", fairness_metric="AIR", favorable_class=1,
                     favorable_threshold_bins=THRESHOLDS)
    grid_compute, grid = timed(lambda: api._cut_off_grid(**arguments), repeat)
    grid_whole, _ = timed(quietly(lambda: api.cal_cut_off(**arguments)), repeat)
    thresholds = grid["Threshold"].to_numpy()
    numpy_time, expected = timed(lambda: numpy_grid(evaluated, thresholds), 1, warm_up=False)
    assert np.allclose(grid.iloc[:, 1:].to_numpy(), expected, equal_nan=True)
    predictions = api.get_df()["Prediction"].to_numpy()
    sort_time, _ = timed(lambda: np.sort(predictions), repeat)
    print(f"(b) {len(thresholds):,}-threshold grid, ACC and AIR of 4 pairs   goals: >= 10x faster than "
          "per-threshold NumPy; within 2x of one numpy.sort")
    print(f"    NumPy, one pass per threshold            {numpy_time * 1e3:9.1f} ms")
    print(f"    one numpy.sort of the predictions        {sort_time * 1e3:9.1f} ms")
    print(f"    service, compute only                    {grid_compute * 1e3:9.1f} ms  "
          f"{numpy_time / grid_compute:7.1f}x faster than NumPy, {grid_compute / sort_time:5.2f}x numpy.sort")
    print(f"    service `cal_cut_off`, with its chart    {grid_whole * 1e3:9.1f} ms  "
          f"{numpy_time / grid_whole:7.1f}x faster than NumPy, {grid_whole / sort_time:5.2f}x numpy.sort")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rows", type=int, default=1_000_000)
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--measure-memory", nargs=3, type=int, metavar=("ROWS", "PAIRS", "STEPS"),
                        help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.measure_memory:
        measure_memory(*args.measure_memory)
        return 0

    n = args.rows
    print(f"{n:,} evaluated rows, {len(PAIRS)} group pairs (3 on text columns, 1 on a numeric range), "
          f"{THRESHOLDS:,}-threshold grid\n")
    for category in (False, True):
        kind = "pandas category dtype" if category else "Python strings (object dtype)"
        print(f"--- text group columns as {kind}")
        compare(synthetic(n + 1, category=category), args.repeat)
        print()

    print("(c) peak extra memory of one compute-only grid   goal: O(n), no copy per threshold or per pair")
    print(f"    {'rows':>10} {'pairs':>6} {'thresholds':>11} {'peak extra':>12} {'per row':>10}")
    for rows in sorted({n // 4, n // 2, n}):
        for pairs, steps in [(1, THRESHOLDS), (4, 100), (4, THRESHOLDS)]:
            extra = peak_extra_bytes(rows, pairs, steps)
            per_row = "n/a" if extra is None else f"{extra / rows:.1f} B"
            print(f"    {rows:>10,} {pairs:>6} {steps + 1:>11,} {mb(extra):>12} {per_row:>10}")
    print(f"    (for scale: one float64 array of the predictions is {mb(8 * n)})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
