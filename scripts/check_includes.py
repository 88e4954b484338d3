#!/usr/bin/env python3
"""Checks the include graph of the panel module (src/vexo/dashboard/fairness_panel).

    python3 scripts/check_includes.py

Prints the graph's size and every fault, and exits 1 when there is one:
- a loop of includes between files;
- a loop between units, a unit being a .cpp with the .hpp of the same name
  beside it (a header alone is a unit of its own);
- a folder that includes one standing above it or beside it. From the bottom:
  the shared files (the module's own folder, and interfaces/), which include
  one another; the tab folders (setting_tab/, evaluation_tabs/,
  mitigation_tabs/); the two dashboards (single_model_dashboard/,
  comparison_dashboard/), which dispatch to the tabs; module.cpp, the entry.
  Folders on one step (two tab folders, the two dashboards) include neither
  the other.
An include that names no file of the module must name one of src/vexo/common/
(the headers every module shares), else it is a fault too.
"""

import re
import sys
from collections import defaultdict
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent / "src" / "vexo"
MODULE = ROOT / "dashboard" / "fairness_panel"
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)

SHARED, TABS, DASHBOARDS, ENTRY = 1, 2, 3, 4
STEP = {"": SHARED, "interfaces": SHARED,
        "setting_tab": TABS, "evaluation_tabs": TABS, "mitigation_tabs": TABS,
        "single_model_dashboard": DASHBOARDS, "comparison_dashboard": DASHBOARDS}
STEP_NAMES = {SHARED: "shared", TABS: "tabs", DASHBOARDS: "dashboards", ENTRY: "entry"}


def folder(path):
    parent = path.parent.relative_to(MODULE).as_posix()
    return "" if parent == "." else parent


def step(path):
    if path == MODULE / "module.cpp":
        return ENTRY
    return STEP.get(folder(path))


def unit(path):
    return path.with_suffix("").relative_to(MODULE).as_posix()


def resolve(source, name):
    """The file an include names, as the compiler finds it: beside the source,
    then from the module's folder (both are on the include path)."""
    for base in (source.parent, MODULE, ROOT):
        candidate = (base / name).resolve()
        if candidate.is_file():
            return candidate
    return None


def loops(edges):
    """The strongly connected components of more than one node, or of one
    node that includes itself (Tarjan's algorithm, iterative)."""
    index, low, on_stack, stack, found, counter = {}, {}, set(), [], [], [0]
    nodes = sorted(set(edges) | {n for targets in edges.values() for n in targets})
    for start in nodes:
        if start in index:
            continue
        work = [(start, iter(sorted(edges.get(start, ()))))]
        index[start] = low[start] = counter[0]
        counter[0] += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, targets = work[-1]
            advanced = False
            for target in targets:
                if target not in index:
                    index[target] = low[target] = counter[0]
                    counter[0] += 1
                    stack.append(target)
                    on_stack.add(target)
                    work.append((target, iter(sorted(edges.get(target, ())))))
                    advanced = True
                    break
                if target in on_stack:
                    low[node] = min(low[node], index[target])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len(component) > 1 or node in edges.get(node, ()):
                    found.append(sorted(component))
    return found


def main():
    files = sorted(p for p in MODULE.rglob("*") if p.suffix in (".cpp", ".hpp"))
    faults = []
    file_edges, unit_edges = defaultdict(set), defaultdict(set)
    folder_edges = defaultdict(set)
    for source in files:
        rel = source.relative_to(MODULE).as_posix()
        if step(source) is None:
            faults.append(f"{rel}: in a folder the check does not place: {folder(source)}/")
        for name in INCLUDE.findall(source.read_text()):
            target = resolve(source, name)
            if target is None:
                faults.append(f'{rel}: "{name}" names no file')
                continue
            if not target.is_relative_to(MODULE):
                if not target.is_relative_to(ROOT / "common"):
                    faults.append(f'{rel}: "{name}" is outside the module and src/vexo/common/')
                continue
            file_edges[rel].add(target.relative_to(MODULE).as_posix())
            if unit(source) != unit(target):
                unit_edges[unit(source)].add(unit(target))
            if folder(source) == folder(target):
                continue
            folder_edges["module.cpp" if step(source) == ENTRY else (folder(source) or ".")].add(folder(target) or ".")
            here, there = step(source), step(target)
            if here is None or there is None:
                continue
            if there > here or (there == here and here != SHARED):
                where = "above" if there > here else "beside"
                faults.append(f'{rel} ({STEP_NAMES[here]}) includes "{name}", '
                              f"a folder {where} it ({STEP_NAMES[there]})")
    for kind, edges in (("files", file_edges), ("units", unit_edges)):
        for component in loops(edges):
            faults.append(f"a loop of {kind}: " + " -> ".join(component))

    units = {unit(p) for p in files}
    print(f"{MODULE.relative_to(ROOT.parent.parent)}: {len(files)} files, "
          f"{sum(map(len, file_edges.values()))} includes between them; {len(units)} units, "
          f"{sum(map(len, unit_edges.values()))} edges between units")
    print("folders and the folders they include:")
    for name in sorted(folder_edges):
        label = name if name.endswith(".cpp") else name + "/"
        print(f"  {label:26} -> {', '.join(t + '/' for t in sorted(folder_edges[name]))}")
    print(f"loops of files: {sum(f.startswith('a loop of files') for f in faults)}; "
          f"loops of units: {sum(f.startswith('a loop of units') for f in faults)}")
    for fault in faults:
        print("FAULT:", fault)
    print("no fault" if not faults else f"{len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
