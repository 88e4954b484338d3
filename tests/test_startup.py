"""Importing vexo.dashboard.fairness_panel: what it binds, what it shows, how
it fails, and the two panel classes as plain Python classes."""

import importlib.util
import inspect
import json
import subprocess
import sys
import textwrap

import pytest

import harness

# ---------------------------------------------------------------------------
# Import in a fresh interpreter
#
# The script records which of the modules of interest the interpreter was
# asked for first, in order, by a finder placed before all others.  The
# sibling components can be replaced by stubs served through that finder, so
# the order seen is the panel module's own.

IMPORT_SCRIPT = r'''
import importlib.abc, importlib.machinery, importlib.util, json, sys, types

WATCHED = ["ipywidgets", "vexo.dashboard.widgets", "numpy", "pandas", "IPython.display", "sklearn.base",
           "vexo.dashboard.util", "vexo.workflow.fairness_api"]
requested = []
STUBS = {}

def stub(name, **members):
    STUBS[name] = members

class Recorder(importlib.abc.MetaPathFinder, importlib.abc.Loader):
    def find_spec(self, fullname, path, target=None):
        if fullname in WATCHED and fullname not in requested:
            requested.append(fullname)
        if fullname in STUBS:
            return importlib.machinery.ModuleSpec(fullname, self)
        return None
    def create_module(self, found):
        return None
    def exec_module(self, module):
        members = STUBS[module.__name__]
        if "__raise__" in members:
            raise members["__raise__"]
        for key, value in members.items():
            setattr(module, key, value)

def stub_siblings(service=("FairnessAPI_ziriv", "FairnessAPI", "FairnessCompareAPI")):
    stub("vexo.dashboard.widgets", VxWidget=type("VxWidget", (), {}))
    stub("vexo.dashboard.util", expand_colab_cell_height=len, expand_notebook_scroll=len, is_jupyter_notebook=len)
    stub("vexo.workflow.fairness_api", **{name: type(name, (), {}) for name in service})

sys.meta_path.insert(0, Recorder())

def load_outside_package():
    origin = importlib.util.find_spec("vexo.dashboard").submodule_search_locations[0]
    import glob
    [path] = glob.glob(origin + "/fairness_panel*.so")
    found = importlib.util.spec_from_file_location("fairness_panel", path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module

def import_panel():
    import vexo.dashboard.fairness_panel

SETUP

result = {"error": None, "message": ""}
try:
    ACTION
except BaseException as error:
    result = {"error": type(error).__name__, "message": str(error)}
result["requested"] = [name for name in requested]
result["loaded"] = "vexo.dashboard.fairness_panel" in sys.modules
print(json.dumps(result))
'''


def run_import(setup: str, action: str = "import_panel()") -> dict:
    script = IMPORT_SCRIPT.replace("SETUP", textwrap.dedent(setup)).replace("ACTION", action)
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout.strip().splitlines()[-1])


IMPORT_ORDER = ["ipywidgets", "vexo.dashboard.widgets", "numpy", "pandas", "sklearn.base", "vexo.dashboard.util",
                "vexo.workflow.fairness_api"]


def test_import_asks_for_its_dependencies_in_order():
    result = run_import("stub_siblings()")
    assert result["error"] is None, result
    # IPython comes in with ipywidgets, so only the others show where they are first asked for.
    assert [n for n in result["requested"] if n in IMPORT_ORDER] == IMPORT_ORDER


