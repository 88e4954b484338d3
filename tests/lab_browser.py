"""JupyterLab in headless Chromium: the notebook as a user sees it.

`JupyterLab` starts the lab server of the installed environment on a free
loopback port, in a throw-away folder with its own settings (no news pop-up,
no saved workspace). `LabPage` opens a notebook there in Chromium, runs all its
cells and acts on the widgets as a user does, waiting for the kernel to answer
each action. `Card` finds the controls of a dashboard card by the label in
front of them.

What the page shows that a user would call broken is collected as it happens:
browser-console errors (a widget view whose model is gone included) and
tracebacks in output areas.

Chromium comes from the system (Debian's `chromium`), driven by Playwright,
which never downloads a browser of its own here.
"""

from __future__ import annotations

import base64
import contextlib
import hashlib
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import time
from collections import Counter
import urllib.error
import urllib.request
from dataclasses import dataclass
from pathlib import Path
from typing import Callable, Iterator

# A step that gets no answer within this time hangs.
STEP_TIMEOUT_S = 180
# After the kernel's last idle, output keeps arriving and widget views keep
# rendering for a moment.
QUIET_MS = 400

CONSOLE_PROBLEM = re.compile(r"could not find model|widget model not found|model not found", re.IGNORECASE)


def chromium_executable() -> str | None:
    """The system's Chromium, or None."""
    named = os.environ.get("VEXO_CHROMIUM")
    if named:
        return named if os.access(named, os.X_OK) else None
    for name in ("chromium", "chromium-browser"):
        found = shutil.which(name)
        if found:
            return found
    return None


def why_no_browser() -> str | None:
    """Why the browser test cannot run here, or None when it can."""
    missing = [name for name in ("playwright", "jupyterlab", "ipykernel") if not _importable(name)]
    if missing:
        return f"{', '.join(missing)} not installed (the test extra of the project brings them)"
    if chromium_executable() is None:
        return ("no Chromium on this machine: scripts/test.sh run as root installs Debian's 'chromium' where "
                "apt-get can; elsewhere install it (on Debian: apt-get install --no-install-recommends chromium "
                "fonts-liberation) or point VEXO_CHROMIUM at a Chromium executable")
    return None


def _importable(module: str) -> bool:
    import importlib.util

    return importlib.util.find_spec(module) is not None


def _free_loopback_port() -> int:
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


# ---------------------------------------------------------------------------
# The lab server


class JupyterLab:
    """A JupyterLab server over `root`, started from this interpreter's environment."""

    def __init__(self, root: Path, home: Path):
        self.root = root
        self.token = hashlib.sha1(os.urandom(16)).hexdigest()
        self.port = _free_loopback_port()
        self.base = f"http://127.0.0.1:{self.port}"
        settings = home / "settings" / "@jupyterlab" / "apputils-extension"
        settings.mkdir(parents=True, exist_ok=True)
        # No question about news, and so no request to fetch any.
        (settings / "notification.jupyterlab-settings").write_text(json.dumps({"fetchNews": "false"}))
        self.env = dict(
            os.environ,
            JUPYTER_CONFIG_DIR=str(home / "config"),
            JUPYTER_DATA_DIR=str(home / "data"),
            JUPYTER_RUNTIME_DIR=str(home / "runtime"),
            JUPYTERLAB_SETTINGS_DIR=str(home / "settings"),
            JUPYTERLAB_WORKSPACES_DIR=str(home / "workspaces"),
            PYTHONUNBUFFERED="1",
        )
        # The kernel draws with the inline backend, as in any notebook.
        self.env.pop("MPLBACKEND", None)
        self.log_path = home / "jupyterlab.log"
        self.process: subprocess.Popen | None = None

    def start(self) -> None:
        command = [
            sys.executable, "-m", "jupyterlab", "--no-browser", "--ip=127.0.0.1", f"--port={self.port}",
            f"--ServerApp.token={self.token}", f"--ServerApp.root_dir={self.root}",
            "--ServerApp.port_retries=0", "--LabApp.expose_app_in_browser=True",
            "--ServerApp.open_browser=False", "--allow-root",
        ]
        log = open(self.log_path, "w")
        self.process = subprocess.Popen(command, env=self.env, stdout=log, stderr=subprocess.STDOUT,
                                        stdin=subprocess.DEVNULL, start_new_session=True)
        log.close()
        deadline = time.monotonic() + STEP_TIMEOUT_S
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise RuntimeError(f"JupyterLab exited at start-up:\n{self.log_tail()}")
            try:
                urllib.request.urlopen(f"{self.base}/api/status?token={self.token}", timeout=5).read()
                return
            except (urllib.error.URLError, ConnectionError, TimeoutError):
                time.sleep(0.3)
        raise TimeoutError(f"JupyterLab did not answer within {STEP_TIMEOUT_S} s:\n{self.log_tail()}")

    def url(self, notebook: str) -> str:
        return f"{self.base}/lab/tree/{notebook}?token={self.token}"

    def stop(self) -> None:
        if self.process is None or self.process.poll() is not None:
            return
        # The server shuts its kernels down on SIGTERM; the group holds them too.
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait(timeout=30)

    def log_tail(self, lines: int = 40) -> str:
        try:
            return "\n".join(self.log_path.read_text(errors="replace").splitlines()[-lines:])
        except OSError:
            return ""


