"""What the benchmarks share: repeated timings with their spread, the versions
they ran on, peak resident memory, where a call's time goes (a profile split by
library), and a plain matplotlib render to set a chart beside."""

from __future__ import annotations

import cProfile
import gc
import io
import os
import platform
import pstats
import re
import statistics
import subprocess
import sys
import time
from collections import Counter
from dataclasses import dataclass, field
from pathlib import Path

os.environ.setdefault("MPLBACKEND", "Agg")

ROOT = Path(__file__).resolve().parents[1]
for folder in ("tests", "demo"):
    if str(ROOT / folder) not in sys.path:
        sys.path.insert(0, str(ROOT / folder))


# --- timings ----------------------------------------------------------------

@dataclass
class Times:
    """Seconds of repeated runs of one thing."""

    seconds: list[float] = field(default_factory=list)

    @property
    def median(self) -> float:
        return statistics.median(self.seconds)

    @property
    def low(self) -> float:
        return min(self.seconds)

    @property
    def high(self) -> float:
        return max(self.seconds)

    def cell(self, width: int = 0) -> str:
        """"123 ms [110–141] ×5": the median, the range of the runs and their count."""
        if not self.seconds:
            return "n/a".rjust(width)
        if len(self.seconds) == 1:
            return f"{duration(self.median)} ×1".rjust(width)
        return f"{duration(self.median)} [{duration(self.low, False)}–{duration(self.high, False)}] ×{len(self.seconds)}" \
            .rjust(width)


def duration(seconds: float, unit: bool = True) -> str:
    """Milliseconds below 10 s, with the digits that matter."""
    ms = seconds * 1e3
    text = f"{ms:.2f}" if ms < 10 else f"{ms:.1f}" if ms < 100 else f"{ms:.0f}"
    return text + (" ms" if unit else "")


def repeat(function, runs: int, setup=None, warm_up: bool = False, gc_off: bool = True) -> tuple[Times, object]:
    """`runs` timed calls of `function(state)` and the last result; `setup()` (untimed) makes a fresh state.

    With `gc_off` the garbage collector runs once before and stays off during
    the runs, as `timeit` does (a collection walks memory and leaves the caches
    cold); a bench of what the user waits for leaves it on.
    """
    if warm_up:
        function(setup() if setup else None)
    times, result = Times(), None
    gc.collect()
    if gc_off:
        gc.disable()
    try:
        for _ in range(runs):
            state = setup() if setup else None
            start = time.perf_counter()
            result = function(state)
            times.seconds.append(time.perf_counter() - start)
    finally:
        gc.enable()
    return times, result


def once(function) -> tuple[float, object]:
    """Seconds of one call and its result."""
    start = time.perf_counter()
    result = function()
    return time.perf_counter() - start, result


# --- what the run ran on ----------------------------------------------------

def environment() -> str:
    import matplotlib
    import numpy
    import pandas
    import sklearn

    cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()
    threads = os.environ.get("VEXO_THREADS", "one per core")
    return (f"Python {platform.python_version()}, NumPy {numpy.__version__}, pandas {pandas.__version__}, "
            f"scikit-learn {sklearn.__version__}, matplotlib {matplotlib.__version__}; {cores} cores, "
            f"VEXO_THREADS {threads}; load average {os.getloadavg()[0]:.1f}")


def say(*text) -> None:
    """To the terminal, also while a recording front end holds sys.stdout."""
    print(*text, file=sys.__stdout__, flush=True)


# --- resident memory --------------------------------------------------------

# Large blocks come from the system and go back to it when freed, so memory
# freed before a step cannot hide memory the step takes.
MEMORY_ENVIRONMENT = {"MALLOC_MMAP_THRESHOLD_": "65536", "MALLOC_TRIM_THRESHOLD_": "65536"}


def status_bytes(field_name: str) -> int:
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field_name + ":"):
                return int(line.split()[1]) * 1024
    raise OSError(f"no {field_name} in /proc/self/status")


def reset_peak() -> int:
    """Resets the kernel's peak mark (Linux); the resident bytes now."""
    gc.collect()
    with open("/proc/self/clear_refs", "w") as refs:
        refs.write("5")
    return status_bytes("VmRSS")


def peak_extra_bytes(function) -> tuple[int, object]:
    """The peak resident memory `function()` adds to what was resident before it, and its result."""
    before = reset_peak()
    result = function()
    return status_bytes("VmHWM") - before, result


def run_child(arguments: list[str], memory: bool = False) -> dict:
    """What this interpreter, running `arguments` (a bench script and its flags) in a new process, wrote as
    JSON to the file named by the `--out FILE` added to them; its own output goes to the terminal."""
    import json
    import tempfile

    env = dict(os.environ, **MEMORY_ENVIRONMENT) if memory else None
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "result.json")
        done = subprocess.run([sys.executable, *arguments, "--out", out], env=env)
        if done.returncode != 0:
            raise RuntimeError(f"{' '.join(arguments)} failed (exit status {done.returncode})")
        with open(out) as result:
            return json.load(result)