@pytest.mark.parametrize(
    "case, setup, error, message, reached, not_tried",
    [
        ("numpy missing", "stub_siblings(); sys.modules['numpy'] = None",
         "ModuleNotFoundError", "numpy", "vexo.dashboard.widgets", "pandas"),
        ("pandas missing", "stub_siblings(); sys.modules['pandas'] = None",
         "ModuleNotFoundError", "pandas", "numpy", "sklearn.base"),
        ("widget helpers missing", "sys.modules['vexo.dashboard.widgets'] = None",
         "ModuleNotFoundError", "vexo.dashboard.widgets", "ipywidgets", "numpy"),
        ("utilities raise while importing", "stub_siblings(); stub('vexo.dashboard.util', __raise__=RuntimeError('no notebook'))",
         "RuntimeError", "no notebook", "sklearn.base", "vexo.workflow.fairness_api"),
        ("service lacks FairnessAPI_ziriv", "stub_siblings(service=('FairnessAPI', 'FairnessCompareAPI'))",
         "ImportError", "cannot import name FairnessAPI_ziriv", "vexo.workflow.fairness_api", None),
        ("service lacks FairnessCompareAPI", "stub_siblings(service=('FairnessAPI_ziriv', 'FairnessAPI'))",
         "ImportError", "cannot import name FairnessCompareAPI", "vexo.workflow.fairness_api", None),
        ("utilities lack is_jupyter_notebook",
         "stub_siblings(); stub('vexo.dashboard.util', expand_colab_cell_height=len, expand_notebook_scroll=len)",
         "ImportError", "cannot import name is_jupyter_notebook", "vexo.dashboard.util", "vexo.workflow.fairness_api"),
    ],
)
def test_a_failed_import_fails_the_module(case, setup, error, message, reached, not_tried):
    result = run_import(setup)
    assert result["error"] == error, result
    if error == "ImportError":
        assert result["message"] == message
    else:
        assert message in result["message"]
    assert reached in result["requested"] or reached == "ipywidgets"
    if not_tried is not None:
        assert not_tried not in result["requested"]
    assert result["loaded"] is False


def test_the_real_service_module_is_used_with_its_real_siblings():
    # The real components, lacking one service class: the import must fail at the last step.
    result = run_import(
        "import vexo.workflow.fairness_api as service\n"
        "del service.FairnessAPI_ziriv"
    )
    assert (result["error"], result["message"]) == ("ImportError", "cannot import name FairnessAPI_ziriv")


def test_a_failed_import_can_be_retried_and_fails_again():
    result = run_import(
        "stub_siblings(); sys.modules['pandas'] = None",
        "\n    ".join([
            "try:",
            "    import_panel()",
            "except ImportError:",
            "    pass",
            "import_panel()",
        ]),
    )
    assert result["error"] == "ModuleNotFoundError" and result["loaded"] is False


def test_outside_its_package_the_relative_import_fails():
    result = run_import("", "load_outside_package()")
    assert result["error"] == "ImportError", result
    assert "relative import" in result["message"]
    # Everything up to the relative import was done, and the service was never reached.
    assert "vexo.dashboard.util" in result["requested"]
    assert "vexo.workflow.fairness_api" not in result["requested"]


def test_a_failed_second_load_leaves_the_module_its_names():
    # Another load of the same extension that fails halfway (here outside its
    # package) must not take over the names the panels look up.
    result = run_import("", "\n    ".join([
        "import vexo.dashboard.fairness_panel as fp",
        "calls = []",
        "fp.expand_colab_cell_height = calls.append",
        "try:",
        "    load_outside_package()",
        "except ImportError:",
        "    pass",
        "fp.FairnessPanel(platform='here')",
        "result['calls'] = calls",
    ]))
    assert result["error"] is None, result
    assert result["calls"] == ["here"]


def test_import_displays_nothing_and_creates_no_widget():
    script = textwrap.dedent(f"""
        import sys
        sys.path.insert(0, {str(harness.__file__).rsplit('/', 1)[0]!r})
        import harness
        harness.notebook_shell()
        import ipywidgets
        from ipywidgets.widgets.widget import _instances
        front = harness.Frontend()
        with front.installed():
            before = len(_instances)
            import vexo.dashboard.fairness_panel
            created = len(_instances) - before
        print(created, front.cell.is_empty(), front.cell.describe().replace(chr(10), ' | '))
    """)
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    created, empty, shown = done.stdout.strip().split(" ", 2)
    assert (created, empty) == ("0", "True"), shown


# ---------------------------------------------------------------------------
# The module namespace


@pytest.fixture(scope="module")
def fp():
    import vexo.dashboard.fairness_panel as module

    return module


