"""A recording notebook front end for tests.

`Frontend` plays the part of JupyterLab for one test: it records what every
ipywidgets `Output` area shows, the way the front end would render it, and lets
a test act as the user (choose a value, press a button).

How output reaches it, with no name rebound anywhere:

* A plain `InteractiveShell` is initialised once, so `IPython.display.display`
  and `clear_output` (used by our C++ modules, by ipywidgets'
  `interactive_output` and by the service) publish through the shell's
  `display_pub`, which during a test is this front end's publisher.
* `sys.stdout` and `sys.stderr` are routed to the area that is current.
* `ipywidgets.Output.__enter__`/`__exit__` are patched to keep a stack of
  current areas.  An error leaving an area is shown in that area and swallowed,
  as ipywidgets does inside a kernel (its `__exit__` calls the shell's
  `showtraceback` and returns True).
* Output produced outside any area lands in `frontend.cell`, the cell that the
  test body stands for.  While a simulated user event runs (`click`,
  `set_value`) such output lands in `frontend.log` instead: in JupyterLab the
  output of a widget event that no `Output` captures goes to the log console,
  not into the notebook.  An error left unread in `frontend.log` fails the test.

`clear_output(wait=True)` is honoured as the front end honours it: the area
keeps what it shows until the next output arrives in it.
"""

from __future__ import annotations

import contextlib
import html as html_lib
import io
import json
import os
import re
import sys
import tempfile
import traceback
from dataclasses import dataclass, field
from html.parser import HTMLParser
from typing import Any, Callable, Iterator

import ipywidgets as widgets
from IPython.core.displaypub import DisplayPublisher
from IPython.core.formatters import DisplayFormatter
from IPython.core.interactiveshell import InteractiveShell

WIDGET_MIME = "application/vnd.jupyter.widget-view+json"
IMAGE_MIMES = ("image/png", "image/jpeg", "image/svg+xml")
_ANSI = re.compile(r"\x1b\[[0-9;]*[A-Za-z]")


# ---------------------------------------------------------------------------
# What an area shows


@dataclass(eq=False)
class Item:
    """One output of an area, as the front end renders it.

    `kind` is one of "stream", "widget", "notice", "table", "image", "html",
    "marker", "text", "error".
    """

    kind: str
    data: dict = field(default_factory=dict)  # the published mimebundle
    obj: Any = None  # the displayed object, when display() was given one
    name: str = ""  # stream name ("stdout"/"stderr")
    text: str = ""  # stream text, plain text, or traceback text
    exception: BaseException | None = None  # for errors

    # --- convenient views -------------------------------------------------
    @property
    def widget(self) -> widgets.Widget | None:
        return self.obj if isinstance(self.obj, widgets.Widget) else None

    @property
    def html(self) -> str:
        return self.data.get("text/html", "")

    @property
    def frame(self):
        """The data frame of a table (the underlying frame of a Styler)."""
        return _frame_of(self.obj)

    @property
    def index_hidden(self) -> bool:
        """Whether a table is shown without its row index."""
        return _index_hidden(self.obj)

    @property
    def error_type(self) -> type | None:
        return type(self.exception) if self.exception is not None else None

    @property
    def message(self) -> str:
        return str(self.exception) if self.exception is not None else ""

    def summary(self) -> str:
        if self.kind == "stream":
            return f"{self.name}: {self.text!r}"
        if self.kind == "error":
            return f"error {type(self.exception).__name__}: {self.message}"
        if self.kind == "notice":
            notice = notice_of(self.obj)
            return f"notice [{notice.signal_type}] {notice.text!r}"
        if self.kind == "table":
            frame = self.frame
            shape = getattr(frame, "shape", None)
            return f"table {type(self.obj).__name__} shape={shape} index_hidden={self.index_hidden}"
        if self.kind == "marker":
            return f"marker {self.obj!r}"
        if self.kind == "widget":
            return f"widget {describe_widget(self.obj)}"
        if self.kind == "image":
            return f"image {type(self.obj).__name__ if self.obj is not None else ''}"
        if self.kind == "html":
            return f"html {self.html[:80]!r}"
        return f"{self.kind} {self.text[:80]!r}"


