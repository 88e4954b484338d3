"""Speed of the "Setting" tab's category lists on 1,000,000 rows.

Run on demand (never in CI), from the repository root with the project installed:

    python bench/bench_setting_tab.py            # 1,000,000 rows
    python bench/bench_setting_tab.py --rows 200000

For columns of several kinds it prints the median time of choosing the column
in the tab's attribute drop-down (reading the data and filling both category
drop-downs) beside `numpy.unique` of the same column, which is what the lists
hold where NumPy can sort; and the time of building the tab, which lists the
first column's categories twice.
"""

import argparse
import os
import statistics
import time

os.environ.setdefault("MPLBACKEND", "Agg")

import ipywidgets
import ipywidgets.widgets.interaction
import numpy as np
import pandas as pd

import vexo.dashboard.fairness_panel as fairness_panel


class DataOnlyService:
    """What the tab reads from a service, over a given frame."""

    def __init__(self, frame):
        self.frame = frame
        self.estimator = None
        self.target_name = "target"

    def get_df(self):
        return self.frame

    def get_group_df(self):
        return pd.DataFrame(columns=["Attribute", "Type", "Reference", "Protected"])


def columns(rows, seed=0):
    rng = np.random.default_rng(seed)
    return pd.DataFrame({
        "sex (text)": rng.choice(["F", "M", "X"], rows),
        "region (category)": pd.Categorical(rng.choice([f"r{k}" for k in range(50)], rows)),
        "code (integers)": rng.integers(0, 50, rows),
        "id (a million texts)": np.arange(rows).astype(str),
        "gender (text with gaps)": rng.choice(np.array(["F", "M", None], dtype=object), rows),
        "target": rng.integers(0, 2, rows),
    })


def reference_dropdown():
    """The reference category drop-down of the tab built last."""
    from ipywidgets.widgets.widget import _instances

    return [w for w in _instances.values()
            if isinstance(w, ipywidgets.Dropdown) and w.tooltip == "Choose Reference group"][-1]


def median_seconds(function, repeat):
    function()
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        function()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rows", type=int, default=1_000_000)
    parser.add_argument("--repeat", type=int, default=5)
    options = parser.parse_args()

    frame = columns(options.rows)
    # No notebook here: the tab's displays go nowhere.
    nothing = lambda *args, **kwargs: None  # noqa: E731
    fairness_panel.display = fairness_panel.clear_output = ipywidgets.widgets.interaction.clear_output = nothing
    fairness_panel.is_regressor = lambda estimator: False
    panel = fairness_panel.FairnessPanel(registered_pipeline={})
    panel.fairness_api = DataOnlyService(frame)
    panel.columns = list(frame.columns)
    panel.meta_info = {name: {"type": "categorical"} for name in frame.columns}
    tab = panel.pair_panel()
    select_col = tab.children[2].children[1].children[0]

    print(f"{options.rows:,} rows; warm: median of {options.repeat} runs after one untimed run\n")
    print(f"{'column':28} {'choose it':>10} {'of which the drop-downs':>24} {'numpy.unique':>13}")
    for name in frame.columns[:-1]:
        def choose():
            select_col.value = "By Weights"
            select_col.value = name

        chosen = median_seconds(choose, options.repeat)
        # Handing the list to two drop-downs costs what the widget library takes.
        categories = list(reference_dropdown().options)
        dropdowns = [ipywidgets.Dropdown(), ipywidgets.Dropdown()]

        def fill():
            for dropdown in dropdowns:
                dropdown.options = categories

        try:
            numpy_time = f"{median_seconds(lambda: np.unique(frame[name]), options.repeat):12.3f}s"
        except TypeError:
            numpy_time = f"{'cannot sort':>13}"
        print(f"{name:28} {chosen:9.3f}s {median_seconds(fill, options.repeat):23.3f}s {numpy_time}")
    print(f"\nbuilding the tab: {median_seconds(panel.pair_panel, options.repeat):.3f}s")


if __name__ == "__main__":
    main()
