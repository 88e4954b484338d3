"""The dashboards driven as a user drives them, in the tests' recording notebook
front end (tests/harness.py): controls are found by what the user sees (their
options, tooltips and captions) and changed or pressed through the front end."""

from __future__ import annotations

import ipywidgets as widgets

import timing  # noqa: F401  (puts tests/ on the path)
from harness import Frontend, notebook_shell  # noqa: E402

SELECT_MODEL = "Select Model"


def front_end() -> Frontend:
    notebook_shell()
    return Frontend()


def shown_tab(frontend: Frontend, root) -> widgets.Widget:
    """The root box of the tab a card shows."""
    return frontend.find(root, widgets.Box, css="inner-padding").children[0]


def images(frontend: Frontend, root) -> list[bytes]:
    """The PNG pictures the output areas under `root` show, in tree order."""
    return [item.obj.data for out in frontend.find_all(root, widgets.Output)
            for item in frontend.area(out).images()]


class Card:
    """The single-model card: the model drop-down, the tab bar, the tab on show."""

    def __init__(self, frontend: Frontend, panel):
        self.frontend = frontend
        self.root = panel.fairness_panel()
        self.model_select = frontend.find(self.root, widgets.Dropdown, where=lambda w: SELECT_MODEL in w.options)

    def choose_model(self, name) -> None:
        self.frontend.set_value(self.model_select, name)

    def choose_tab(self, name) -> widgets.Widget:
        bar = self.frontend.find(self.root, widgets.ToggleButtons, css="narrow-tab-fairness")
        self.frontend.set_value(bar, name)
        return shown_tab(self.frontend, self.root)


class CompareCard:
    """The comparison card: three model slots, "Compare", the comparison's tab bar."""

    def __init__(self, frontend: Frontend, panel):
        self.frontend = frontend
        self.root = panel.compare_panel()
        self.slots = frontend.find_all(self.root, widgets.Dropdown, where=lambda w: SELECT_MODEL in w.options)
        self.button = frontend.find(self.root, widgets.Button, description="Compare")

    def choose_models(self, *names) -> None:
        for slot, name in zip(self.slots, list(names) + [SELECT_MODEL] * len(self.slots)):
            self.frontend.set_value(slot, name)

    def compare(self) -> None:
        self.frontend.click(self.button)

    def tab(self) -> widgets.Widget:
        return shown_tab(self.frontend, self.root)


class SettingTab:
    """The "Setting" tab of either card."""

    def __init__(self, frontend: Frontend, root):
        self.frontend = frontend
        self.root = root
        self.attribute = frontend.find(root, widgets.Dropdown, where=lambda w: "By Weights" in w.options)
        self.add_button = frontend.find(root, widgets.Button, description="ADD")
        self.delete_button = frontend.find(root, widgets.Button, description="DEL")
        self.remove_index = frontend.find(root, widgets.Dropdown, where=lambda w: w.tooltip == "Choose group index")

    def choose_attribute(self, name) -> None:
        self.frontend.set_value(self.attribute, name)

    def choose_groups(self, reference, protected) -> None:
        """Sets the selectors the chosen attribute shows: categories, or (low, high) ranges."""
        if isinstance(reference, tuple):
            ref, pro = self.frontend.find_all(self.root, widgets.FloatRangeSlider)
            for slider, (low, high) in ((ref, reference), (pro, protected)):
                self.frontend.set_value(slider, (max(low, slider.min), min(high, slider.max)))
            return
        for tooltip, value in (("Choose Reference group", reference), ("Choose Protected group", protected)):
            selector = self.frontend.find(self.root, widgets.Dropdown, where=lambda w: w.tooltip == tooltip)
            self.frontend.set_value(selector, value)

    def choose_weights(self, reference_column, protected_column, name="") -> None:
        """Sets the weight columns and the pair's name that "By Weights" shows."""
        ref, pro = self.frontend.find_all(self.root, widgets.Dropdown, where=lambda w: "By Weights" not in w.options
                                          and reference_column in w.options)
        self.frontend.set_value(ref, reference_column)
        self.frontend.set_value(pro, protected_column)
        self.frontend.type_text(self.frontend.find(self.root, widgets.Text, where=lambda w: w.placeholder ==
                                                   "Category Name"), name)

    def add(self) -> None:
        self.frontend.click(self.add_button)

    def delete_last(self) -> None:
        self.frontend.set_value(self.remove_index, self.remove_index.options[-1])
        self.frontend.click(self.delete_button)


class BinningTab:
    """The "Binning" tab: a feature and a method, "APPLY", "New Config" and "EVALUATE"."""

    def __init__(self, frontend: Frontend, root):
        self.frontend = frontend
        self.root = root
        self.feature = frontend.find(root, widgets.Dropdown, where=lambda w: "Select Attribute" in w.options)
        self.method = frontend.find(root, widgets.Dropdown, where=lambda w: "Customize" in w.options)
        self.buttons = {name: frontend.find(root, widgets.Button, description=name)
                        for name in ("APPLY", "New Config", "EVALUATE")}

    def quantile(self, feature, bins: int) -> None:
        self.frontend.set_value(self.method, "Quantile")
        self.frontend.set_value(self.feature, feature)
        self.frontend.set_value(self.frontend.find(self.root, widgets.BoundedIntText), bins)
        self.frontend.click(self.buttons["APPLY"])

    def customize(self, feature, low_fraction: float, high_fraction: float) -> None:
        """Merges the values between two fractions of the feature's range on the slider into one bin."""
        self.frontend.set_value(self.method, "Customize")
        self.frontend.set_value(self.feature, feature)
        slider = self.frontend.find(self.root, widgets.FloatRangeSlider)
        span = slider.max - slider.min
        self.frontend.set_value(slider, (slider.min + span * low_fraction, slider.min + span * high_fraction))
        self.frontend.click(self.buttons["APPLY"])

    def new_config(self) -> None:
        self.frontend.click(self.buttons["New Config"])

    def evaluate(self) -> None:
        self.frontend.click(self.buttons["EVALUATE"])