@dataclass(frozen=True)
class Notice:
    text: str
    signal_type: str


class Area:
    """What one output area (an `Output` widget, the cell, or the log) shows."""

    def __init__(self, name: str, owner: widgets.Output | None = None):
        self.name = name
        self.owner = owner
        self.items: list[Item] = []
        self.clear_pending = False
        self.history: list[Item] = []  # everything ever shown here, cleared or not
        self.clear_count = 0

    # --- what the front end does with incoming messages --------------------
    def _add(self, item: Item) -> None:
        if self.clear_pending:
            self._clear_now()
        self.history.append(item)
        last = self.items[-1] if self.items else None
        if item.kind == "stream" and last is not None and last.kind == "stream" and last.name == item.name:
            last.text += item.text
            return
        self.items.append(item)

    def _clear(self, wait: bool) -> None:
        if wait:
            self.clear_pending = True
        else:
            self._clear_now()

    def _clear_now(self) -> None:
        self.items = []
        self.clear_pending = False
        self.clear_count += 1

    # --- queries ------------------------------------------------------------
    def of_kind(self, *kinds: str) -> list[Item]:
        return [item for item in self.items if item.kind in kinds]

    def kinds(self) -> list[str]:
        return [item.kind for item in self.items]

    def is_empty(self) -> bool:
        return not self.items

    def texts(self) -> list[str]:
        """Printed text (streams joined as the front end joins them) and plain-text displays."""
        return [item.text for item in self.items if item.kind in ("stream", "text")]

    def stdout(self) -> str:
        return "".join(item.text for item in self.items if item.kind == "stream" and item.name == "stdout")

    def widgets(self, kind: type | None = None) -> list[widgets.Widget]:
        """Widgets displayed straight into this area (notices included)."""
        found = [item.obj for item in self.items if item.kind in ("widget", "notice")]
        return [w for w in found if kind is None or isinstance(w, kind)]

    def notices(self) -> list[Notice]:
        return [notice_of(item.obj) for item in self.items if item.kind == "notice"]

    def tables(self) -> list:
        """The data frames shown as tables (for a Styler, the frame it styles)."""
        return [item.frame for item in self.items if item.kind == "table"]

    def table_items(self) -> list[Item]:
        return self.of_kind("table")

    def images(self) -> list[Item]:
        return self.of_kind("image")

    def html(self) -> list[str]:
        return [item.html for item in self.items if item.kind == "html"]

    def markers(self) -> list:
        return [item.obj for item in self.items if item.kind == "marker"]

    def errors(self) -> list[Item]:
        return self.of_kind("error")

    def describe(self) -> str:
        head = f"<{self.name}{' (clear pending)' if self.clear_pending else ''}>"
        if not self.items:
            return head + " empty"
        return "\n".join([head] + ["  " + item.summary() for item in self.items])

    __repr__ = describe


# ---------------------------------------------------------------------------
# Widget helpers' notices


def notice_of(widget: Any) -> Notice | None:
    """The notice a widget stands for, or None when it is no notice.

    A notice made by `VxWidget.notification` carries the CSS class
    "vx-notice" and one "vx-notice-<signal type>" class; its text is the text
    of its HTML (tags stripped, entities unescaped).
    """
    if not isinstance(widget, widgets.DOMWidget):
        return None
    classes = list(getattr(widget, "_dom_classes", ()))
    if "vx-notice" not in classes:
        return None
    signal = next((c[len("vx-notice-"):] for c in classes if c.startswith("vx-notice-")), "")
    return Notice(text=html_text(getattr(widget, "value", "")), signal_type=signal)