# --- where the time goes ----------------------------------------------------

# A file belongs to the library of the first folder under site-packages; these
# folders count as the library named.
LIBRARIES = {
    "sklearn": "sklearn", "scipy": "sklearn", "joblib": "sklearn", "threadpoolctl": "sklearn",
    "pandas": "pandas", "jinja2": "pandas", "markupsafe": "pandas", "dateutil": "pandas",
    "numpy": "numpy",
    "matplotlib": "matplotlib", "PIL": "matplotlib", "kiwisolver": "matplotlib", "contourpy": "matplotlib",
    "fontTools": "matplotlib", "pyparsing": "matplotlib", "cycler": "matplotlib",
}
SPLIT = ["sklearn", "pandas", "numpy", "matplotlib", "C++"]
SPLIT_NAMES = {"sklearn": "sklearn", "pandas": "pandas", "numpy": "NumPy", "matplotlib": "matplotlib",
               "C++": "vexo C++", "rest": "widgets+display"}
_BUILTIN = re.compile(r"<built-in method ([\w.]*)>$")
BENCH = Path(__file__).resolve().parent
# The tests' synthetic models stand for scikit-learn's.
MODELS = ROOT / "tests" / "score_models.py"


def category(key) -> str:
    """The library a profiler entry (file, line, name) belongs to, "C++" for vexo's own, or "rest"."""
    filename, _, name = key
    if filename == "~":
        if "numpy" in name:
            return "numpy"
        if "pandas" in name:
            return "pandas"
        if "sklearn" in name or "scipy" in name:
            return "sklearn"
        if "matplotlib" in name or "ft2font" in name:
            return "matplotlib"
        builtin = _BUILTIN.match(name)
        # pybind11's functions: module-level ones carry their module, the
        # callbacks the panel makes at run time carry none.
        if builtin and (builtin.group(1).startswith("vexo.") or "." not in builtin.group(1)):
            return "C++"
        return "rest"
    path = Path(filename)
    if path.parent == BENCH:
        # A C++ call without a profiler event of its own (a class call, a
        # bound method called with **arguments) runs inside the bench's
        # function that makes it, whose own work is next to nothing.
        return "C++"
    if path == MODELS:
        return "sklearn"
    parts = path.parts
    if "site-packages" in parts:
        after = parts[parts.index("site-packages") + 1:]
        if after:
            return LIBRARIES.get(after[0], "rest")
    return "rest"


def short_name(key) -> str:
    filename, line, name = key
    if filename == "~":
        builtin = _BUILTIN.match(name)
        if builtin:
            return builtin.group(1).replace("vexo.workflow.fairness_api.", "service.") or "(panel callback)"
        return name
    parts = Path(filename).parts
    if "site-packages" in parts:
        module = ".".join(parts[parts.index("site-packages") + 1:]).removesuffix(".py")
    else:
        module = Path(filename).stem
    return f"{module}:{name}"


@dataclass
class Split:
    """One profiled call: its seconds, their split by library, and the calls that crossed into a library."""

    seconds: float
    by_library: dict
    # (caller, callee, calls, seconds): a library entered from outside any library
    crossings: list
    # service member -> (calls, seconds), for services built by the benches' constructor
    service_calls: dict

    def shares(self) -> str:
        total = sum(self.by_library.values()) or 1.0
        parts = [f"{SPLIT_NAMES[name]} {self.by_library[name] / total:.0%}" for name in SPLIT + ["rest"]
                 if self.by_library.get(name, 0.0) / total >= 0.005]
        return ", ".join(parts)


