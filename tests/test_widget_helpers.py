"""Widget helpers (VxWidget) and notebook utilities, as the dashboards use them."""

import subprocess
import sys
import types

import ipywidgets as widgets
import pandas as pd
import pytest
from IPython.display import display

from harness import html_table_rows, html_text, notice_of
from vexo.dashboard.util import expand_colab_cell_height, expand_notebook_scroll, is_jupyter_notebook
from vexo.dashboard.widgets import VxWidget


def show_in_area(frontend, widget):
    out = widgets.Output()
    with out:
        display(widget)
    return frontend.area(out)


# --- notices ----------------------------------------------------------------


@pytest.mark.parametrize("signal_type", ["info", "error"])
def test_notice_shows_its_text_and_signal_type_in_the_current_area(frontend, signal_type):
    area = show_in_area(frontend, VxWidget.notification(text="No group selected", signal_type=signal_type))

    assert [(n.text, n.signal_type) for n in area.notices()] == [("No group selected", signal_type)]


def test_info_and_error_notices_look_different_at_a_glance():
    info = VxWidget.notification(text="same words", signal_type="info")
    error = VxWidget.notification(text="same words", signal_type="error")

    # Same text, so any difference is the look: colour and icon.
    assert info.value != error.value
    icon = lambda notice: notice.value.split('aria-hidden="true"')[1].split("</span>")[0]
    assert icon(info) != icon(error)


def test_notice_text_is_shown_as_text_not_markup():
    text = "<img src=x onerror=alert(1)> & 'quoted' \"text\""
    notice = VxWidget.notification(text=text, signal_type="error")

    assert "<img" not in notice.value
    assert notice_of(notice).text == text


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda: VxWidget.notification(text="x", signal_type="warning"), ValueError),
        (lambda: VxWidget.notification("x", "info"), TypeError),  # keywords only
        (lambda: VxWidget.notification(text="x"), TypeError),
    ],
)
def test_notice_refuses_unknown_signal_types_and_positional_calls(call, error):
    with pytest.raises(error):
        call()


# --- spacers and divider ------------------------------------------------------


@pytest.mark.parametrize("size", ["5px", "10px", "20px"])
def test_margin_right_keeps_its_width_in_a_row(size):
    gap = VxWidget.margin_right(size)
    row = widgets.HBox([widgets.Button(), gap, widgets.Button()])

    assert row.children[1] is gap
    # Width and minimum width together with no shrinking: a flex row cannot squeeze it.
    assert (gap.layout.width, gap.layout.min_width, gap.layout.flex) == (size, size, "0 0 auto")


@pytest.mark.parametrize("size", ["5px", "10px"])
def test_margin_top_keeps_its_height_in_a_column(size):
    gap = VxWidget.margin_top(size)
    widgets.VBox([widgets.HTML("a"), gap, widgets.HTML("b")])
    widgets.HBox([widgets.HTML("a"), gap])  # also placed in rows by the dashboards

    assert (gap.layout.height, gap.layout.min_height, gap.layout.flex) == (size, size, "0 0 auto")


@pytest.mark.parametrize("spacer", [VxWidget.margin_right, VxWidget.margin_top])
@pytest.mark.parametrize("size, error", [("10 px", ValueError), ("px", ValueError), ("10", ValueError), (10, TypeError)])
def test_spacer_refuses_a_size_the_browser_cannot_read(spacer, size, error):
    # The layout would take it and the gap would silently vanish.
    with pytest.raises(error):
        spacer(size)


def test_divider_is_a_visible_line_across_a_column():
    line = VxWidget.divider()
    widgets.VBox([widgets.HTML("above"), line, widgets.HTML("below")])

    assert line.layout.width == "100%"
    assert "solid" in line.layout.border_top


# --- table --------------------------------------------------------------------


def table_rows(widget):
    return html_table_rows(widget.value)


