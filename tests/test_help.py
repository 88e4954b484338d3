"""What help() tells a user about the public callables of our modules: every
argument by its name, and a line of what the callable does.

pybind11 names an argument it was not given a name for `arg0`, `arg1`, ...;
such an argument cannot be passed by keyword either. The signatures are read
from what the interpreter itself binds: a method with a text signature through
`inspect.signature`, a pybind11 function through the signatures it lists when
it is called with an argument it does not take (its docstring may carry a
signature line written by hand instead of its own).
"""

import importlib
import inspect
import re

import pytest
from real_data import credit

from vexo.workflow.fairness_api import FairnessAPI

MODULES = ["vexo.workflow.fairness_api", "vexo.pipeline", "vexo.dashboard.widgets", "vexo.dashboard.util",
           "vexo.dashboard.fairness_panel"]
PROBE = "_no_such_argument"
UNNAMED = re.compile(r"\barg\d+\b")


def ours(obj):
    return (getattr(obj, "__module__", None) or "").startswith("vexo")


def public_members():
    """(name, object) of every public callable and property of the modules,
    methods and properties of their classes included, each object once."""
    seen = set()

    def add(name, obj):
        if id(obj) not in seen:
            seen.add(id(obj))
            found.append((name, obj))

    found = []
    for module_name in MODULES:
        module = importlib.import_module(module_name)
        for name, obj in vars(module).items():
            if name.startswith("_") or not callable(obj) or not ours(obj):
                continue
            add(f"{obj.__module__}.{name}", obj)
            if not isinstance(obj, type):
                continue
            for klass in obj.__mro__:
                if not ours(klass):
                    continue
                for member, value in vars(klass).items():
                    if member.startswith("_") and member != "__init__":
                        continue
                    attribute = getattr(obj, member)
                    if type(attribute).__name__ == "wrapper_descriptor":
                        continue  # a pybind11 class without a constructor: not for the user to call
                    add(f"{klass.__module__}.{klass.__name__}.{member}",
                        value if isinstance(value, property) else attribute)
    return found


MEMBERS = public_members()
# A class's arguments are its __init__'s, walked as a member of its own.
CALLABLES = [(name, obj) for name, obj in MEMBERS if not isinstance(obj, (property, type))]


def signatures(name, obj):
    """The signatures the interpreter binds the callable's arguments by."""
    if getattr(obj, "__text_signature__", None) is not None:
        return [str(inspect.signature(obj))]
    if name.endswith(".__init__"):  # a pybind11 constructor lists its signatures when the class is called
        module, _, owner = name[:-len(".__init__")].rpartition(".")
        obj = getattr(importlib.import_module(module), owner)
    with pytest.raises(TypeError) as refused:
        obj(**{PROBE: None})
    message = str(refused.value)
    assert "The following argument types are supported:" in message, message
    listed = re.findall(r"^\s+\d+\. (.*)$", message, flags=re.M)
    assert listed, message
    return listed


def summary(obj):
    """What the docstring says besides a signature line."""
    if isinstance(obj, type):  # help() shows a class's docstring and its constructor's
        return (obj.__doc__ or "").strip() or summary(obj.__init__)
    doc = inspect.getdoc(obj) or ""
    if isinstance(obj, property) or getattr(obj, "__text_signature__", None) is not None:
        return doc.strip()
    # pybind11's own signature line, or one written by hand, comes first.
    first, _, rest = doc.partition("\n")
    return rest.strip() if re.match(r"^[\w.]+\(.*\)", first) else doc.strip()


def test_the_walk_finds_the_members_a_user_reads():
    names = {name.removeprefix("vexo.") for name, _ in MEMBERS}
    assert {"workflow.fairness_api.FairnessAPI.add_weighted_pair", "workflow.fairness_api.FairnessAPI.__init__",
            "workflow.fairness_api.FairnessAPI.cal_cut_off", "workflow.fairness_api.FairnessAPI.estimator",
            "workflow.fairness_api.FairnessAPI_ziriv.metrics_list", "workflow.fairness_api.FairnessCompareAPI.__init__",
            "pipeline.register_pipeline", "pipeline.RegisteredPipeline.get_feature_names",
            "dashboard.widgets.VxWidget.table", "dashboard.util.expand_colab_cell_height",
            "dashboard.fairness_panel.FairnessPanel.__init__",
            "dashboard.fairness_panel.FairnessComparePanel.compare_high_code_panel"} <= names


def test_every_argument_is_named():
    unnamed = [f"{name}: {signature}" for name, obj in CALLABLES for signature in signatures(name, obj)
               if UNNAMED.search(signature)]
    assert unnamed == []


def test_every_member_says_what_it_does():
    assert [name for name, obj in MEMBERS if not summary(obj)] == []


def test_a_weighted_pair_is_added_by_position_or_by_name():
    pipeline = credit().pipeline
    by_position, by_name = FairnessAPI(pipeline=pipeline), FairnessAPI(pipeline=pipeline)
    by_position.add_weighted_pair("prob_white", "prob_black", "Race (estimated)")
    by_name.add_weighted_pair(reference_weights="prob_white", protected_weights="prob_black",
                              pair_name="Race (estimated)")
    assert by_position.get_group_df().equals(by_name.get_group_df())
    assert by_name.get_group_df().values.tolist() == [["Race (estimated)", "weighted", "prob_white", "prob_black"]]