def html_text(fragment: str) -> str:
    """The text an HTML fragment reads as: decorations hidden from screen
    readers (aria-hidden, such as icons) dropped, tags stripped, entities
    unescaped."""
    fragment = re.sub(r'<(\w+)[^>]*aria-hidden="true"[^>]*>.*?</\1>', "", fragment, flags=re.S)
    return html_lib.unescape(re.sub(r"<[^>]*>", "", fragment)).strip()


# The markup the table renderer itself puts in a cell: a place where a long
# name may break, a piece of a pair kept whole (one a line holds whole, and
# one that breaks only where it is wider than its column), and a cell kept on
# one line (its whole text in the tooltip).
_RENDERER_MARKUP = {("wbr", ()), ("span", (("style", "white-space: nowrap"),)),
                    ("span", (("style", "display: inline-block"),))}
ONE_LINE_STYLE = ("display: -webkit-box; -webkit-box-orient: vertical; -webkit-line-clamp: 1; overflow: hidden; "
                  "text-overflow: ellipsis; white-space: normal; max-width: ")


class _TableReader(HTMLParser):
    """Header and cell texts of an HTML table, as a browser shows them."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.rows, self._cell, self._tooltip = [], None, None

    def handle_starttag(self, tag, attrs):
        if tag == "tr":
            self.rows.append([])
        elif tag in ("td", "th"):
            self._cell, self._tooltip = "", None
        elif self._cell is not None and self._one_line(tag, attrs):
            self._tooltip = dict(attrs)["title"]
        elif self._cell is not None and (tag, tuple(attrs)) not in _RENDERER_MARKUP:
            raise AssertionError(f"markup inside a cell: <{tag}>")

    def _one_line(self, tag, attrs) -> bool:
        return (tag == "div" and self._cell == "" and self._tooltip is None and [name for name, _ in attrs] == ["title", "style"]
                and dict(attrs)["style"].startswith(ONE_LINE_STYLE))

    def handle_endtag(self, tag):
        if tag in ("td", "th"):
            if self._tooltip is not None and self._tooltip != self._cell:
                raise AssertionError(f"a cell reads {self._cell!r}, its tooltip {self._tooltip!r}")
            self.rows[-1].append(self._cell)
            self._cell = None

    def handle_data(self, data):
        if self._cell is not None:
            self._cell += data


def html_table_rows(fragment: str) -> list[list[str]]:
    """The header and cell texts of the HTML table in a fragment, row by row;
    markup inside a cell (an unescaped value) fails."""
    reader = _TableReader()
    reader.feed(fragment)
    return reader.rows


def visible_text(widget: Any) -> str:
    """The text a widget shows, its HTML tags stripped, children joined."""
    parts: list[str] = []

    def collect(w):
        value = getattr(w, "value", None)
        if isinstance(w, (widgets.HTML, widgets.HTMLMath, widgets.Label)) and isinstance(value, str):
            parts.append(html_text(value))
        elif isinstance(w, widgets.Button):
            parts.append(w.description)
        for child in getattr(w, "children", ()):
            collect(child)

    collect(widget)
    return " ".join(p.strip() for p in parts if p.strip())


# ---------------------------------------------------------------------------
# Classifying what display() published


class DisplayMarker:
    """A small recognisable object for a double to display: `name(kwargs)`."""

    def __init__(self, name: str, args: tuple = (), kwargs: dict | None = None):
        self.name = name
        self.args = args
        self.kwargs = dict(kwargs or {})

    def __repr__(self) -> str:
        parts = [repr(a) for a in self.args] + [f"{k}={v!r}" for k, v in self.kwargs.items()]
        return f"{self.name}({', '.join(parts)})"

    def _repr_html_(self) -> str:
        return f'<p class="double-marker">{html_lib.escape(repr(self))}</p>'

    def __eq__(self, other) -> bool:
        if isinstance(other, str):
            return self.name == other
        if isinstance(other, DisplayMarker):
            return (self.name, self.args, self.kwargs) == (other.name, other.args, other.kwargs)
        return NotImplemented

    __hash__ = None


def _styler_class():
    # Only a module that is already imported can have made the object; importing
    # pandas' style module here would fail where jinja2 is missing.
    style = sys.modules.get("pandas.io.formats.style")
    return getattr(style, "Styler", None)


def _frame_of(obj):
    styler = _styler_class()
    if styler is not None and isinstance(obj, styler):
        return obj.data
    pandas = sys.modules.get("pandas")
    if pandas is not None and isinstance(obj, (pandas.DataFrame, pandas.Series)):
        return obj
    return None


def _index_hidden(obj) -> bool:
    styler = _styler_class()
    if styler is not None and isinstance(obj, styler):
        hidden = getattr(obj, "hide_index_", False)
        return all(hidden) if isinstance(hidden, (list, tuple)) else bool(hidden)
    return False


def _is_image_object(obj) -> bool:
    from IPython.display import Image, SVG

    if isinstance(obj, (Image, SVG)):
        return True
    figure = sys.modules.get("matplotlib.figure")
    return figure is not None and isinstance(obj, figure.Figure)


def classify(data: dict, obj: Any) -> Item:
    if isinstance(obj, DisplayMarker):
        return Item("marker", data=data, obj=obj, text=repr(obj))
    if WIDGET_MIME in data:
        widget = obj if isinstance(obj, widgets.Widget) else _widget_by_model_id(data[WIDGET_MIME].get("model_id"))
        kind = "notice" if notice_of(widget) is not None else "widget"
        return Item(kind, data=data, obj=widget)
    if _frame_of(obj) is not None:
        return Item("table", data=data, obj=obj, text=data.get("text/plain", ""))
    if _is_image_object(obj) or any(m in data for m in IMAGE_MIMES):
        return Item("image", data=data, obj=obj)
    if "text/html" in data:
        return Item("html", data=data, obj=obj)
    return Item("text", data=data, obj=obj, text=data.get("text/plain", ""))


def _widget_by_model_id(model_id):
    from ipywidgets.widgets import widget as widget_module

    return widget_module._instances.get(model_id)


# ---------------------------------------------------------------------------
# The shell, its formatter and publisher


class _RecordingFormatter(DisplayFormatter):
    """Remembers the object being formatted, so the publisher can keep it."""

    def format(self, obj, include=None, exclude=None):
        result = super().format(obj, include=include, exclude=exclude)
        self.last_object = obj
        return result


class _RecordingPublisher(DisplayPublisher):
    frontend: "Frontend | None" = None

    def publish(self, data, metadata=None, source=None, *, transient=None, update=False, **kwargs):
        formatter = InteractiveShell.instance().display_formatter
        obj = getattr(formatter, "last_object", None)
        formatter.last_object = None
        if self.frontend is not None:
            self.frontend._publish(data, obj)

    def clear_output(self, wait=False):
        if self.frontend is not None:
            self.frontend._clear_output(wait)


class _NotebookShell(InteractiveShell):
    """A plain shell whose tracebacks go to the current area, as a kernel's do."""

    def _showtraceback(self, etype, evalue, stb):
        frontend = _RecordingPublisher.frontend
        text = _ANSI.sub("", self.InteractiveTB.stb2text(stb))
        if frontend is None:
            print(text)
            return
        frontend._error(evalue, text)