# ---------------------------------------------------------------------------
# A notebook page

_KERNEL = "window.jupyterapp.shell.currentWidget.sessionContext.session.kernel"

# Counts the kernel's busy and idle turns, so that an action can wait for the
# answers it caused rather than for a fixed time.
_WATCH_KERNEL = f"""() => {{
    const kernel = {_KERNEL};
    const watch = window.vexoKernelWatch = {{idle: 0, busy: 0, last: performance.now()}};
    kernel.statusChanged.connect((_, status) => {{
        if (status === 'idle') watch.idle += 1;
        if (status === 'busy') watch.busy += 1;
        watch.last = performance.now();
    }});
}}"""

_KERNEL_READY = f"""() => {{
    const app = window.jupyterapp;
    const panel = app && app.shell.currentWidget;
    const session = panel && panel.sessionContext && panel.sessionContext.session;
    return Boolean(session && session.kernel && session.kernel.status === 'idle' && panel.content.widgets.length);
}}"""

_ANSWERED = f"""([idleBefore, quietMs]) => {{
    const watch = window.vexoKernelWatch;
    return watch.idle > idleBefore && {_KERNEL}.status === 'idle' && performance.now() - watch.last > quietMs;
}}"""

_QUIET = f"""(quietMs) => {{
    const watch = window.vexoKernelWatch;
    return {_KERNEL}.status === 'idle' && performance.now() - watch.last > quietMs;
}}"""

# Tracebacks shown in any output area of the notebook, widget areas included,
# and widgets that could not be shown (their model was gone).
_BROKEN_OUTPUTS = """() => [
    ...[...document.querySelectorAll('.jp-Notebook [data-mime-type="application/vnd.jupyter.stderr"]')]
        .map(node => node.innerText).filter(text => text.includes('Traceback')),
    ...[...document.querySelectorAll('.jp-Notebook .jupyter-widgets')]
        .map(node => node.textContent).filter(text => text.startsWith('Error displaying widget')),
]"""


class StepHung(AssertionError):
    """A step got no answer within the time-out."""


