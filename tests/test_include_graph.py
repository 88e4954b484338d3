"""The include graph of the C++ sources (src/vexo): no loop of includes between
files or between units (a .cpp with the .hpp of the same name beside it; a
header alone is a unit of its own), every include names a file of its own
module or of src/vexo/common/, and within the panel module and the service
no folder includes one that stands above it or beside it.

    python3 tests/test_include_graph.py

prints the graph's size, the folders each folder includes, and every fault.
"""

import re
import sys
from collections import defaultdict
from pathlib import Path

import pytest

SRC = Path(__file__).resolve().parent.parent / "src" / "vexo"
COMMON = SRC / "common"
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def module_folders():
    """The extension modules' folders, as CMakeLists.txt builds them."""
    cmake = (SRC.parent.parent / "CMakeLists.txt").read_text()
    return [SRC / name for name in re.findall(r"^vexo_module\(\w+\s+([\w/]+)\)", cmake, re.MULTILINE)]


class Floors:
    """The folders of one module from the bottom up. A folder includes only
    folders on floors below its own, and none beside it unless its floor is
    `shared` (folders that include one another freely). `entry` names the
    files of the module's own folder that stand on a floor of their own
    (module.cpp, the bindings)."""

    def __init__(self, module, floors, shared=(), entry=None):
        self.module = SRC / module
        self.names = [name for name, _ in floors]
        self.step = {folder: k for k, (_, folders) in enumerate(floors) for folder in folders}
        self.shared = {self.names.index(name) for name in shared}
        self.entry = entry or {}

    def describe(self):
        def members(k, name):
            folders = [(folder or ".") + "/" for folder, step in self.step.items() if step == k]
            return folders + [rel for rel, floor in self.entry.items() if floor == name]
        return "; ".join(f"{name} ({', '.join(members(k, name))})" for k, name in enumerate(self.names))

    def floor(self, path):
        """The floor of a file of the module (None: in no placed folder)."""
        rel = path.relative_to(self.module).as_posix()
        if rel in self.entry:
            return self.names.index(self.entry[rel])
        parent = path.parent.relative_to(self.module).as_posix()
        return self.step.get("" if parent == "." else parent)


PANEL = Floors(
    "dashboard/fairness_panel",
    [("shared", ["", "interfaces"]),
     ("tabs", ["setting_tab", "evaluation_tabs", "mitigation_tabs"]),
     ("dashboards", ["single_model_dashboard", "comparison_dashboard"]),
     ("entry", [])],
    shared=["shared"], entry={"module.cpp": "entry"})

SERVICE = Floors(
    "workflow/fairness_api",
    [("data", ["data"]),
     ("compute", ["compute"]),
     ("charts", ["charts"]),
     ("services", [""]),
     ("members", ["evaluation", "mitigation"]),
     ("bindings", [])],
    entry={"module.cpp": "bindings"})


def folder_of(path, module):
    parent = path.parent.relative_to(module).as_posix()
    return "./" if parent == "." else parent + "/"


class Graph:
    """Every quoted include of src/vexo, resolved as the compiler does: beside
    the file, then from its module's folder, then from src/vexo."""

    def __init__(self):
        modules = module_folders()
        self.files = sorted(p for p in SRC.rglob("*") if p.suffix in (".cpp", ".hpp"))
        self.module = {}
        self.includes = defaultdict(set)  # file -> files
        self.faults = []
        for source in self.files:
            home = next((m for m in modules + [COMMON] if source.is_relative_to(m)), None)
            self.module[source] = home
            if home is None:
                self.faults.append(f"{self.rel(source)}: in no module's folder")
                continue
            for name in INCLUDE.findall(source.read_text()):
                target = next((c for c in ((source.parent / name).resolve(), (home / name).resolve(),
                                           (SRC / name).resolve()) if c.is_file()), None)
                if target is None:
                    self.faults.append(f'{self.rel(source)}: "{name}" names no file')
                elif not (target.is_relative_to(home) or target.is_relative_to(COMMON)):
                    self.faults.append(f'{self.rel(source)}: "{name}" is outside its module and src/vexo/common/')
                else:
                    self.includes[source].add(target)

    @staticmethod
    def rel(path):
        return path.relative_to(SRC).as_posix()

    def edges(self, by):
        out = defaultdict(set)
        for source, targets in self.includes.items():
            for target in targets:
                if by(source) != by(target) or source == target:
                    out[by(source)].add(by(target))
        return out

    def file_edges(self):
        return self.edges(self.rel)

    def unit_edges(self):
        return self.edges(lambda path: self.rel(path.with_suffix("")))

    def floor_faults(self, floors):
        faults = []
        for source in self.files:
            if not source.is_relative_to(floors.module):
                continue
            here = floors.floor(source)
            if here is None:
                faults.append(f"{self.rel(source)}: in a folder the check does not place")
                continue
            for target in sorted(self.includes[source]):
                there = floors.floor(target) if target.is_relative_to(floors.module) else None
                if there is None or folder_of(source, floors.module) == folder_of(target, floors.module):
                    continue
                if there > here or (there == here and here not in floors.shared):
                    where = "above" if there > here else "beside"
                    faults.append(f"{self.rel(source)} ({floors.names[here]}) includes {self.rel(target)}, "
                                  f"a folder {where} it ({floors.names[there]})")
        return faults

    def folder_edges(self, floors):
        """Which folders each folder of the module includes (entry files by name)."""
        def place(path):
            rel = path.relative_to(floors.module).as_posix()
            return rel if rel in floors.entry else folder_of(path, floors.module)
        out = defaultdict(set)
        for source, targets in self.includes.items():
            if source.is_relative_to(floors.module):
                for target in targets:
                    if target.is_relative_to(floors.module) and place(source) != place(target):
                        out[place(source)].add(place(target))
        return out