_shell: InteractiveShell | None = None


def notebook_shell() -> InteractiveShell:
    """The process's one shell, created on first use without touching ~/.ipython."""
    global _shell
    if _shell is not None:
        return _shell
    if InteractiveShell.initialized():
        raise RuntimeError("another IPython shell is already running in this process")
    from traitlets.config import Config

    config = Config()
    config.HistoryManager.enabled = False
    main = sys.modules.get("__main__")
    ipython_dir = tempfile.mkdtemp(prefix="vexo-ipython-")
    shell = _NotebookShell.instance(config=config, colors="nocolor", ipython_dir=ipython_dir)
    if main is not None:  # the shell installs its own __main__; keep pytest's
        sys.modules["__main__"] = main
    shell.display_formatter = _RecordingFormatter(parent=shell)
    shell.display_pub = _RecordingPublisher(shell=shell)
    _shell = shell
    os.environ.setdefault("MPLBACKEND", "Agg")
    return shell


class _StreamRouter(io.TextIOBase):
    """Stands in for sys.stdout/sys.stderr: writes go to the area that is
    current in the active front end, or to the stream it replaced when no front
    end is active."""

    def __init__(self, name: str, original):
        self.name = name
        self.original = original

    @property
    def encoding(self):
        return "utf-8"

    def writable(self) -> bool:
        return True

    def isatty(self) -> bool:
        return False

    def write(self, text) -> int:
        if not isinstance(text, str):
            raise TypeError(f"write() argument must be str, not {type(text).__name__}")
        frontend = _RecordingPublisher.frontend
        if frontend is None:
            return self.original.write(text)
        if text:
            frontend._stream(self.name, text)
        return len(text)

    def flush(self) -> None:
        if _RecordingPublisher.frontend is None:
            self.original.flush()