class LabPage:
    """A notebook open in Chromium, with what went wrong on it recorded."""

    def __init__(self, page, lab: JupyterLab):
        self.page = page
        self.lab = lab
        self.chart_log: Path | None = None
        self.console_errors: list[str] = []
        self.outside_requests: list[str] = []
        page.on("console", self._console)
        page.on("pageerror", lambda error: self.console_errors.append(f"uncaught: {error}"))
        # The page asks for nothing beyond this machine: whatever points
        # elsewhere (a style sheet on a content-delivery network) gets an empty
        # answer and is recorded.
        page.route(re.compile(r"^https?://(?!127\.0\.0\.1[:/]|localhost[:/])"), self._outside)

    def _console(self, message) -> None:
        if message.type == "error" or CONSOLE_PROBLEM.search(message.text):
            location = message.location or {}
            where = f" ({location.get('url', '')}:{location.get('lineNumber', '')})" if location else ""
            self.console_errors.append(f"{message.type}: {message.text}{where}")

    def _outside(self, route) -> None:
        self.outside_requests.append(route.request.url)
        route.fulfill(status=200, body="", content_type="text/css")

    # --- opening and running ---------------------------------------------------
    def open(self, notebook: str) -> None:
        self.page.goto(self.lab.url(notebook), timeout=STEP_TIMEOUT_S * 1000)
        self._wait(_KERNEL_READY, None, f"opening {notebook} with a ready kernel")
        self.page.evaluate(_WATCH_KERNEL)

    def execute_silently(self, code: str) -> None:
        """Runs code in the kernel without a cell, as an extension would."""
        self.act(lambda: self.page.evaluate(
            f"(code) => {{ {_KERNEL}.requestExecute({{code, silent: true, store_history: false}}); }}", code),
            "preparing the kernel")

    def record_charts(self, log: Path) -> None:
        """From now on the kernel notes each chart it draws in `log` (see `chart_records`)."""
        self.chart_log = log
        self.execute_silently(CHART_PROBE.replace("PATH", repr(str(log))))

    def chart_records(self) -> dict[str, dict]:
        """Each chart drawn so far by the sha1 of its PNG: its dpi and its smallest text in points."""
        try:
            lines = self.chart_log.read_text().splitlines()
        except FileNotFoundError:
            return {}
        return {record["sha1"]: record for record in map(json.loads, lines)}

    def run_all_cells(self) -> None:
        self.act(lambda: self.page.evaluate("() => window.jupyterapp.commands.execute('notebook:run-all-cells')"),
                 "running all cells")

    # --- acting and waiting ------------------------------------------------------
    def act(self, action: Callable[[], object], what: str) -> None:
        """Does `action` and waits until the kernel has answered it and is quiet."""
        idle_before = self.page.evaluate("() => window.vexoKernelWatch.idle")
        action()
        self._wait(_ANSWERED, [idle_before, QUIET_MS], what)

    def settle(self, what: str) -> None:
        self._wait(_QUIET, QUIET_MS, what)

    def wait_for(self, script: str, arg, what: str) -> None:
        self._wait(script, arg, what)

    def _wait(self, script: str, arg, what: str) -> None:
        from playwright.sync_api import TimeoutError as PlaywrightTimeout

        try:
            self.page.wait_for_function(script, arg=arg, timeout=STEP_TIMEOUT_S * 1000, polling=100)
        except PlaywrightTimeout:
            raise StepHung(f"no answer within {STEP_TIMEOUT_S} s: {what}") from None
        # Let the views render what arrived last.
        self.page.evaluate("() => new Promise(done => requestAnimationFrame(() => requestAnimationFrame(done)))")

    # --- what went wrong ---------------------------------------------------------
    def broken_outputs(self) -> list[str]:
        return self.page.evaluate(_BROKEN_OUTPUTS)

    @contextlib.contextmanager
    def step(self, what: str) -> Iterator[None]:
        """A step of the road: it fails on any problem that arose while it ran."""
        errors_before = len(self.console_errors)
        broken_before = Counter(self.broken_outputs())
        yield
        fresh = [f"browser console: {text}" for text in self.console_errors[errors_before:]]
        fresh += [f"in an output area:\n{text}" for text in Counter(self.broken_outputs()) - broken_before]
        if fresh:
            raise AssertionError(f"{what}:\n" + "\n\n".join(fresh))

    def screenshot(self, path: Path, show=None) -> None:
        """The window as the user sees it, with `show` (a locator) scrolled to the top."""
        if show is not None and show.count():
            show.first.evaluate("el => el.scrollIntoView({block: 'start'})")
        path.parent.mkdir(parents=True, exist_ok=True)
        self.page.screenshot(path=str(path))

    def set_width(self, width: int) -> None:
        self.page.set_viewport_size({"width": width, "height": self.page.viewport_size["height"]})
        self.page.evaluate("() => new Promise(done => setTimeout(done, 300))")

    def open_file_browser(self) -> float:
        """Shows the file browser in the left sidebar, as a user who works with files keeps it; returns its
        width in px."""
        self.page.evaluate("() => window.jupyterapp.commands.execute('filebrowser:activate')")
        self.wait_for("() => { const browser = document.getElementById('filebrowser');"
                      " return Boolean(browser && browser.offsetParent !== null && browser.offsetWidth > 0); }",
                      None, "opening the file browser")
        self.page.evaluate("() => new Promise(done => setTimeout(done, 300))")
        return self.page.evaluate("() => document.getElementById('filebrowser').getBoundingClientRect().width")


# ---------------------------------------------------------------------------
# A dashboard card