def loops(edges):
    """The strongly connected components of more than one node, or of one
    node that includes itself (Tarjan's algorithm, iterative)."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    nodes = sorted(set(edges) | {n for targets in edges.values() for n in targets})
    for start in nodes:
        if start in index:
            continue
        index[start] = low[start] = len(index)
        stack.append(start)
        on_stack.add(start)
        work = [(start, iter(sorted(edges.get(start, ()))))]
        while work:
            node, targets = work[-1]
            for target in targets:
                if target not in index:
                    index[target] = low[target] = len(index)
                    stack.append(target)
                    on_stack.add(target)
                    work.append((target, iter(sorted(edges.get(target, ())))))
                    break
                if target in on_stack:
                    low[node] = min(low[node], index[target])
            else:
                work.pop()
                if work:
                    low[work[-1][0]] = min(low[work[-1][0]], low[node])
                if low[node] == index[node]:
                    component = []
                    while not component or component[-1] != node:
                        component.append(stack.pop())
                        on_stack.discard(component[-1])
                    if len(component) > 1 or node in edges.get(node, ()):
                        found.append(sorted(component))
    return found


@pytest.fixture(scope="module")
def graph():
    return Graph()


def test_every_include_names_a_file_of_its_module_or_common(graph):
    assert graph.faults == []


@pytest.mark.parametrize("kind", ["file", "unit"])
def test_no_loop_of_includes(graph, kind):
    edges = graph.file_edges() if kind == "file" else graph.unit_edges()
    assert loops(edges) == []


@pytest.mark.parametrize("floors", [PANEL, SERVICE], ids=["panel", "service"])
def test_folders_include_only_folders_below_them(graph, floors):
    assert graph.floor_faults(floors) == []


@pytest.mark.parametrize("edges, expected", [
    ({"a": {"b"}, "b": {"c"}, "c": {"a"}, "d": {"a"}}, [["a", "b", "c"]]),
    ({"a": {"a"}, "b": {"a"}}, [["a"]]),
    ({"a": {"b", "c"}, "b": {"c"}, "c": set()}, []),
    ({"a": {"b"}, "b": {"a"}, "c": {"d"}, "d": {"c", "a"}}, [["a", "b"], ["c", "d"]]),
])
def test_loops_are_found(edges, expected):
    assert sorted(loops(edges)) == expected


def main():
    graph = Graph()
    files, units = graph.file_edges(), graph.unit_edges()
    print(f"src/vexo: {len(graph.files)} files, {sum(map(len, files.values()))} includes between them; "
          f"{len({graph.rel(p.with_suffix('')) for p in graph.files})} units, "
          f"{sum(map(len, units.values()))} edges between units")
    faults = list(graph.faults)
    for kind, edges in (("files", files), ("units", units)):
        found = loops(edges)
        print(f"loops of {kind}: {len(found)}")
        faults += [f"a loop of {kind}: " + " -> ".join(component) for component in found]
    for floors in (PANEL, SERVICE):
        print(f"{graph.rel(floors.module)}, floors from the bottom: {floors.describe()}")
        for name, targets in sorted(graph.folder_edges(floors).items()):
            print(f"  {name:26} -> {', '.join(sorted(targets))}")
        faults += graph.floor_faults(floors)
    for fault in faults:
        print("FAULT:", fault)
    print("no fault" if not faults else f"{len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
