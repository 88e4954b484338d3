"""Times the service's charts with a long category and pair name against the
same charts with a short one, and reports the size of each picture; then sets
each chart action beside a plain matplotlib render of the same chart.

    python bench/bench_charts.py [--repeat N]

Goals: a chart of a 3,000-character label costs at most twice what a short
label's costs, and its picture is of ordinary size (the bound is 2,000 x
2,400 px; the charts are drawn 600 px wide); a chart action (the chart and its
table, rendered as the notebook renders them) costs at most 1.5 times a plain
render of the same chart (same size, same bars or lines, savefig to PNG).
"""

import argparse
import io
import os
import statistics
import sys
import time

os.environ.setdefault("MPLBACKEND", "Agg")
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests"))

import IPython.display  # noqa: E402
import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402
from PIL import Image  # noqa: E402

import timing  # noqa: E402

from score_models import ScoreClassifier  # noqa: E402
from vexo.pipeline import register_pipeline  # noqa: E402
from vexo.workflow.fairness_api import FairnessAPI  # noqa: E402

pictures = []


def keep_picture(obj, *args, **kwargs):
    """`display` as the service calls it: pictures are kept, tables rendered to HTML as the notebook does."""
    if isinstance(obj, IPython.display.Image):
        pictures.append(Image.open(io.BytesIO(obj.data)).size)
    elif hasattr(obj, "_repr_html_"):
        obj._repr_html_()


IPython.display.display = keep_picture


def service(label, rows=2000, seed=0):
    rng = np.random.default_rng(seed)
    data = pd.DataFrame({"score": rng.random(rows), "group": rng.choice([label, "other"], rows),
                         "income": rng.normal(50, 10, rows), "y": rng.integers(0, 2, rows)})
    pipeline = register_pipeline(ScoreClassifier().fit(None, None), data, "y", ["score", "income"],
                                 categorical=["group"])
    api = FairnessAPI(pipeline=pipeline, original_scale=True)
    api.add_reference(column="group", reference="other")
    api.add_protected(column="group", protected=label)
    api.add_weighted_pair("score", "income", label)
    return api


CHARTS = {
    "metrics": lambda api: api.performance(metric="AIR", favorable_class=1, favorable_threshold=0.5,
                                           metric_threshold=0.8),
    "segments": lambda api: api.marginal(segmented_feature="group", favorable_class=1, favorable_threshold=0.5,
                                         metric_threshold=0.8, bins=5, metric="AIR"),
    "threshold grid": lambda api: api.cal_cut_off(performance_metric="ACC", fairness_metric="AIR",
                                                  favorable_class=1, favorable_threshold_bins=20),
    "feature removal": lambda api: api.feature_select_plot(api.feature_select(
        performance_metric="Accuracy", fairness_metric="AIR", favorable_class=1, favorable_threshold=0.5)),
    # A slider released: the view of one threshold, on the grid drawn before.
    "chosen threshold": lambda api: api.choose_cut_off(favorable_threshold=0.5),
}

# What each chart holds, for its plain render: the bars of 2 pairs; of 2
# segments for each; the lines of 2 pairs and of the performance over 21
# thresholds; the bars of 2 pairs at one threshold; the performance and the
# pairs' bars of the baseline and 2 features.
PLAIN = {
    "metrics": [("bar", 2)],
    "segments": [("bar", 4)],
    "threshold grid": [("lines", 2, 21), ("lines", 1, 21)],
    "chosen threshold": [("bar", 2)],
    "feature removal": [("barh", 3), ("barh", 6)],
}


def beside_plain_render(api, repeat):
    """Each chart action and the plain render of its picture, run by turns."""
    print(f"\nchart action beside a plain render of the same chart: median [range] of {repeat} runs by turns")
    print(f"{'chart':<18}{'picture px':>12}{'action ms':>22}{'plain ms':>22}{'ratio':>8}")
    for chart, draw in CHARTS.items():
        draw(api)
        size = pictures[-1]
        timing.plain_chart(*size, PLAIN[chart])
        action, plain = [], []
        for _ in range(repeat):
            start = time.perf_counter()
            draw(api)
            action.append((time.perf_counter() - start) * 1000)
            start = time.perf_counter()
            timing.plain_chart(*size, PLAIN[chart])
            plain.append((time.perf_counter() - start) * 1000)
        ratio = statistics.median(action) / statistics.median(plain)
        print(f"{chart:<18}{f'{size[0]} x {size[1]}':>12}{spread(action):>22}{spread(plain):>22}{ratio:>7.2f}x")


def spread(times):
    return f"{statistics.median(times):.1f} [{min(times):.1f}-{max(times):.1f}]"


def timed(api, draw, repeat):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        draw(api)
        times.append(time.perf_counter() - start)
    return statistics.median(times) * 1000, pictures[-1]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeat", type=int, default=5)
    repeat = parser.parse_args().repeat
    labels = {"short": "a group", "3,000 chars": "x" * 3000, "10,000 chars": "x" * 10_000,
              "100,000 chars": "x" * 100_000}
    services = {name: service(label) for name, label in labels.items()}
    for api in services.values():  # the first chart pays matplotlib's start-up
        CHARTS["metrics"](api)
    print(timing.environment())
    print(f"warm (matplotlib started): median of {repeat} runs of each chart")
    print(f"{'chart':<18}{'label':<15}{'median ms':>10}{'x short':>9}  picture px")
    for chart, draw in CHARTS.items():
        short_ms = None
        for name, api in services.items():
            ms, size = timed(api, draw, repeat)
            short_ms = short_ms or ms
            print(f"{chart:<18}{name:<15}{ms:>10.0f}{ms / short_ms:>8.2f}x  {size[0]} x {size[1]}")
    beside_plain_render(services["short"], max(repeat, 21))


if __name__ == "__main__":
    main()
