"""Constructing the two panels: the settings they store, in which order, the
platform rule, the notebook utilities they call and the metric tables each
panel owns."""

import numpy as np
import pytest

import vexo.dashboard.fairness_panel as fp

METRIC_DICT = {"AIR": "AIR", "Precision Ratio": "Precision", "Recall Ratio": "Recall"}
DEFAULT_DICT = {"AIR": 0.8, "Precision Ratio": 0.8, "Recall Ratio": 0.8, "SMD": 30, "Odds Ratio": 0.68, "RSMD": 30}
NOTEBOOK_LABEL = "<h4>Variable Importance:        </h4>"
COLAB_LABEL = "<h4>Variable Importance:</h4>"


class Utilities:
    """The three notebook utilities, recording their calls into `log`."""

    def __init__(self, log):
        self.log = log
        self.jupyter = False
        self.fail = {}

    def _called(self, name, *args):
        self.log.append((name, *args))
        if name in self.fail:
            raise self.fail[name]

    def expand_colab_cell_height(self, *args, **kwargs):
        assert not kwargs
        self._called("expand_colab_cell_height", *args)

    def is_jupyter_notebook(self, *args):
        self._called("is_jupyter_notebook", *args)
        return self.jupyter

    def expand_notebook_scroll(self, *args):
        self._called("expand_notebook_scroll", *args)

    def calls(self):
        return [entry for entry in self.log if isinstance(entry, tuple)]


@pytest.fixture
def log():
    return []


@pytest.fixture
def utilities(monkeypatch, log):
    fake = Utilities(log)
    for name in ("expand_colab_cell_height", "is_jupyter_notebook", "expand_notebook_scroll"):
        monkeypatch.setattr(fp, name, getattr(fake, name))
    return fake


def spy_class(cls, log):
    """A subclass that logs every attribute write, to observe the constructor's order."""

    def __setattr__(self, name, value):
        log.append(name)
        object.__setattr__(self, name, value)

    return type(f"Spy{cls.__name__}", (cls,), {"__setattr__": __setattr__})


# ---------------------------------------------------------------------------
# Order of what the constructors do


@pytest.mark.parametrize("jupyter", [False, True])
def test_fairness_panel_construction_order(utilities, log, jupyter):
    utilities.jupyter = jupyter
    spy_class(fp.FairnessPanel, log)()
    scroll = [("expand_notebook_scroll",)] if jupyter else []
    assert log == [
        "registered_pipeline", "model", "platform", "use_ziriv", "_FairnessPanel__output_permission",
        "widget_size", "space_size",
        ("expand_colab_cell_height", "jupyter"), ("is_jupyter_notebook",), *scroll,
        "metric_dict", "default_dict",
    ]


def test_compare_panel_construction_order(utilities, log):
    utilities.jupyter = True  # the comparison panel never asks
    spy_class(fp.FairnessComparePanel, log)(platform="colab")
    assert log == [
        "registered_pipeline", "platform", "space_style", "model1", "model2", "model3",
        "_FairnessComparePanel__output_permission", "model_list", "model_list",
        "widget_size", "space_size", "vi_label",
        ("expand_colab_cell_height", "colab"),
        "metric_dict", "default_dict",
    ]


def test_attribute_dictionaries_after_construction(utilities):
    assert list(vars(fp.FairnessPanel())) == [
        "registered_pipeline", "model", "platform", "use_ziriv", "_FairnessPanel__output_permission",
        "widget_size", "space_size", "metric_dict", "default_dict"]
    assert list(vars(fp.FairnessComparePanel())) == [
        "registered_pipeline", "platform", "space_style", "model1", "model2", "model3",
        "_FairnessComparePanel__output_permission", "model_list", "widget_size", "space_size", "vi_label",
        "metric_dict", "default_dict"]


# ---------------------------------------------------------------------------
# Stored settings


def test_fairness_panel_defaults(utilities):
    panel = fp.FairnessPanel()
    assert panel.registered_pipeline is None
    assert panel.model == "" and panel.platform == "jupyter"
    assert panel.use_ziriv is False and panel._FairnessPanel__output_permission is False
    assert (panel.widget_size, panel.space_size) == ("45%", "1%")
    assert utilities.calls() == [("expand_colab_cell_height", "jupyter"), ("is_jupyter_notebook",)]


def test_compare_panel_defaults(utilities):
    panel = fp.FairnessComparePanel()
    assert panel.registered_pipeline is None and panel.platform == "jupyter"
    assert panel.space_style == "space-between"
    assert (panel.model1, panel.model2, panel.model3) == ("", "", "")
    assert panel.model_list == ["", "", ""]
    assert panel._FairnessComparePanel__output_permission is False
    assert (panel.widget_size, panel.space_size, panel.vi_label) == ("45%", "1%", NOTEBOOK_LABEL)
    assert utilities.calls() == [("expand_colab_cell_height", "jupyter")]