def _xpath_literal(text: str) -> str:
    if "'" not in text:
        return f"'{text}'"
    if '"' not in text:
        return f'"{text}"'
    return "concat(" + ", \"'\", ".join(f"'{part}'" for part in text.split("'")) + ")"


def _has_class(name: str) -> str:
    return f"contains(concat(' ', normalize-space(@class), ' '), ' {name} ')"


@dataclass
class Card:
    """The controls of one dashboard card, found as a user finds them."""

    lab: LabPage
    root: object  # a Playwright locator of the card

    @property
    def page(self):
        return self.lab.page

    def column_after(self, label: str):
        """The column that follows the label `label` in its row."""
        return self.root.locator(
            f"xpath=.//div[{_has_class('widget-html-content')}][normalize-space()={_xpath_literal(label)}]"
            f"/ancestor::div[{_has_class('widget-box')}][1]"
            f"/following-sibling::div[not({_has_class('vx-spacer')})][1]").first

    def control(self, label: str, kind: str = "select"):
        """The control (a CSS selector: "select", "input", ...) in the column after the label `label`."""
        return self.column_after(label).locator(kind).first

    def select_with_option(self, option: str):
        return self.root.locator(f"xpath=.//select[option[@value={_xpath_literal(option)}]]").first

    def button(self, text: str):
        return self.root.locator(f"xpath=.//button[normalize-space()={_xpath_literal(text)}]").first

    def tab_button(self, name: str):
        return self.root.locator(
            f"xpath=.//div[{_has_class('narrow-tab-fairness')}]//button[normalize-space()={_xpath_literal(name)}]")

    def choose(self, select, value: str, what: str) -> None:
        self.lab.act(lambda: select.select_option(value), what)

    def type_into(self, field, text: str, what: str) -> None:
        def typing():
            field.fill("")
            field.press_sequentially(text, delay=20)
            field.press("Tab")

        self.lab.act(typing, what)

    def press(self, button, what: str) -> None:
        self.lab.act(button.click, what)

    def drag_handle(self, slider_column, handle: int, fraction: float, what: str) -> None:
        """Drags handle `handle` (0 the lower of a range, or the only one) of the slider in `slider_column`
        to `fraction` of its track."""
        # The mouse reaches only what the window shows.
        slider_column.locator(".noUi-target").first.scroll_into_view_if_needed()
        track = slider_column.locator(".noUi-target").first.bounding_box()
        grip = slider_column.locator(".noUi-handle").nth(handle).bounding_box()

        def drag():
            self.page.mouse.move(grip["x"] + grip["width"] / 2, grip["y"] + grip["height"] / 2)
            self.page.mouse.down()
            self.page.mouse.move(track["x"] + track["width"] * fraction, track["y"] + track["height"] / 2, steps=8)
            self.page.mouse.up()

        self.lab.act(drag, what)

    # --- the tab area ------------------------------------------------------------
    def tab_area(self):
        """The output area under the tab bar."""
        return self.root.locator(
            f"xpath=.//div[{_has_class('narrow-tab-fairness')}]/following-sibling::div[{_has_class('widget-output')}][1]")

    def open_tab(self, name: str) -> None:
        # Choosing the tab on show changes nothing, and no answer would come.
        assert not self.on_show(name), f"the tab {name!r} is on show already"
        self.lab.act(self.tab_button(name).click, f"choosing the tab {name!r}")

    def on_show(self, name: str) -> bool:
        return "mod-active" in (self.tab_button(name).get_attribute("class") or "")

    def tab_text(self) -> str:
        return self.tab_area().inner_text()

    # --- layout ------------------------------------------------------------------
    def overflow(self) -> list[str]:
        """Everything that sticks out of the card or is cut off inside it, described."""
        return self.root.evaluate(_OVERFLOW)

    def unusable_controls(self, shortest_track_px: float) -> list[str]:
        """Each control too small to work, described: a slider track shorter than `shortest_track_px`, a
        drop-down narrower than its chosen text, a label that ends a line while its control starts the next."""
        return self.root.evaluate(_UNUSABLE_CONTROLS, shortest_track_px)

    def results_tables(self) -> list[dict]:
        """Each results table on show (a table with a pass/fail column): its caption and where the
        caption's text ends (`caption_right`), its width, the box it scrolls in (`room`, and that box's
        right edge `box_right`), each column heading with its right edge, and each row (the heading row
        first) with its height and the height that its cells in sight need (`need`: their lines and
        padding), all in px, and `line` the height of a line of text."""
        return self.root.evaluate(_RESULTS_TABLES)

    def charts(self) -> list[dict]:
        """Each chart picture in the card: its PNG's sha1, natural and shown width."""
        shown = self.root.evaluate("""card => [...card.querySelectorAll('img')]
            .filter(img => img.offsetParent !== null && img.src.startsWith('data:image/png;base64,'))
            .map(img => ({src: img.src, natural: img.naturalWidth, shown: img.getBoundingClientRect().width}))""")
        for chart in shown:
            data = base64.b64decode(chart.pop("src").split(",", 1)[1])
            chart["sha1"] = hashlib.sha1(data).hexdigest()
        return shown


