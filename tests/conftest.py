"""Shared fixtures: every test runs inside a recording notebook front end."""

import os

os.environ.setdefault("MPLBACKEND", "Agg")

import pytest

from harness import Frontend, notebook_shell, routed_streams


@pytest.fixture(autouse=True)
def frontend(request):
    """The notebook front end of this test (see harness.py).

    Every test gets one, so ipywidgets behaves as inside a kernel everywhere:
    `display` publishes, `Output` areas capture and swallow errors.  An error
    that reached the log console and that the test did not read fails it.
    """
    notebook_shell()
    front = Frontend()
    request.node.vexo_frontend = front
    with front.installed():
        yield front
    unread = front.unread_log_errors()
    if unread:
        details = "\n\n".join(item.text for item in unread)
        pytest.fail(f"{len(unread)} error(s) of widget events went to the log console:\n{details}",
                    pytrace=False)


# pytest installs its capture streams at the start of each phase; route them
# through the front end from inside (trylast makes these the innermost wrappers).
@pytest.hookimpl(wrapper=True, trylast=True)
def pytest_runtest_setup(item):
    with routed_streams():
        return (yield)


@pytest.hookimpl(wrapper=True, trylast=True)
def pytest_runtest_call(item):
    with routed_streams():
        return (yield)


@pytest.hookimpl(wrapper=True, trylast=True)
def pytest_runtest_teardown(item, nextitem):
    with routed_streams():
        return (yield)


@pytest.hookimpl(wrapper=True)
def pytest_runtest_makereport(item, call):
    report = yield
    front = getattr(item, "vexo_frontend", None)
    if front is not None and report.failed and call.when == "call":
        report.sections.append(("notebook cell", front.cell.describe()))
        if front.log.items:
            report.sections.append(("notebook log console", front.log.describe()))
    return report
