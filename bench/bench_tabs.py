"""What the "Thresholding" and "Feature Removal" tabs cost beyond the service's own work.

Run on demand (never in CI), from the repository root with the project installed:

    python bench/bench_tabs.py              # the demo's approval model, then 1,000,000 rows
    python bench/bench_tabs.py --rows 200000

Each tab is built inside the tests' recording notebook front end (tests/harness.py),
which formats and keeps every output as a notebook would, on the real service wrapped
so that it counts the member calls it receives. For each data set it prints medians of:
  - "Thresholding", first draw: the whole `cutoff_panel()` build beside the service
    calls it makes, each made alone: `cal_cut_off` and `choose_cut_off` with their
    charts (and the grid's computation without the chart, `_cut_off_grid`), and the two
    `get_df()` that give the slider its bounds;
  - "Thresholding", a slider release: the service calls it makes (one `choose_cut_off`,
    no grid) and its time beside `choose_cut_off` alone;
  - "Feature Removal", first draw: `feature_select_panel()` beside `feature_select` and
    `feature_select_plot` made alone.
"""

import argparse
import collections
import inspect
import json
import os
import sys
from pathlib import Path

os.environ.setdefault("MPLBACKEND", "Agg")

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests"))
sys.path.insert(0, str(ROOT / "bench"))

import ipywidgets as widgets  # noqa: E402

from bench_fairness import build_service, synthetic, timed  # noqa: E402
from harness import Frontend, notebook_shell  # noqa: E402
import vexo.dashboard.fairness_panel as fairness_panel  # noqa: E402

GRID = dict(performance_metric="ACC", fairness_metric="AIR", favorable_class=1, favorable_threshold_bins=20)


class CountingService:
    """The real service; the member calls it receives are counted by name."""

    def __init__(self, service):
        object.__setattr__(self, "service", service)
        object.__setattr__(self, "calls", collections.Counter())

    def __getattr__(self, name):
        value = getattr(self.service, name)
        if not inspect.isroutine(value):
            return value

        def counted(*args, **kwargs):
            self.calls[name] += 1
            return value(*args, **kwargs)
        return counted

    def __setattr__(self, name, value):
        setattr(self.service, name, value)

    def calls_of(self, action):
        """The member calls that `action()` makes, as "name x count"."""
        self.calls.clear()
        action()
        return ", ".join(f"{name} x{count}" for name, count in self.calls.items())


def demo_panel(frontend):
    """The demo notebook's panel with its gradient-boosting approval model chosen and two pairs."""
    demo = ROOT / "demo"
    sys.path.insert(0, str(demo))
    namespace, here = {}, os.getcwd()
    os.chdir(demo)
    try:
        for cell in json.loads((demo / "fairness_demo.ipynb").read_text())["cells"]:
            if cell["cell_type"] == "code":
                exec("".join(cell["source"]), namespace)
    finally:
        os.chdir(here)
    panel = namespace["panel"]
    card = panel.fairness_panel()
    frontend.set_value(card.children[0].children[0], "Approval (gradient boosting)")
    api = panel.fairness_api
    api.add_reference(column="race", reference="White")
    api.add_protected(column="race", protected="Black")
    api.add_weighted_pair("prob_white", "prob_black", "By Weights")
    return panel, f"the demo's gradient-boosting approval model, {len(api.get_df()):,} evaluated rows, 2 pairs"


def synthetic_panel(rows):
    """A panel on the service of bench_fairness.py: `rows` evaluated rows, 4 group pairs."""
    api = build_service(synthetic(rows + 1))
    api.fav_threshold, api.fav_class = "0.5", 1  # what the "Setting" tab writes
    panel = fairness_panel.FairnessPanel(registered_pipeline={})
    panel.fairness_api = api
    panel.scoring = {"Accuracy": "accuracy", "AUC": "roc_auc", "F1": "f1"}
    return panel, f"{rows:,} evaluated rows, 4 group pairs"


def in_area(call):
    """`call` run inside an output area, as a tab's callback runs."""
    def run():
        with widgets.Output():
            return call()
    return run


def say(*text):
    """To the terminal: inside the front end, print() writes into the current output area."""
    print(*text, file=sys.__stdout__, flush=True)


def ms(seconds):
    return f"{seconds * 1e3:9.1f} ms"


def measure(frontend, panel, title, repeat):
    api = CountingService(panel.fairness_api)
    panel.fairness_api = api
    service = api.service
    say(f"--- {title}")

    build, _ = timed(panel.cutoff_panel, repeat)
    grid, _ = timed(in_area(lambda: service.cal_cut_off(**GRID)), repeat)
    view, _ = timed(in_area(lambda: service.choose_cut_off(favorable_threshold=0.5)), repeat)
    compute, _ = timed(lambda: service._cut_off_grid(**GRID), repeat)
    bounds, _ = timed(lambda: [service.get_df()["Prediction"].astype(float).min() for _ in range(2)], repeat)
    calls = api.calls_of(panel.cutoff_panel)
    say("Thresholding, first draw                  goal: the service's grid and view with their charts")
    say(f"    `cutoff_panel()`, whole build            {ms(build)}   calls: {calls}")
    say(f"    `cal_cut_off` alone, with its chart      {ms(grid)}   (grid computation alone {ms(compute).strip()})")
    say(f"    `choose_cut_off` alone, with its chart   {ms(view)}")
    say(f"    two `get_df()` for the slider's bounds   {ms(bounds)}")
    say(f"    the rest: widgets, bindings, outputs     {ms(build - grid - view - bounds)}   "
          f"({(build - grid - view - bounds) / build:.0%} of the build)")

    root = panel.cutoff_panel()
    slider = next(w for w in frontend.walk(root) if isinstance(w, widgets.FloatSlider))
    positions = iter([slider.min + (slider.max - slider.min) * k / 7 for k in range(1, 7)] * (repeat + 2))
    release, _ = timed(lambda: frontend.set_value(slider, next(positions)), repeat)
    calls = api.calls_of(lambda: frontend.set_value(slider, next(positions)))
    say("Thresholding, a slider release            goal: one `choose_cut_off`, no grid recomputed")
    say(f"    slider released at a new value           {ms(release)}   calls: {calls}")

    build, _ = timed(panel.feature_select_panel, repeat)
    result = service.feature_select(performance_metric=next(iter(panel.scoring)), fairness_metric="AIR",
                                    favorable_class=1, favorable_threshold=float(service.fav_threshold))
    evaluate, _ = timed(in_area(lambda: service.feature_select(
        performance_metric=next(iter(panel.scoring)), fairness_metric="AIR", favorable_class=1,
        favorable_threshold=float(service.fav_threshold))), repeat)
    plot, _ = timed(in_area(lambda: service.feature_select_plot(result)), repeat)
    calls = api.calls_of(panel.feature_select_panel)
    say("Feature Removal, first draw               goal: the service's evaluation and its chart")
    say(f"    `feature_select_panel()`, whole build    {ms(build)}   calls: {calls}")
    say(f"    `feature_select` alone                   {ms(evaluate)}")
    say(f"    `feature_select_plot` alone              {ms(plot)}")
    say(f"    the tab's own share                      {ms(build - evaluate - plot)}   "
          f"({(build - evaluate - plot) / build:.0%} of the build)")
    say()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rows", type=int, default=1_000_000)
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()

    notebook_shell()
    frontend = Frontend()
    with frontend.installed():
        measure(frontend, *demo_panel(frontend), args.repeat)
        measure(frontend, *synthetic_panel(args.rows), args.repeat)
    return 0


if __name__ == "__main__":
    sys.exit(main())