# Everything in the card must be in sight without scrolling sideways, except a
# table, which may scroll inside its own box: then that box must be in sight.
# An element is out of sight where it passes the card's edge or the edge of a
# box around it that hides or scrolls what passes it; it covers its neighbour
# where it sticks out of the widget box (a column, a row) that holds it; a
# text is cut short where a box that hides what passes it is narrower than
# the text it holds (a button's label, say).
_OVERFLOW = r"""card => {
    const edge = card.getBoundingClientRect();
    let found = [];
    const describe = el => {
        const text = (el.innerText || el.value || el.getAttribute('placeholder') || '').trim().split('\n')[0];
        const cls = typeof el.className === 'string' ? el.className.split(' ').filter(c => c && !c.startsWith('lm-')).slice(0, 3).join('.') : '';
        return `${el.tagName.toLowerCase()}${cls ? '.' + cls : ''}${text ? ' "' + text.slice(0, 40) + '"' : ''}`;
    };
    const clipsX = box => getComputedStyle(box).overflowX !== 'visible';
    // The width of the text an element holds itself (not in child elements),
    // as drawn in its font: a range would measure only what is left of a
    // text cut short with an ellipsis.
    const pen = document.createElement('canvas').getContext('2d');
    const textWidth = (el, style) => {
        pen.font = style.font;
        const spacing = parseFloat(style.letterSpacing) || 0;
        let width = 0;
        for (const node of el.childNodes) {
            const text = node.nodeType === Node.TEXT_NODE ? node.textContent.trim() : '';
            if (text) width = Math.max(width, pen.measureText(text).width + spacing * text.length);
        }
        return width;
    };
    const scrollBoxOfTable = table => {
        for (let box = table.parentElement; box && box !== card; box = box.parentElement)
            if (['auto', 'scroll'].includes(getComputedStyle(box).overflowX)) return box;
        return table;
    };
    const items = new Set();
    for (const el of card.querySelectorAll('*')) {
        const table = el.closest('table');
        items.add(table && card.contains(table) ? scrollBoxOfTable(table) : el);
    }
    for (const el of items) {
        const style = getComputedStyle(el);
        if (style.display === 'none' || style.visibility === 'hidden' || el.closest('.vx-spacer')) continue;
        const rect = el.getBoundingClientRect();
        if (rect.width === 0 || rect.height === 0) continue;
        let blame = null;
        // An element placed on purpose (a slider's handle) may stand over the edge of the boxes around it.
        let placed = style.position === 'absolute';
        for (let box = el.parentElement; box && box !== card && !blame; box = box.parentElement) {
            const outer = box.getBoundingClientRect();
            const past = Math.round(Math.max(rect.right - outer.right, outer.left - rect.left));
            if (past > 1 && clipsX(box))
                blame = `${describe(el)} is cut off by ${describe(box)}: ${past} px of it lie past the box's edge`;
            else if (past > 1 && !placed)
                blame = `${describe(el)} sticks ${past} px out of ${describe(box)}, over what stands beside it`;
            placed = placed || getComputedStyle(box).position === 'absolute';
        }
        if (!blame && (rect.right > edge.right + 1 || rect.left < edge.left - 1))
            blame = `${describe(el)} reaches ${Math.round(rect.right - edge.right)} px past the card's right edge`;
        if (!blame && clipsX(el) && el.tagName !== 'SELECT') {
            const text = textWidth(el, style);
            const room = rect.width - ['borderLeftWidth', 'borderRightWidth', 'paddingLeft', 'paddingRight']
                .reduce((sum, side) => sum + parseFloat(style[side]), 0);
            if (text > room + 0.1)
                blame = `the text of ${describe(el)} is cut short: ${text.toFixed(1)} px of text in ${room.toFixed(1)} px`;
        }
        if (blame) found.push([el, blame]);
    }
    // A box out of sight takes what it holds along: name the box only.
    found = found.filter(([el]) => !found.some(([other]) => other !== el && other.contains(el))).map(([, blame]) => blame);
    const area = card.closest('.jp-OutputArea-output');
    if (area && edge.right > area.getBoundingClientRect().right + 1)
        found.push(`the card reaches ${Math.round(edge.right - area.getBoundingClientRect().right)} px past its output area`);
    return found;
}"""