@contextlib.contextmanager
def routed_streams():
    """Route sys.stdout and sys.stderr through the active front end.

    pytest puts its own capture streams in place at the start of every test
    phase, so the conftest enters this inside each phase.
    """
    saved = sys.stdout, sys.stderr
    if not isinstance(sys.stdout, _StreamRouter):
        sys.stdout = _StreamRouter("stdout", saved[0])
    if not isinstance(sys.stderr, _StreamRouter):
        sys.stderr = _StreamRouter("stderr", saved[1])
    try:
        yield
    finally:
        sys.stdout, sys.stderr = saved


# ---------------------------------------------------------------------------
# The front end


class Frontend:
    """Records what each output area shows during one test.

    Use it through the `frontend` fixture:

        out = widgets.interactive_output(f, {"x": slider})
        frontend.set_value(slider, 3)
        assert frontend.area(out).texts() == ["3\\n"]
    """

    def __init__(self):
        self.cell = Area("cell")
        self.log = Area("log")
        self._areas: dict[int, Area] = {}
        self._stack: list[Area] = []
        self._root = self.cell
        self._read_log_errors = 0

    # --- areas ----------------------------------------------------------------
    def area(self, out: widgets.Output) -> Area:
        """The area of an `Output` widget (empty when nothing was shown in it)."""
        if not isinstance(out, widgets.Output):
            raise TypeError(f"not an Output widget: {out!r}")
        key = id(out)
        if key not in self._areas:
            self._areas[key] = Area(f"Output {(out._model_id or '')[:8]}", owner=out)
        return self._areas[key]

    def areas(self) -> list[Area]:
        """Every area so far: the cell, the log console and each output area."""
        return [self.cell, self.log, *self._areas.values()]

    def forget_areas(self) -> None:
        """Drop what every area recorded (the recording holds the widgets and
        objects shown), for a test that watches objects being freed."""
        for area in self.areas():
            area.items.clear()
            area.history.clear()

    @property
    def current(self) -> Area:
        return self._stack[-1] if self._stack else self._root

    def log_errors(self) -> list[Item]:
        """Errors that went to the log console; reading them accepts them."""
        errors = self.log.errors()
        self._read_log_errors = len(self.log.history)
        return errors

    # --- acting as the user ---------------------------------------------------
    def click(self, button: widgets.Button) -> None:
        """Press a button, as the front end's click message does."""
        if not isinstance(button, widgets.Button):
            raise TypeError(f"not a Button: {button!r}")
        if button.disabled:
            raise AssertionError(f"button {button.description!r} is disabled")
        with self._user_event():
            button.click()

    def set_value(self, control: widgets.Widget, value: Any) -> None:
        """Change a control as the user would.

        A selection control is changed by its index (the front end sends the
        index of the option the user picked); any other control by its value.
        An error raised by an observer goes to the log, as the kernel logs an
        error of a comm message.
        """
        if getattr(control, "disabled", False):
            raise AssertionError(f"control {describe_widget(control)} is disabled")
        selection = isinstance(control, widgets.widget_selection._Selection)
        index = option_index(control, value) if selection else None
        with self._user_event():
            try:
                if selection:
                    control.index = index
                else:
                    control.value = value
            except Exception as error:  # the kernel logs it; the notebook shows nothing
                self._root._add(Item("error", obj=error, exception=error, text="".join(
                    traceback.format_exception(type(error), error, error.__traceback__))))

    def type_text(self, box: widgets.Widget, text: str) -> None:
        """Select what a text box holds and type `text` over it.

        A box with `continuous_update` (ipywidgets' default for `Text`) sends
        its value at every keystroke, so the kernel sees each prefix in turn;
        any other box sends the finished text once.  Typing nothing clears it.
        """
        if getattr(box, "continuous_update", False) and text:
            for end in range(1, len(text) + 1):
                self.set_value(box, text[:end])
        else:
            self.set_value(box, text)

    @contextlib.contextmanager
    def _user_event(self):
        saved_root, saved_stack = self._root, self._stack
        self._root, self._stack = self.log, []
        try:
            yield
        finally:
            self._root, self._stack = saved_root, saved_stack

    # --- what the shell and the patched Output report -------------------------
    def _publish(self, data: dict, obj: Any) -> None:
        self.current._add(classify(data, obj))

    def _clear_output(self, wait: bool) -> None:
        self.current._clear(wait)

    def _stream(self, name: str, text: str) -> None:
        self.current._add(Item("stream", name=name, text=text))

    def _error(self, error: BaseException, text: str) -> None:
        self.current._add(Item("error", obj=error, exception=error, text=text))

    def _enter(self, out: widgets.Output) -> None:
        self._stack.append(self.area(out))

    def _exit(self, out: widgets.Output, etype, evalue, tb) -> bool | None:
        swallow = None
        if etype is not None:
            if not issubclass(etype, Exception):
                # KeyboardInterrupt, SystemExit and pytest's own outcomes must
                # reach the test runner; a kernel would show them here too.
                self._pop(out)
                return None
            InteractiveShell.instance().showtraceback((etype, evalue, tb), tb_offset=0)
            swallow = True
        self._pop(out)
        return swallow

    def _pop(self, out: widgets.Output) -> None:
        area = self.area(out)
        if not self._stack or self._stack[-1] is not area:
            raise AssertionError(f"{area.name} left while {self.current.name} is current")
        self._stack.pop()

    # --- reading a widget tree together with what its areas show ---------------
    def walk(self, root: widgets.Widget, into_outputs: bool = True) -> Iterator[widgets.Widget]:
        """Every widget under `root`, depth first in child order.

        With `into_outputs`, an `Output` is followed by the widgets shown in it.
        """
        seen: set[int] = set()

        def visit(w):
            if id(w) in seen:
                return
            seen.add(id(w))
            yield w
            for child in getattr(w, "children", ()) or ():
                yield from visit(child)
            if into_outputs and isinstance(w, widgets.Output):
                for shown in self.area(w).widgets():
                    yield from visit(shown)

        yield from visit(root)

    def closed_on_show(self, root: widgets.Widget) -> list[widgets.Widget]:
        """Closed widgets that `root` shows (through children and what its output
        areas show): a browser would find no model for them."""
        return [w for w in self.walk(root) if w.comm is None]

    def not_json_on_show(self, root: widgets.Widget) -> list[str]:
        """What is wrong with each widget that `root` shows (through children and
        what its output areas show) whose state the browser could not read."""
        return [problem for w in self.walk(root) if (problem := state_json_problem(w)) is not None]

    def find_all(self, root: widgets.Widget, kind: type | None = None, **criteria) -> list[widgets.Widget]:
        """Widgets under `root` (shown outputs included) matching `kind` and `criteria`.

        Criteria: `description=`, `css=` (a CSS class), `value=`, `text=` (a
        substring of the visible text), `where=` (a predicate).
        """
        return [w for w in self.walk(root) if matches(w, kind, **criteria)]

    def find(self, root: widgets.Widget, kind: type | None = None, **criteria) -> widgets.Widget:
        found = self.find_all(root, kind, **criteria)
        if len(found) != 1:
            raise AssertionError(
                f"expected one {kind.__name__ if kind else 'widget'} with {criteria}, found {len(found)}:\n"
                + self.describe(root))
        return found[0]

    def describe(self, root: widgets.Widget | Area, indent: str = "") -> str:
        """A readable outline of a widget tree and the areas inside it."""
        if isinstance(root, Area):
            return root.describe()
        lines: list[str] = []

        def visit(w, pad):
            lines.append(pad + describe_widget(w))
            for child in getattr(w, "children", ()) or ():
                visit(child, pad + "  ")
            if isinstance(w, widgets.Output):
                for item in self.area(w).items:
                    if item.kind == "widget":
                        visit(item.obj, pad + "  | ")
                    else:
                        lines.append(pad + "  | " + item.summary())

        visit(root, indent)
        return "\n".join(lines)

    # --- installation -----------------------------------------------------------
    @contextlib.contextmanager
    def installed(self):
        """Make this front end the notebook for the duration of the block."""
        shell = notebook_shell()
        frontend = self

        def __enter__(out):
            frontend._enter(out)
            return out

        def __exit__(out, etype, evalue, tb):
            return frontend._exit(out, etype, evalue, tb)

        # Outputs added to an area directly (not through display/print).
        def append_stdout(out, text):
            frontend.area(out)._add(Item("stream", name="stdout", text=text))

        def append_stderr(out, text):
            frontend.area(out)._add(Item("stream", name="stderr", text=text))

        def append_display_data(out, display_object):
            data, _ = shell.display_formatter.format(display_object)
            shell.display_formatter.last_object = None
            frontend.area(out)._add(classify(data, display_object))

        patched = {"__enter__": __enter__, "__exit__": __exit__, "append_stdout": append_stdout,
                   "append_stderr": append_stderr, "append_display_data": append_display_data}
        originals = {name: widgets.Output.__dict__[name] for name in patched}
        saved_publisher_frontend = _RecordingPublisher.frontend
        for name, function in patched.items():
            setattr(widgets.Output, name, function)
        _RecordingPublisher.frontend = self
        assert isinstance(shell.display_pub, _RecordingPublisher)
        try:
            with routed_streams():
                yield self
        finally:
            _RecordingPublisher.frontend = saved_publisher_frontend
            for name, function in originals.items():
                setattr(widgets.Output, name, function)

    def unread_log_errors(self) -> list[Item]:
        return [item for item in self.log.history[self._read_log_errors:] if item.kind == "error"]