def _expected_bindings():
    import IPython.display
    import ipywidgets
    import numpy
    import pandas
    import sklearn.base

    import vexo.dashboard.util as util
    import vexo.dashboard.widgets as helpers
    import vexo.workflow.fairness_api as service

    return [
        ("widgets", ipywidgets),
        ("VxWidget", helpers.VxWidget),
        ("np", numpy),
        ("pd", pandas),
        ("clear_output", IPython.display.clear_output),
        ("display", IPython.display.display),
        ("HTML", IPython.display.HTML),
        ("is_regressor", sklearn.base.is_regressor),
        ("expand_colab_cell_height", util.expand_colab_cell_height),
        ("expand_notebook_scroll", util.expand_notebook_scroll),
        ("is_jupyter_notebook", util.is_jupyter_notebook),
        ("FairnessAPI_ziriv", service.FairnessAPI_ziriv),
        ("FairnessAPI", service.FairnessAPI),
        ("FairnessCompareAPI", service.FairnessCompareAPI),
    ]


def test_module_binds_its_names_in_order(fp):
    names = [name for name in vars(fp) if not name.startswith("__")]
    expected = [name for name, _ in _expected_bindings()] + ["FairnessPanel", "FairnessComparePanel"]
    assert names == expected
    for name, obj in _expected_bindings():
        assert getattr(fp, name) is obj, name
    assert fp.HTML is not fp.widgets.HTML


def test_module_definition(fp):
    assert fp.__name__ == "vexo.dashboard.fairness_panel"
    assert fp.__doc__ is None
    assert fp.__spec__.name == "vexo.dashboard.fairness_panel"


# ---------------------------------------------------------------------------
# The classes

FAIRNESS_PANEL_METHODS = ["__init__", "pair_panel", "metric_panel", "segment_panel", "cutoff_panel",
                          "feature_rebinning_panel", "feature_select_panel", "fairness_panel"]
COMPARE_PANEL_METHODS = ["__init__", "pair_panel", "metric_panel", "segment_panel", "compare_all_panel",
                         "compare_panel", "compare_high_code_panel"]
CLASSES = [("FairnessPanel", FAIRNESS_PANEL_METHODS), ("FairnessComparePanel", COMPARE_PANEL_METHODS)]


@pytest.mark.parametrize("name, methods", CLASSES)
def test_panels_are_plain_classes(fp, name, methods):
    cls = getattr(fp, name)
    assert type(cls) is type
    assert cls.__bases__ == (object,)
    assert cls.__mro__ == (cls, object)
    assert cls.__module__ == "vexo.dashboard.fairness_panel"
    assert cls.__qualname__ == name and cls.__name__ == name
    assert cls.__doc__ is None
    defined = [key for key in vars(cls) if key not in ("__module__", "__dict__", "__weakref__", "__doc__")]
    # The methods of the table, in its order; nothing else in the class.
    assert defined == methods
    for method in defined:
        assert getattr(cls, method).__qualname__ == f"{name}.{method}"


@pytest.mark.parametrize("name", ["FairnessPanel", "FairnessComparePanel"])
def test_instances_have_an_ordinary_attribute_dictionary(fp, name, quiet_utilities):
    panel = getattr(fp, name)()
    panel.anything = 1
    assert vars(panel)["anything"] == 1
    panel.metric_dict = {"mine": "only"}
    assert panel.metric_dict == {"mine": "only"}
    del panel.anything
    assert not hasattr(panel, "anything")


def test_methods_bind_like_python_methods(fp, quiet_utilities):
    panel = fp.FairnessPanel()
    bound = panel.pair_panel
    assert bound.__self__ is panel
    assert panel.pair_panel is not panel.pair_panel  # a new bound method at each access
    assert fp.FairnessPanel.pair_panel.__get__(None, fp.FairnessPanel) is fp.FairnessPanel.pair_panel
    assert fp.FairnessPanel.__init__.__qualname__ == "FairnessPanel.__init__"
    # Called through the class with an explicit self, as Python allows.
    other = fp.FairnessPanel.__new__(fp.FairnessPanel)
    fp.FairnessPanel.__init__(other, platform="colab")
    assert other.widget_size == "38%"
    assert fp.FairnessPanel.__init__(other) is None