def profiled(function) -> tuple[Split, object]:
    """`function()` run under cProfile, and where its time went.

    A library's time is what its functions took when called from outside every
    library (from vexo's C++, a widget callback or the benches): what sklearn
    spends in NumPy counts for sklearn. vexo's own time is the time its C++
    functions took themselves (NumPy or pandas C functions that the C++ calls
    without going through Python count there too). The rest is ipywidgets,
    traitlets, IPython's display and the recording front end. cProfile slows
    Python-heavy code more than C++, so the shares lean towards the libraries.
    """
    profile = cProfile.Profile()
    start = time.perf_counter()
    profile.enable()
    try:
        result = function()
    finally:
        profile.disable()
    seconds = time.perf_counter() - start
    stats = pstats.Stats(profile).stats
    libraries = set(SPLIT) - {"C++"}
    by_library = dict.fromkeys(SPLIT, 0.0)
    crossings = Counter()
    crossing_calls = Counter()
    services = {}
    called_from = {key: {category(caller) for caller in callers} for key, (*_, callers) in stats.items()}
    for key, (_, calls, own, inclusive, callers) in stats.items():
        kind = category(key)
        if kind == "C++":
            by_library["C++"] += own
        for caller, (_, edge_calls, _, edge_inclusive) in callers.items():
            caller_kind = category(caller)
            if caller[0] == "~" and caller_kind == "rest":
                # A builtin (str.join, sorted) that the library itself called: no crossing.
                caller_kind = kind if kind in called_from.get(caller, ()) else caller_kind
            if kind in libraries and caller_kind not in libraries:
                by_library[kind] += edge_inclusive
                crossings[(short_name(caller), short_name(key))] += edge_inclusive
                crossing_calls[(short_name(caller), short_name(key))] += edge_calls
            if kind == "C++" and caller[2] == "call_service":
                name = short_name(key)
                previous = services.get(name, (0, 0.0))
                services[name] = (previous[0] + edge_calls, previous[1] + edge_inclusive)
        if key[2] == "construct_service":
            previous = services.get("(construction)", (0, 0.0))
            services["(construction)"] = (previous[0] + calls, previous[1] + inclusive)
    by_library["rest"] = max(seconds - sum(by_library.values()), 0.0)
    top = sorted(((caller, callee, crossing_calls[(caller, callee)], spent)
                  for (caller, callee), spent in crossings.items()), key=lambda c: -c[3])
    return Split(seconds, by_library, top, services), result


class TracedService:
    """A service as the panel uses it, with each member called from Python so
    that a profile names the member and counts its calls."""

    def __init__(self, service):
        object.__setattr__(self, "service", service)

    def __getattr__(self, name):
        member = getattr(type(self.service), name, None)
        function = getattr(member, "__func__", None)  # a method of the C++ class
        if function is None:
            return getattr(self.service, name)
        service = self.service

        # The profiler sees a C function called from Python, not a bound method.
        def call_service(*args, **kwargs):
            return function(service, *args, **kwargs)
        return call_service

    def __setattr__(self, name, value):
        setattr(self.service, name, value)


def traced_services():
    """The panel module's service classes replaced by constructors of `TracedService`s of the real ones."""
    import vexo.dashboard.fairness_panel as fairness_panel

    def traced(real):
        def construct_service(*args, **kwargs):
            return TracedService(real(*args, **kwargs))
        return construct_service

    for name in ("FairnessAPI", "FairnessAPI_ziriv", "FairnessCompareAPI"):
        setattr(fairness_panel, name, traced(getattr(fairness_panel, name)))


# --- a plain matplotlib render ----------------------------------------------

def png_size(data: bytes) -> tuple[int, int]:
    """Width and height of a PNG, from its header."""
    return int.from_bytes(data[16:20], "big"), int.from_bytes(data[20:24], "big")


def plain_chart(width_px: int, height_px: int, panels: list[tuple]) -> bytes:
    """What a matplotlib user writes for a chart of this size and these bars, rendered to PNG.

    `panels`: one per axes, ("bar", bars) stacked, ("barh", bars) side by side,
    or ("lines", lines, points) stacked. Bars get a value label, the failing
    ones a hatch, and each axes a pass line, a title and labelled ticks.
    """
    import numpy as np
    from matplotlib.backends.backend_agg import FigureCanvasAgg
    from matplotlib.figure import Figure

    figure = Figure(figsize=(width_px / 100, height_px / 100), dpi=100)
    FigureCanvasAgg(figure)
    side_by_side = all(kind == "barh" for kind, *_ in panels)
    axes = figure.subplots(1 if side_by_side else len(panels), len(panels) if side_by_side else 1, squeeze=False)
    for ax, (kind, count, *points) in zip(axes.flat, panels):
        if kind == "lines":
            x = np.linspace(0, 1, points[0])
            for line in range(count):
                ax.plot(x, 0.5 + 0.4 * np.sin(3 * x + line), marker="o", markersize=3, label=f"pair {line}")
            ax.legend(fontsize=10)
        else:
            values = np.linspace(0.6, 1.2, count)
            draw = ax.bar if kind == "bar" else ax.barh
            bars = draw(range(count), values, color="#4c72b0", hatch=["//" if v < 0.8 else "" for v in values],
                        edgecolor="#c44e52")
            ax.bar_label(bars, fmt="%.3f", fontsize=10)
            (ax.axhline if kind == "bar" else ax.axvline)(0.8, color="#333333", linestyle="--")
            (ax.set_xticks if kind == "bar" else ax.set_yticks)(range(count), [f"group {i}" for i in range(count)])
        ax.set_title("AIR by group pair", fontsize=12)
    buffer = io.BytesIO()
    figure.savefig(buffer, format="png", dpi=100)
    return buffer.getvalue()