# ---------------------------------------------------------------------------
# Widget-tree helpers that need no front end


def option_index(control: widgets.Widget, value: Any) -> int:
    """Index of `value` among a selection control's option values (identity first)."""
    values = [option[1] if isinstance(option, tuple) else option for option in control.options]
    labels = list(getattr(control, "_options_labels", ()))
    for i, v in enumerate(values):
        if v is value:
            return i
    for i, v in enumerate(values):
        if _same(v, value):
            return i
    raise AssertionError(f"{value!r} is not an option of {describe_widget(control)}: {labels}")


def _same(a, b) -> bool:
    if type(a) is not type(b) and not (_is_number(a) and _is_number(b)):
        return False
    try:
        return bool(a == b)
    except Exception:
        return False


def _is_number(x) -> bool:
    import numbers

    return isinstance(x, numbers.Number) and not isinstance(x, bool)


def css_classes(widget: widgets.Widget) -> list[str]:
    return list(getattr(widget, "_dom_classes", ()))


def is_hidden(widget: widgets.Widget) -> bool:
    layout = getattr(widget, "layout", None)
    return layout is not None and (layout.visibility == "hidden" or layout.display == "none")


def matches(w: widgets.Widget, kind: type | None = None, *, description: str | None = None,
            css: str | None = None, value: Any = ..., text: str | None = None,
            where: Callable[[widgets.Widget], bool] | None = None) -> bool:
    if kind is not None and not isinstance(w, kind):
        return False
    if description is not None and getattr(w, "description", None) != description:
        return False
    if css is not None and css not in css_classes(w):
        return False
    if value is not ... and not (hasattr(w, "value") and _same(w.value, value)):
        return False
    if text is not None and text not in visible_text(w):
        return False
    if where is not None and not where(w):
        return False
    return True