_UNUSABLE_CONTROLS = r"""(card, shortestTrack) => {
    const found = [];
    const shown = el => el.offsetParent !== null && getComputedStyle(el).visibility !== 'hidden';
    const pen = document.createElement('canvas').getContext('2d');
    // The label in front of a control, for the reader of the message.
    const labelOf = control => {
        let item = control;
        while (item.parentElement && item.parentElement !== card && !item.parentElement.classList.contains('widget-hbox'))
            item = item.parentElement;
        let before = item.previousElementSibling;
        while (before && before.classList.contains('vx-spacer')) before = before.previousElementSibling;
        const text = before ? before.innerText.trim() : '';
        return text.endsWith(':') ? ` after "${text}"` : '';
    };
    for (const track of card.querySelectorAll('.noUi-target')) {
        if (!shown(track)) continue;
        const width = track.getBoundingClientRect().width;
        if (width < shortestTrack - 0.5)
            found.push(`the slider track${labelOf(track)} is ${width.toFixed(0)} px long, too short to drag ` +
                       `(at least ${shortestTrack} px)`);
    }
    for (const select of card.querySelectorAll('select')) {
        if (!shown(select) || !select.selectedOptions.length) continue;
        const style = getComputedStyle(select);
        pen.font = style.font;
        const text = select.selectedOptions[0].text;
        const room = select.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
        const width = pen.measureText(text).width;
        if (width > room + 0.5)
            found.push(`the drop-down${labelOf(select)} cuts its choice "${text}": ${width.toFixed(1)} px of text ` +
                       `in ${room.toFixed(1)} px`);
    }
    // A label is the item of a row that holds a text ending in ":" (itself, or in a box of its own).
    for (const html of card.querySelectorAll('.widget-html')) {
        const text = html.innerText.trim();
        if (!text.endsWith(':') || !shown(html)) continue;
        const item = html.parentElement.classList.contains('widget-hbox') ? html
            : html.parentElement.children.length === 1 && html.parentElement.parentElement.classList.contains('widget-hbox')
            ? html.parentElement : null;
        if (!item) continue;
        let control = item.nextElementSibling;
        while (control && control.classList.contains('vx-spacer')) control = control.nextElementSibling;
        if (!control || !shown(control)) continue;
        const label = item.getBoundingClientRect(), next = control.getBoundingClientRect();
        if (next.top >= label.bottom - 1 || next.left < label.left)
            found.push(`the label "${text}" ends a line while its control starts the next`);
    }
    return found;
}"""