@pytest.mark.parametrize(
    "cls_name, method, params",
    [
        ("FairnessPanel", "__init__", [("registered_pipeline", None), ("model", ""), ("platform", "jupyter"),
                                       ("output_permission", False), ("use_ziriv", False)]),
        ("FairnessComparePanel", "__init__", [("registered_pipeline", None), ("model1", ""), ("model2", ""),
                                              ("model3", ""), ("platform", "jupyter"),
                                              ("output_permission", False)]),
        ("FairnessComparePanel", "compare_high_code_panel", [("model1", "Select Model"),
                                                             ("model2", "Select Model"),
                                                             ("model3", "Select Model")]),
        ("FairnessPanel", "pair_panel", []),
        ("FairnessPanel", "fairness_panel", []),
    ],
)
def test_signatures(fp, cls_name, method, params):
    cls = getattr(fp, cls_name)
    signature = inspect.signature(getattr(cls, method))
    parameters = list(signature.parameters.values())
    assert parameters[0].name == "self"
    rest = parameters[1:]
    assert [(p.name, p.default) for p in rest] == params
    assert all(p.kind is inspect.Parameter.POSITIONAL_OR_KEYWORD for p in rest)
    for p, (_, default) in zip(rest, params):
        assert type(p.default) is type(default)


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda fp: fp.FairnessPanel(None, "", "jupyter", False, False, "extra"),
         "takes from 1 to 6 positional arguments but 7 were given"),
        (lambda fp: fp.FairnessPanel(colour="red"), "got an unexpected keyword argument 'colour'"),
        (lambda fp: fp.FairnessPanel({}, registered_pipeline={}), "got multiple values for argument 'registered_pipeline'"),
        (lambda fp: fp.FairnessComparePanel(None, "a", "b", "c", "jupyter", False, 7),
         "takes from 1 to 7 positional arguments but 8 were given"),
        (lambda fp: fp.FairnessComparePanel(model4="d"), "got an unexpected keyword argument 'model4'"),
        (lambda fp: fp.FairnessPanel().pair_panel(1), "takes 1 positional argument but 2 were given"),
        (lambda fp: fp.FairnessPanel().fairness_panel(toggle="Setting"), "got an unexpected keyword argument"),
        (lambda fp: fp.FairnessPanel.__init__(), "FairnessPanel.__init__"),
    ],
)
def test_bad_calls_raise_type_error(fp, quiet_utilities, call, message):
    with pytest.raises(TypeError, match=message.replace("(", r"\(").replace(")", r"\)")):
        call(fp)


@pytest.mark.parametrize("method", ["__init__", "pair_panel", "fairness_panel"])
def test_a_foreign_self_is_refused(fp, method):
    unbound = vars(fp.FairnessPanel)[method]
    with pytest.raises(TypeError):
        unbound(object())
    with pytest.raises(TypeError):
        unbound(fp.FairnessComparePanel.__new__(fp.FairnessComparePanel))


def test_a_failed_bad_call_assigns_nothing(fp, quiet_utilities):
    panel = fp.FairnessComparePanel.__new__(fp.FairnessComparePanel)
    with pytest.raises(TypeError):
        fp.FairnessComparePanel.__init__(panel, None, "a", "b", "c", "jupyter", False, 7)
    with pytest.raises(TypeError):
        fp.FairnessComparePanel.__init__(panel, model1="a", bogus=1)
    assert vars(panel) == {}


def test_keywords_in_any_order(fp, quiet_utilities):
    pipelines = {"A": object()}
    panel = fp.FairnessPanel(use_ziriv=True, platform="colab", output_permission=True, model="A",
                             registered_pipeline=pipelines)
    assert (panel.registered_pipeline, panel.model, panel.platform, panel.use_ziriv) == (pipelines, "A", "colab", True)
    assert panel._FairnessPanel__output_permission is True
    compare = fp.FairnessComparePanel(output_permission=1, model3="C", platform="x", model1="A",
                                      registered_pipeline=pipelines, model2="B")
    assert (compare.model1, compare.model2, compare.model3, compare.platform) == ("A", "B", "C", "x")
    assert compare._FairnessComparePanel__output_permission == 1


@pytest.fixture
def quiet_utilities(fp, monkeypatch):
    """Notebook utilities that do nothing, so constructors touch no front end."""
    monkeypatch.setattr(fp, "expand_colab_cell_height", lambda platform: None)
    monkeypatch.setattr(fp, "is_jupyter_notebook", lambda: False)
    monkeypatch.setattr(fp, "expand_notebook_scroll", lambda: None)