def walk(root: widgets.Widget) -> Iterator[widgets.Widget]:
    """Every widget under `root` through `children` (outputs not followed)."""
    yield root
    for child in getattr(root, "children", ()) or ():
        yield from walk(child)


def find_all(root: widgets.Widget, kind: type | None = None, **criteria) -> list[widgets.Widget]:
    return [w for w in walk(root) if matches(w, kind, **criteria)]


def find(root: widgets.Widget, kind: type | None = None, **criteria) -> widgets.Widget:
    found = find_all(root, kind, **criteria)
    if len(found) != 1:
        raise AssertionError(f"expected one {kind.__name__ if kind else 'widget'} with {criteria}, "
                             f"found {len(found)}")
    return found[0]


def describe_widget(w: widgets.Widget) -> str:
    parts = [type(w).__name__]
    description = getattr(w, "description", "")
    if description:
        parts.append(f"description={description!r}")
    if isinstance(w, (widgets.HTML, widgets.Label)):
        parts.append(f"value={w.value[:60]!r}")
    elif isinstance(w, widgets.widget_selection._Selection):
        parts.append(f"options={list(w.options)[:8]!r} value={w.value!r}")
    elif hasattr(w, "value") and not isinstance(w, widgets.Box):
        parts.append(f"value={w.value!r}")
    classes = css_classes(w)
    if classes:
        parts.append(f"css={classes}")
    layout = getattr(w, "layout", None)
    if layout is not None:
        sizes = {k: getattr(layout, k) for k in ("width", "height", "visibility") if getattr(layout, k, None)}
        if sizes:
            parts.append(f"layout={sizes}")
    return " ".join(parts)