class Untouchable:
    """A caller's object that must be stored, never examined."""

    def __getattribute__(self, name):
        raise AssertionError(f"the constructor read {name!r}")

    def __eq__(self, other):
        raise AssertionError("the constructor compared it")

    __hash__ = object.__hash__


def test_arguments_are_stored_as_passed(utilities):
    pipelines, model, permission, ziriv = Untouchable(), Untouchable(), Untouchable(), Untouchable()
    panel = fp.FairnessPanel(pipelines, model, "jupyter", permission, ziriv)
    assert vars(panel)["registered_pipeline"] is pipelines
    assert vars(panel)["model"] is model
    assert vars(panel)["_FairnessPanel__output_permission"] is permission
    assert vars(panel)["use_ziriv"] is ziriv

    compare = fp.FairnessComparePanel(pipelines, "A", "B", "C", "jupyter", permission)
    assert vars(compare)["registered_pipeline"] is pipelines
    assert vars(compare)["_FairnessComparePanel__output_permission"] is permission


# ---------------------------------------------------------------------------
# The platform rule


class EqualsEverything:
    def __eq__(self, other):
        return True

    __hash__ = object.__hash__


COLAB = object()
NOTEBOOK = object()


@pytest.mark.parametrize(
    "platform, expected",
    [
        ("colab", COLAB),
        (np.str_("colab"), COLAB),
        (EqualsEverything(), COLAB),  # compared with ==, as Python compares
        ("jupyter", NOTEBOOK),
        ("Colab", NOTEBOOK),
        ("COLAB", NOTEBOOK),
        (" colab", NOTEBOOK),
        ("", NOTEBOOK),
        (None, NOTEBOOK),
        (0, NOTEBOOK),
    ],
)
def test_platform_chooses_the_sizes(utilities, platform, expected):
    colab = expected is COLAB
    panel = fp.FairnessPanel(platform=platform)
    assert (panel.widget_size, panel.space_size) == (("38%", "18%") if colab else ("45%", "1%"))
    compare = fp.FairnessComparePanel(platform=platform)
    assert (compare.widget_size, compare.space_size, compare.vi_label) == (
        ("36%", "18%", COLAB_LABEL) if colab else ("45%", "1%", NOTEBOOK_LABEL))
    # Stored and handed on unchanged, whatever the platform.
    assert panel.platform is platform and compare.platform is platform
    calls = [c for c in utilities.calls() if c[0] == "expand_colab_cell_height"]
    assert len(calls) == 2 and all(c[1] is platform for c in calls)


def test_a_platform_that_cannot_be_compared_fails_the_construction(utilities):
    class Incomparable:
        def __eq__(self, other):
            raise ValueError("no comparison")

        __hash__ = object.__hash__

    with pytest.raises(ValueError, match="no comparison"):
        fp.FairnessPanel(platform=Incomparable())
    with pytest.raises(ValueError, match="no comparison"):
        fp.FairnessComparePanel(platform=Incomparable())
    assert utilities.calls() == []


# ---------------------------------------------------------------------------
# The notebook utilities


@pytest.mark.parametrize("answer, scrolls", [(True, 1), (1, 1), ("yes", 1), ([0], 1),
                                             (False, 0), (0, 0), (None, 0), ("", 0), ([], 0)])
def test_notebook_scroll_only_inside_jupyter(utilities, answer, scrolls):
    utilities.jupyter = answer
    fp.FairnessPanel()
    names = [c[0] for c in utilities.calls()]
    assert names.count("expand_colab_cell_height") == 1
    assert names.count("is_jupyter_notebook") == 1
    assert names.count("expand_notebook_scroll") == scrolls


@pytest.mark.parametrize("failing", ["expand_colab_cell_height", "is_jupyter_notebook", "expand_notebook_scroll"])
def test_a_failing_utility_fails_the_fairness_panel_construction(utilities, failing):
    utilities.jupyter = True
    utilities.fail[failing] = RuntimeError(f"{failing} broke")
    with pytest.raises(RuntimeError, match=f"{failing} broke"):
        fp.FairnessPanel()
    # Seen on an instance made beforehand: the steps before the failure stay done.
    panel = fp.FairnessPanel.__new__(fp.FairnessPanel)
    with pytest.raises(RuntimeError):
        fp.FairnessPanel.__init__(panel)
    assert list(vars(panel))[-2:] == ["widget_size", "space_size"]
    assert "metric_dict" not in vars(panel)


def test_a_failing_utility_fails_the_compare_panel_construction(utilities):
    utilities.fail["expand_colab_cell_height"] = RuntimeError("colab broke")
    panel = fp.FairnessComparePanel.__new__(fp.FairnessComparePanel)
    with pytest.raises(RuntimeError, match="colab broke"):
        fp.FairnessComparePanel.__init__(panel)
    assert list(vars(panel))[-1] == "vi_label" and "metric_dict" not in vars(panel)


