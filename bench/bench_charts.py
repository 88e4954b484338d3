"""Times the service's charts with a long category and pair name against the
same charts with a short one, and against a plain matplotlib render of the
same chart (same size, same bars or lines), and reports the size of each
picture.

    python bench/bench_charts.py [--repeat N]

Goals: a chart of a 3,000-character label costs at most twice what a short
label's costs, and its picture is of ordinary size (the bound is 2,000 x
2,400 px; the charts are drawn 600 px wide); a chart costs at most 1.5 times
the plain render of it.
"""

import argparse
import io
import os
import sys

os.environ.setdefault("MPLBACKEND", "Agg")
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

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
    """`display` as the service calls it: pictures are kept, tables dropped."""
    if isinstance(obj, IPython.display.Image):
        pictures.append(Image.open(io.BytesIO(obj.data)).size)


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
}


# What each chart holds: 2 pairs; 2 segments of "group" for each; 21 thresholds; 2 features and the baseline.
PLAIN = {
    "metrics": [("bar", 2)],
    "segments": [("bar", 4)],
    "threshold grid": [("lines", 2, 21), ("lines", 1, 21)],
    "feature removal": [("barh", 3), ("barh", 6)],
}


def timed(api, draw, repeat):
    times, _ = timing.repeat(lambda _: draw(api), repeat, gc_off=False)
    return times, pictures[-1]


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
    print(f"warm (matplotlib started): median [range] of {repeat} runs of each chart")
    print(f"{'chart':<16}{'label':<15}{'ms':>26}{'x short':>9}  picture px")
    for chart, draw in CHARTS.items():
        short = None
        for name, api in services.items():
            times, size = timed(api, draw, repeat)
            short = short or times
            print(f"{chart:<16}{name:<15}{times.cell(26)}{times.median / short.median:>8.2f}x  {size[0]} x {size[1]}")
            if name == "short":
                plain, _ = timing.repeat(lambda _: timing.plain_chart(*size, PLAIN[chart]), repeat, warm_up=True)
                print(f"{'':<16}{'plain render':<15}{plain.cell(26)}{'':>9}  the chart costs "
                      f"{times.median / plain.median:.1f}x the plain render")


if __name__ == "__main__":
    main()