# A results table holds a pass/fail column; it scrolls inside the nearest box
# around it that scrolls sideways (or else stands in the card itself). A cell
# is in sight when it lies within that box unscrolled; what it needs is the
# height of its text's lines in sight (from the top of the first to the bottom
# of the last) and its padding and borders.
_RESULTS_TABLES = r"""card => {
    const passFail = /^(result|pass|pass\/fail)$/i;
    const scrollBox = table => {
        for (let box = table.parentElement; box && box !== card; box = box.parentElement)
            if (['auto', 'scroll'].includes(getComputedStyle(box).overflowX)) return box;
        return card;
    };
    // The lines of a cell's text that are in sight: a box inside the cell that
    // hides what passes it (a cell kept to its first line) hides its other lines.
    const need = cell => {
        const style = getComputedStyle(cell);
        const lines = [];
        const texts = document.createTreeWalker(cell, NodeFilter.SHOW_TEXT);
        for (let node = texts.nextNode(); node; node = texts.nextNode()) {
            let top = -Infinity, bottom = Infinity;
            for (let el = node.parentElement; el && el !== cell; el = el.parentElement) {
                if (getComputedStyle(el).overflowY === 'visible') continue;
                const clip = el.getBoundingClientRect();
                top = Math.max(top, clip.top);
                bottom = Math.min(bottom, clip.bottom);
            }
            const range = document.createRange();
            range.selectNodeContents(node);
            for (const rect of range.getClientRects())
                if (rect.height > 0 && Math.min(rect.bottom, bottom) > Math.max(rect.top, top))
                    lines.push({top: Math.max(rect.top, top), bottom: Math.min(rect.bottom, bottom)});
        }
        const text = lines.length ? Math.max(...lines.map(r => r.bottom)) - Math.min(...lines.map(r => r.top)) : 0;
        return text + ['paddingTop', 'paddingBottom', 'borderTopWidth', 'borderBottomWidth']
            .reduce((sum, side) => sum + parseFloat(style[side]), 0);
    };
    const lineHeight = cell => {
        const style = getComputedStyle(cell);
        return style.lineHeight === 'normal' ? 1.2 * parseFloat(style.fontSize) : parseFloat(style.lineHeight);
    };
    return [...card.querySelectorAll('table')].filter(table => table.offsetParent !== null).map(table => {
        const heads = [...table.querySelectorAll('thead th')].map(th => ({
            text: th.innerText.replace(/\s+/g, ' ').trim(), right: th.getBoundingClientRect().right}));
        const box = scrollBox(table);
        const boxLeft = box.getBoundingClientRect().left + box.clientLeft;
        const boxRight = boxLeft + box.clientWidth;
        const inSight = cell => {
            const rect = cell.getBoundingClientRect();
            return rect.left >= boxLeft - 1 && rect.right <= boxRight + 1;
        };
        const rows = [...table.querySelectorAll('tr')].map(tr => {
            const cells = [...tr.children].filter(inSight);
            return {text: tr.innerText.replace(/\s+/g, ' ').trim().slice(0, 60), height: tr.getBoundingClientRect().height,
                    need: Math.max(0, ...cells.map(need))};
        });
        const cell = table.querySelector('td, th');
        const caption = table.querySelector('caption');
        let captionRight = boxLeft;
        if (caption) {
            const range = document.createRange();
            range.selectNodeContents(caption);
            captionRight = Math.max(boxLeft, ...[...range.getClientRects()].map(rect => rect.right));
        }
        return {caption: caption ? caption.innerText.trim() : '', heads, width: table.getBoundingClientRect().width,
                room: box.clientWidth, box_right: boxRight, caption_right: captionRight, rows,
                line: cell ? lineHeight(cell) : 0};
    }).filter(table => table.heads.some(head => passFail.test(head.text)));
}"""


# ---------------------------------------------------------------------------
# Chart text sizes, measured in the kernel where the charts are drawn

# Runs in the kernel before the notebook: every PNG that a matplotlib figure
# saves is recorded with the smallest text drawn on it, keyed by the PNG's
# sha1, so that the page can tell how large that text is where it is shown.
CHART_PROBE = r'''
def _vexo_chart_probe(path):
    import hashlib, json
    import matplotlib
    from matplotlib.backend_bases import FigureCanvasBase
    from matplotlib.text import Text

    printing = FigureCanvasBase.print_figure

    # Both savefig and the inline backend print through here.
    def print_figure(self, filename, *args, dpi=None, **kwargs):
        result = printing(self, filename, *args, dpi=dpi, **kwargs)
        if hasattr(filename, "getvalue"):
            figure = self.figure
            dpi = matplotlib.rcParams["savefig.dpi"] if dpi is None else dpi
            dpi = figure.dpi if dpi == "figure" else float(dpi)
            texts = [t for t in figure.findobj(Text) if t.get_visible() and t.get_text().strip()]
            if texts:
                smallest = min(texts, key=lambda t: t.get_fontsize())
                with open(path, "a") as out:
                    out.write(json.dumps({"sha1": hashlib.sha1(filename.getvalue()).hexdigest(), "dpi": dpi,
                                          "points": smallest.get_fontsize(), "text": smallest.get_text()}) + "\n")
        return result

    FigureCanvasBase.print_figure = print_figure

_vexo_chart_probe(PATH)
del _vexo_chart_probe
'''