def test_table_shows_every_cell_as_text_without_the_index():
    frame = pd.DataFrame(
        {"<b>group</b>": ["<script>alert(1)</script>", "A & B"], "AIR": [0.8125, 1.0], "n": [12, 7]},
        index=["row-one", "row-two"],
    )
    table = VxWidget.table(frame)

    assert isinstance(table, widgets.DOMWidget)
    assert table_rows(table) == [
        ["<b>group</b>", "AIR", "n"],
        ["<script>alert(1)</script>", "0.812", "12"],
        ["A & B", "1.000", "7"],
    ]
    assert "row-one" not in table.value


def test_table_of_an_empty_frame_shows_its_header():
    assert table_rows(VxWidget.table(pd.DataFrame({"feature": [], "bins": []}))) == [["feature", "bins"]]


def test_table_is_displayed_as_one_widget(frontend):
    area = show_in_area(frontend, VxWidget.table(pd.DataFrame({"a": [1]})))
    assert area.kinds() == ["widget"]


@pytest.mark.parametrize("not_a_frame", [None, [[1, 2]], pd.Series([1, 2])])
def test_table_refuses_what_is_not_a_data_frame(not_a_frame):
    with pytest.raises(TypeError, match="DataFrame"):
        VxWidget.table(not_a_frame)


# --- notebook utilities ---------------------------------------------------------


def test_not_a_notebook_in_a_plain_ipython_shell():
    from IPython import get_ipython

    assert get_ipython() is not None  # the test front end runs a plain InteractiveShell
    assert is_jupyter_notebook() is False


def test_not_a_notebook_in_plain_python():
    code = "from vexo.dashboard.util import is_jupyter_notebook; print(is_jupyter_notebook())"
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    assert result.stdout.strip() == "False", result.stderr


def test_a_notebook_inside_a_jupyter_kernel():
    manager = pytest.importorskip("jupyter_client.manager")
    pytest.importorskip("ipykernel")
    printed = []

    def collect(message):
        if message["msg_type"] == "stream":
            printed.append(message["content"]["text"])

    kernel, client = manager.start_new_kernel(kernel_name="python3")
    try:
        client.execute_interactive(
            "from vexo.dashboard.util import is_jupyter_notebook; print(is_jupyter_notebook())",
            timeout=60,
            output_hook=collect,
        )
    finally:
        client.stop_channels()
        kernel.shutdown_kernel(now=True)
    assert "".join(printed).strip() == "True"


@pytest.mark.parametrize("platform", ["jupyter", "colab", "vscode", None])
def test_colab_cell_height_is_harmless_off_colab(frontend, platform):
    assert expand_colab_cell_height(platform) is None
    assert frontend.cell.is_empty()


def test_colab_cell_height_grows_the_output_frame_on_colab(frontend, monkeypatch):
    google = types.ModuleType("google")
    google.colab = types.ModuleType("google.colab")
    monkeypatch.setitem(sys.modules, "google", google)
    monkeypatch.setitem(sys.modules, "google.colab", google.colab)

    expand_colab_cell_height("colab")

    [shown] = frontend.cell.items
    assert "setIframeHeight" in shown.data["application/javascript"]


@pytest.mark.parametrize(
    "css_class", ["card", "card-with-tab", "narrow-tab-fairness", "inner-padding", "fix-img", "pbtn"]
)
def test_style_sheet_gives_each_dashboard_class_a_rule(frontend, css_class):
    assert expand_notebook_scroll() is None

    [sheet] = frontend.cell.html()
    assert sheet.startswith("<style>") and sheet.rstrip().endswith("</style>")
    assert f".{css_class} " in sheet or f".{css_class}," in sheet or f".{css_class}." in sheet


def test_style_sheet_lifts_the_output_scroll_limit(frontend):
    expand_notebook_scroll()
    [sheet] = frontend.cell.html()
    assert "jp-mod-outputsScrolled" in sheet and "max-height: none" in sheet


def test_style_sheet_is_shown_again_when_the_panel_cell_is_run_again(frontend):
    # Re-running a cell clears its old output, and the <style> with it.
    expand_notebook_scroll()
    expand_notebook_scroll()
    assert len(frontend.cell.html()) == 2
