"""Speed of the "Setting" tab's category lists on 1,000,000 rows.

Run on demand (never in CI), from the repository root with the project installed:

    python bench/bench_setting_tab.py            # 1,000,000 rows
    python bench/bench_setting_tab.py --rows 200000 --repeat 3
    python bench/bench_setting_tab.py --rows 10000000 --columns shared,own   # the two kinds of text column

The tab runs on the real service, over a model registered with columns of
several kinds (every row but the first evaluated), in the tests' recording
notebook front end. For each column it prints the time of choosing it in the
tab's attribute drop-down (the service's data read, both category drop-downs
filled), the first choice ("first") apart from the median of the later ones;
what handing the list to two drop-downs costs alone; and
`np.sort(pd.unique(column))`, which is what a user writes for the same sorted
list. One profiled choice per column names the calls that cost most. Then the
time of building the tab, which lists the first column's categories.

Two text columns of Python objects hold the same three texts: in one, equal
texts share one object, as when pandas reads text from Arrow or Parquet; in
the other, each row holds an object of its own, as NumPy's `astype(object)`
makes them. `--columns` picks columns by the first word of their names.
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

TEXTS = np.array(["female", "male", "other"], dtype=object)
MAKERS = {
    "sex (text)": lambda rng, rows: rng.choice(["F", "M", "X"], rows),
    "region (category)": lambda rng, rows: pd.Categorical(rng.choice([f"r{k}" for k in range(50)], rows)),
    "code (integers)": lambda rng, rows: rng.integers(0, 50, rows),
    "id (a million texts)": lambda rng, rows: np.arange(rows).astype(str),
    "gender (text with gaps)": lambda rng, rows: rng.choice(np.array(["F", "M", None], dtype=object), rows),
    "shared (text objects)": lambda rng, rows: pd.Series(TEXTS[rng.integers(0, len(TEXTS), rows)], dtype=object),
    "own (text object per row)": lambda rng, rows: pd.Series(
        rng.choice(TEXTS.astype(str), rows).astype(object), dtype=object),
}
COLUMNS = list(MAKERS)


def columns(rows, names, seed=0):
    rng = np.random.default_rng(seed)
    frame = {name: MAKERS[name](rng, rows) for name in names}
    frame["score"] = rng.random(rows)
    frame["target"] = rng.integers(0, 2, rows)
    return pd.DataFrame(frame)


def sorted_categories(column):
    try:
        return f"{Times(timing.repeat(lambda _: np.sort(pd.unique(column)), 5, warm_up=True)[0].seconds).cell():>26}"
    except TypeError:
        return f"{'cannot sort (None beside text)':>26}"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rows", type=int, default=1_000_000)
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--columns", default="", help="first words of the column names, comma-separated (default all)")
    options = parser.parse_args()
    chosen = [name for name in COLUMNS
              if not options.columns or name.split()[0] in options.columns.split(",")]

    frame = columns(options.rows + 1, chosen)
    pipeline = register_pipeline(ScoreClassifier().fit(None, None), frame, "target", ["score"],
                                 categorical=[name for name in ["code (integers)"] if name in chosen],
                                 train_index=np.array([0]))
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
        for name in chosen:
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
