"""Widgets and memory kept by a dashboard over many tab switches, and by a card
that is closed and dropped.

Run on demand (never in CI), from the repository root with the project installed:

    python bench/bench_tab_switching.py                 # 1,000 switches per dashboard
    python bench/bench_tab_switching.py --switches 200 --rows 5000

Both dashboards run on the real service over the demo's credit data: the
single-model card cycles "Setting", "Metrics", "Segmented", the comparison card
"Setting", "Metrics", "Segment", each tab
with a group pair defined, so every switch builds a tab and draws its chart.
After a warm-up round the bench prints the live widgets (ipywidgets'
registry) and the process's memory (resident set, and what Python's allocator
holds) at checkpoints, and the growth per switch. Then a card on `--drop-rows`
rows is built, used, closed and dropped, and the memory it leaves is printed.

No notebook front end runs: displays go to a shell that drops them, as a
kernel with no browser attached would.
"""

import argparse
import contextlib
import gc
import os
import sys
import time
import tracemalloc
import warnings
from pathlib import Path

os.environ.setdefault("MPLBACKEND", "Agg")
ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "bench"))

import ipywidgets as widgets  # noqa: E402
import matplotlib.pyplot as plt  # noqa: E402
from ipywidgets.widgets import widget as widget_module  # noqa: E402
from sklearn.linear_model import LogisticRegression  # noqa: E402

import timing  # noqa: E402
from credit_data import make_credit_data  # noqa: E402
from harness import notebook_shell  # noqa: E402
from vexo.dashboard.fairness_panel import FairnessComparePanel, FairnessPanel  # noqa: E402
from vexo.pipeline import register_pipeline  # noqa: E402

FEATURES = ["income", "credit_history_years", "open_accounts", "debt_to_income", "delinquencies"]


def live_widgets() -> int:
    return len(widget_module._instances)


def resident_mb() -> float:
    with open("/proc/self/statm") as statm:
        pages = int(statm.read().split()[1])
    return pages * os.sysconf("SC_PAGE_SIZE") / 2**20


def python_mb() -> float:
    return tracemalloc.get_traced_memory()[0] / 2**20


@contextlib.contextmanager
def quiet():
    """What the dashboards print ("Calculating...") goes nowhere."""
    with open(os.devnull, "w") as nowhere, contextlib.redirect_stdout(nowhere):
        yield


def settled():
    plt.close("all")
    gc.collect()
    gc.collect()


def registered_models(rows: int) -> dict:
    data = make_credit_data(rows).drop(columns=["credit_limit"])
    models = {}
    for name, c in [("Approval A", 1.0), ("Approval B", 0.05)]:
        model = LogisticRegression(C=c, max_iter=1000).fit(data[FEATURES], data["approved"])
        models[name] = register_pipeline(model, data, "approved", FEATURES)
    return models


def single_model_card(models):
    panel = FairnessPanel(registered_pipeline=models)
    card = panel.fairness_panel()
    card.children[0].children[0].value = "Approval A"
    panel.fairness_api.add_reference(column="gender", reference="Male")
    panel.fairness_api.add_protected(column="gender", protected="Female")
    toggle = newest_tab_bar()
    return card, toggle, ["Setting", "Metrics", "Segmented"]


def comparison_card(models):
    panel = FairnessComparePanel(registered_pipeline=models)
    card = panel.compare_high_code_panel("Approval A", "Approval B")
    panel.compare_api.add_reference(column="gender", reference="Male")
    panel.compare_api.add_protected(column="gender", protected="Female")
    toggle = newest_tab_bar()
    return card, toggle, ["Setting", "Metrics", "Segment"]


def newest_tab_bar():
    """The tab bar just shown: no front end records the displays here."""
    bars = [w for w in widget_module._instances.values()
            if isinstance(w, widgets.ToggleButtons) and "narrow-tab-fairness" in w._dom_classes]
    return bars[-1]


def run_switches(name, make_card, models, switches):
    with quiet():
        card, toggle, tabs = make_card(models)
        for tab in tabs * 2 + tabs[:1]:  # warm-up: every tab built twice, caches filled
            toggle.value = tab
    settled()
    start = (live_widgets(), resident_mb(), python_mb())
    print(f"\n{name}: {switches} switches over {', '.join(tabs)}")
    print(f"  {'switches':>9} {'live widgets':>13} {'resident MB':>12} {'python MB':>10}")
    print(f"  {0:>9} {start[0]:>13} {start[1]:>12.1f} {start[2]:>10.1f}")
    began = time.perf_counter()
    # Checkpoints where the first tab is on show again, so that they compare alike.
    checkpoints = {k * switches // 10 // len(tabs) * len(tabs) for k in range(1, 11)} - {0}
    last = (0, start)
    for i in range(1, switches + 1):
        with quiet():
            toggle.value = tabs[i % len(tabs)]
        plt.close("all")
        if i in checkpoints:
            settled()
            last = (i, (live_widgets(), resident_mb(), python_mb()))
            print(f"  {i:>9} {last[1][0]:>13} {last[1][1]:>12.1f} {last[1][2]:>10.1f}")
    elapsed = time.perf_counter() - began
    count, end = last
    print(f"  from switch 0 to {count}, per switch: {(end[0] - start[0]) / count:+.3f} widgets, "
          f"{(end[1] - start[1]) * 1024 / count:+.1f} kB resident, "
          f"{(end[2] - start[2]) * 1024 / count:+.1f} kB Python; {1000 * elapsed / switches:.0f} ms a switch")
    with quiet():
        card.close()


def dropped_card(rows):
    settled()
    before = (live_widgets(), resident_mb(), python_mb())
    models = registered_models(rows)
    with quiet():
        card, toggle, tabs = single_model_card(models)
        for tab in tabs:
            toggle.value = tab
    used = (live_widgets(), resident_mb(), python_mb())
    with quiet():
        card.close()
    del card, toggle, models
    settled()
    after = (live_widgets(), resident_mb(), python_mb())
    print(f"\nA card on {rows:,} rows: built, every tab shown, closed and dropped")
    print(f"  {'':>14} {'live widgets':>13} {'resident MB':>12} {'python MB':>10}")
    for label, (w, r, p) in [("before", before), ("in use", used), ("dropped", after)]:
        print(f"  {label:>14} {w:>13} {r:>12.1f} {p:>10.1f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--switches", type=int, default=1000)
    parser.add_argument("--rows", type=int, default=4000, help="rows of the data set the switching runs on")
    parser.add_argument("--drop-rows", type=int, default=200_000, help="rows of the card that is dropped")
    args = parser.parse_args()

    warnings.simplefilter("ignore")
    print(timing.environment())
    notebook_shell()
    tracemalloc.start()
    models = registered_models(args.rows)
    run_switches("Single-model card", single_model_card, models, args.switches)
    run_switches("Comparison card", comparison_card, models, args.switches)
    dropped_card(args.drop_rows)


if __name__ == "__main__":
    main()