def test_real_utilities_in_a_plain_kernel_show_nothing(frontend):
    # No monkeypatching: the utilities the module bound at import, in a shell
    # that is not a Jupyter kernel and not Colab.
    fp.FairnessPanel(platform="colab")
    fp.FairnessComparePanel(platform="colab")
    assert frontend.cell.is_empty()


# ---------------------------------------------------------------------------
# The metric tables


@pytest.mark.parametrize("cls", [fp.FairnessPanel, fp.FairnessComparePanel])
def test_metric_tables(utilities, cls):
    panel = cls()
    assert list(panel.metric_dict.items()) == list(METRIC_DICT.items())
    assert list(panel.default_dict.items()) == list(DEFAULT_DICT.items())
    assert type(panel.metric_dict) is dict and type(panel.default_dict) is dict
    assert {k: type(v) for k, v in panel.default_dict.items()} == {
        "AIR": float, "Precision Ratio": float, "Recall Ratio": float, "SMD": int, "Odds Ratio": float,
        "RSMD": int}
    assert set(panel.default_dict) - set(panel.metric_dict) == {"SMD", "Odds Ratio", "RSMD"}


def test_each_panel_owns_its_metric_tables(utilities):
    panels = [fp.FairnessPanel(), fp.FairnessPanel(), fp.FairnessComparePanel(), fp.FairnessComparePanel()]
    panels[0].metric_dict["AIR"] = "changed"
    panels[0].default_dict["SMD"] = 1
    panels[2].metric_dict.clear()
    panels[2].default_dict["AIR"] = 0.5
    for other in (panels[1], panels[3]):
        assert other.metric_dict == METRIC_DICT and other.default_dict == DEFAULT_DICT
    assert len({id(p.metric_dict) for p in panels}) == 4
    assert len({id(p.default_dict) for p in panels}) == 4
    # A panel built afterwards starts from the original tables.
    assert fp.FairnessPanel().metric_dict == METRIC_DICT


# ---------------------------------------------------------------------------
# The comparison panel's preset model names


class NeverDifferent:
    """Claims to equal every name, through the inequality test."""

    def __ne__(self, other):
        return False

    __hash__ = object.__hash__


NEVER = NeverDifferent()


@pytest.mark.parametrize(
    "presets, expected",
    [
        (("Select Model", "A", "Select Model"), ["A"]),
        (("Select Model",) * 3, []),
        (("A", "A", "B"), ["A", "A", "B"]),
        (("", "A", ""), ["", "A", ""]),
        ((None, "Select Model", 0), [None, 0]),
        (("select model", "Select Model ", "B"), ["select model", "Select Model ", "B"]),
        ((NEVER, "A", "B"), ["A", "B"]),
    ],
)
def test_model_list_keeps_the_preset_names_other_than_select_model(utilities, presets, expected):
    panel = fp.FairnessComparePanel(None, *presets)
    assert panel.model_list == expected
    assert type(panel.model_list) is list
    assert all(any(kept is p for p in presets) for kept in panel.model_list)
    assert (panel.model1, panel.model2, panel.model3) == presets


def test_model_list_does_not_follow_later_changes(utilities):
    panel = fp.FairnessComparePanel(model1="A", model2="B")
    panel.model1 = "Z"
    assert panel.model_list == ["A", "B", ""]


def test_a_preset_name_that_cannot_be_compared_fails_the_construction(utilities):
    class Incomparable:
        def __ne__(self, other):
            raise ValueError("cannot compare names")

        __hash__ = object.__hash__

    panel = fp.FairnessComparePanel.__new__(fp.FairnessComparePanel)
    with pytest.raises(ValueError, match="cannot compare names"):
        fp.FairnessComparePanel.__init__(panel, model2=Incomparable())
    assert "widget_size" not in vars(panel)
    assert utilities.calls() == []


# ---------------------------------------------------------------------------
# Attributes that later steps add


@pytest.mark.parametrize(
    "cls, attribute",
    [(fp.FairnessPanel, name) for name in ("fairness_api", "columns", "scoring", "meta_info", "feature_names",
                                           "feature_types", "max_", "cutoff_output", "table")]
    + [(fp.FairnessComparePanel, name) for name in ("compare_api", "reg_model_dict", "columns", "meta_info",
                                                    "scoring", "feature_names", "feature_types", "feature_lis",
                                                    "max_")],
)
def test_attributes_of_later_steps_are_missing_until_set(utilities, cls, attribute):
    panel = cls()
    with pytest.raises(AttributeError, match=f"'{cls.__name__}' object has no attribute '{attribute}'"):
        getattr(panel, attribute)