def state_json_problem(w: widgets.Widget) -> str | None:
    """Why the widget's state, what the kernel sends the browser, is no strict
    JSON (NaN and infinity have no place in it); None when it is. Binary
    buffers travel beside the JSON and are left out."""
    state = w.get_state()
    try:
        json.dumps(state, allow_nan=False, default=lambda binary: None)
    except ValueError as error:
        return f"state of {describe_widget(w)} is no JSON ({error}): {state}"
    return None


def layout_of(w: widgets.Widget) -> dict:
    """The layout settings a widget was given (unset ones left out)."""
    layout = w.layout
    return {name: getattr(layout, name) for name in layout.keys
            if not name.startswith("_") and getattr(layout, name) not in (None, "")}


# ---------------------------------------------------------------------------
# Widgets left behind


def live_widgets() -> int:
    """How many widgets ipywidgets keeps (every one not yet closed)."""
    from ipywidgets.widgets import widget as widget_module

    return len(widget_module._instances)


def assert_repeating_leaves_nothing(frontend: Frontend, root: widgets.Widget, one_round: Callable[[], Any],
                                    rounds: int = 10) -> None:
    """Doing `one_round` again and again keeps the live widgets at the count
    the first round left, and `root` shows no closed widget after any round."""
    one_round()
    settled = live_widgets()
    for done in range(1, rounds + 1):
        one_round()
        assert frontend.closed_on_show(root) == [], f"a closed widget on show after round {done + 1}"
    assert live_widgets() == settled
