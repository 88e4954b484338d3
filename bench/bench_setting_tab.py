"""Speed of the "Setting" tab's category lists on 1,000,000 rows.

Run on demand (never in CI), from the repository root with the project installed:

    python bench/bench_setting_tab.py            # 1,000,000 rows
    python bench/bench_setting_tab.py --rows 200000 --repeat 3

The tab runs on the real service, over a model registered with columns of
several kinds (every row but the first evaluated), in the tests' recording
notebook front end. For each column it prints the time of choosing it in the
tab's attribute drop-down (the service's data read, both category drop-downs
filled), the first choice ("first") apart from the median of the later ones;
what handing the list to two drop-downs costs alone; and
`np.sort(pd.unique(column))`, which is what a user writes for the same sorted
list. One profiled choice per column names the calls that cost most. Then the
time of building the tab, which lists the first column's categories.
"""

import argparse
import os
import sys

os.environ.setdefault("MPLBACKEND", "Agg")
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import ipywidgets  # noqa: E402
import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402

import driving  # noqa: E402
import timing  # noqa: E402
from timing import Times, duration, say  # noqa: E402
from score_models import ScoreClassifier  # noqa: E402
import vexo.dashboard.fairness_panel as fairness_panel  # noqa: E402
from vexo.pipeline import register_pipeline  # noqa: E402

COLUMNS = ["sex (text)", "region (category)", "code (integers)", "id (a million texts)", "gender (text with gaps)"]


def columns(rows, seed=0):
    rng = np.random.default_rng(seed)
    return pd.DataFrame({
        "sex (text)": rng.choice(["F", "M", "X"], rows),
        "region (category)": pd.Categorical(rng.choice([f"r{k}" for k in range(50)], rows)),
        "code (integers)": rng.integers(0, 50, rows),
        "id (a million texts)": np.arange(rows).astype(str),
        "gender (text with gaps)": rng.choice(np.array(["F", "M", None], dtype=object), rows),
        "score": rng.random(rows),
        "target": rng.integers(0, 2, rows),
    })


def sorted_categories(column):
    try:
        return f"{Times(timing.repeat(lambda _: np.sort(pd.unique(column)), 5, warm_up=True)[0].seconds).cell():>26}"
    except TypeError:
        return f"{'cannot sort (None beside text)':>26}"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rows", type=int, default=1_000_000)
    parser.add_argument("--repeat", type=int, default=5)
    options = parser.parse_args()

    frame = columns(options.rows + 1)
    pipeline = register_pipeline(ScoreClassifier().fit(None, None), frame, "target", ["score"],
                                 categorical=["code (integers)"], train_index=np.array([0]))
    evaluated = frame.iloc[1:]
    frontend = driving.front_end()
    with frontend.installed():
        timing.traced_services()
        panel = fairness_panel.FairnessPanel(registered_pipeline={"model": pipeline})
        card = driving.Card(frontend, panel)
        card.choose_model("model")
        tab = driving.SettingTab(frontend, card.choose_tab("Setting"))

        say(f"{options.rows:,} evaluated rows; {timing.environment()}")
        say(f"times: the first choice, then the median [range] of {options.repeat} more\n")
        say(f"{'column':26} {'first':>9} {'later':>26} {'of which two drop-downs':>26} "
            f"{'np.sort(pd.unique(col))':>26}")
        profiles = {}
        for name in COLUMNS:
            def choose(_):
                tab.choose_attribute(name)

            def away():
                tab.choose_attribute("By Weights")

            first, _ = timing.repeat(choose, 1, setup=away, gc_off=False)
            later, _ = timing.repeat(choose, options.repeat, setup=away, gc_off=False)
            away()
            profiles[name], _ = timing.profiled(lambda: choose(None))
            categories = list(frontend.find(tab.root, ipywidgets.Dropdown,
                                            where=lambda w: w.tooltip == "Choose Reference group").options)
            dropdowns = [ipywidgets.Dropdown(), ipywidgets.Dropdown()]

            def fill(_):
                for dropdown in dropdowns:
                    dropdown.options = categories

            filling, _ = timing.repeat(fill, options.repeat, warm_up=True)
            say(f"{name:26} {duration(first.median):>9} {later.cell():>26} {filling.cell():>26} "
                f"{sorted_categories(evaluated[name])}")
        build, _ = timing.repeat(lambda _: panel.pair_panel(), options.repeat, warm_up=True, gc_off=False)
        say(f"\nbuilding the tab (`pair_panel()`): {build.cell()}")
        say("\nwhere a choice's time goes (one profiled choice each)")
        for name, split in profiles.items():
            say(f"  {name} — {duration(split.seconds)} profiled: {split.shares()}")
            for caller, callee, count, spent in split.crossings[:4]:
                say(f"      {duration(spent):>9}  {callee} ×{count}  (from {caller})")


if __name__ == "__main__":
    main()
