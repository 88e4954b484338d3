"""The recording front end itself, checked with plain ipywidgets."""

import sys

import ipywidgets as widgets
import matplotlib
import numpy as np
import pandas as pd
import pytest
from IPython.display import HTML, Image, clear_output, display

import harness
import service_double as sd


def test_interactive_output_area_shows_only_the_latest_run(frontend):
    slider = widgets.IntSlider(value=1, min=0, max=10)

    def show(x):
        print("x is", x)
        display(HTML(f"<b>{x}</b>"))

    out = widgets.interactive_output(show, {"x": slider})
    assert frontend.area(out).texts() == ["x is 1\n"]
    assert frontend.area(out).html() == ["<b>1</b>"]

    frontend.set_value(slider, 4)
    assert frontend.area(out).texts() == ["x is 4\n"]
    assert frontend.area(out).html() == ["<b>4</b>"]
    assert frontend.cell.is_empty()


def test_raising_callback_shows_its_error_in_its_own_area(frontend):
    choice = widgets.Dropdown(options=["fine", "broken"], value="fine")

    def react(choice):
        print("before")
        if choice == "broken":
            raise ValueError("cannot draw this")
        print("after")

    out = widgets.interactive_output(react, {"choice": choice})
    frontend.set_value(choice, "broken")

    area = frontend.area(out)
    assert area.kinds() == ["stream", "error"]
    assert area.texts() == ["before\n"]
    [error] = area.errors()
    assert error.error_type is ValueError
    assert error.message == "cannot draw this"
    assert "react" in error.text and "ValueError: cannot draw this" in error.text
    assert frontend.cell.is_empty() and frontend.log.is_empty()


def test_output_protocol_called_as_the_extension_calls_it(frontend):
    out = widgets.Output()
    assert type(out).__enter__(out) is out
    print("inside")
    try:
        raise KeyError("k")
    except KeyError:
        swallowed = type(out).__exit__(out, *sys.exc_info())
    assert swallowed is True
    assert frontend.area(out).kinds() == ["stream", "error"]
    assert frontend.area(out).errors()[0].error_type is KeyError

    type(out).__enter__(out)
    print("again")
    assert type(out).__exit__(out, None, None, None) is None
    assert frontend.area(out).stdout() == "inside\nagain\n"


def test_nested_areas_write_to_the_innermost_and_resume_the_outer(frontend):
    outer, inner = widgets.Output(), widgets.Output()
    with outer:
        print("outer 1")
        with inner:
            print("inner")
            raise RuntimeError("inner failed")
        print("outer 2")
    print("cell")

    assert frontend.area(outer).stdout() == "outer 1\nouter 2\n"
    assert frontend.area(inner).stdout() == "inner\n"
    assert [e.error_type for e in frontend.area(inner).errors()] == [RuntimeError]
    assert frontend.area(outer).errors() == []
    assert frontend.cell.stdout() == "cell\n"


@pytest.mark.parametrize(
    "then_show, expected",
    [
        (None, ["old\n"]),  # a waiting clear keeps the old output while nothing new arrives
        ("new", ["new\n"]),  # the next output replaces it
    ],
)
def test_clear_output_wait_clears_when_the_next_output_arrives(frontend, then_show, expected):
    out = widgets.Output()
    with out:
        print("old")
    with out:
        clear_output(wait=True)
        if then_show:
            print(then_show)
    assert frontend.area(out).texts() == expected
    assert frontend.area(out).clear_pending is (then_show is None)


def test_clear_output_without_wait_empties_at_once(frontend):
    out = widgets.Output()
    with out:
        print("Calculating...")
        clear_output()
    assert frontend.area(out).is_empty()
    with out:
        display(HTML("<i>x</i>"))
    assert frontend.area(out).html() == ["<i>x</i>"]


def test_outputs_appended_to_an_area_directly(frontend):
    out = widgets.Output()
    out.append_stdout("one\n")
    out.append_display_data(HTML("<b>two</b>"))
    assert frontend.area(out).kinds() == ["stream", "html"]
    assert frontend.cell.is_empty()


def test_print_outside_any_area_lands_in_the_cell(frontend):
    print("a", end="")
    print("b")
    sys.stderr.write("warn\n")
    assert frontend.cell.kinds() == ["stream", "stream"]
    assert frontend.cell.stdout() == "ab\n"


def test_button_handler_output_and_errors(frontend):
    out = widgets.Output()
    button = widgets.Button(description="ADD")

    def click_add(b):
        with out:
            print("added")
        raise LookupError("outside every area")

    button.on_click(click_add)
    frontend.click(button)

    assert frontend.area(out).stdout() == "added\n"
    # The handler's own error reaches no area: JupyterLab shows it in the log console.
    assert frontend.cell.is_empty()
    [error] = frontend.log_errors()
    assert error.error_type is LookupError


def test_user_change_whose_observer_raises_is_logged(frontend):
    box = widgets.Text(value="")

    def refuse(change):
        raise ValueError("refused")

    box.observe(refuse, "value")
    frontend.set_value(box, "abc")
    assert [e.message for e in frontend.log_errors()] == ["refused"]
    assert frontend.unread_log_errors() == []


@pytest.mark.parametrize("continuous, seen", [(True, ["0", "0.", "0.7"]), (False, ["0.7"])])
def test_typing_sends_each_keystroke_when_the_box_updates_continuously(frontend, continuous, seen):
    box = widgets.Text(value="0.5", continuous_update=continuous)
    changes = []
    box.observe(lambda change: changes.append(change["new"]), "value")
    frontend.type_text(box, "0.7")
    assert changes == seen
    frontend.type_text(box, "")
    assert box.value == ""


def test_selection_is_changed_by_the_option_picked(frontend):
    # The front end sends the index of the option picked, so the control hands
    # on the option object itself (here a NumPy integer), not the test's literal.
    choice = widgets.Dropdown(options=np.arange(3))
    frontend.set_value(choice, 2)
    assert choice.index == 2 and isinstance(choice.value, np.integer)
    labelled = widgets.Dropdown(options=["lower", "higher"], value="higher")
    frontend.set_value(labelled, "lower")
    assert labelled.value == "lower"
    with pytest.raises(AssertionError, match="not an option"):
        frontend.set_value(choice, 7)


def test_disabled_controls_cannot_be_used(frontend):
    locked = widgets.Checkbox(value=True, disabled=True)
    with pytest.raises(AssertionError, match="disabled"):
        frontend.set_value(locked, False)
    with pytest.raises(AssertionError, match="disabled"):
        frontend.click(widgets.Button(description="DEL", disabled=True))


def test_displayed_objects_are_kept(frontend):
    button = widgets.Button(description="go")
    frame = pd.DataFrame({"Group": ["a", "b"], "AIR": [0.9, 1.1]})
    out = widgets.Output()
    with out:
        display(button)
        display(frame.style.hide(axis="index"))
        display(frame)
        display(Image(data=_tiny_png()))
        display(harness.DisplayMarker("performance", kwargs={"metric": "AIR"}))
        display(42)

    area = frontend.area(out)
    assert area.kinds() == ["widget", "table", "table", "image", "marker", "text"]
    assert area.widgets() == [button] and area.widgets()[0] is button
    assert all(t is frame for t in area.tables())
    assert [t.index_hidden for t in area.table_items()] == [True, False]
    assert "<table" in area.table_items()[0].html
    assert area.markers() == ["performance"]
    assert area.markers()[0].kwargs == {"metric": "AIR"}
    assert area.texts() == ["42"]


def test_matplotlib_figure_counts_as_an_image(frontend):
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, ax = plt.subplots()
    ax.plot([0, 1], [1, 0])
    out = widgets.Output()
    with out:
        display(fig)
    plt.close(fig)
    assert [item.obj for item in frontend.area(out).images()] == [fig]


def test_find_follows_children_and_what_outputs_show(frontend):
    out = widgets.Output()
    root = widgets.VBox([widgets.HTML("Group Setting:"), out])
    delete = widgets.Button(description="DEL")
    delete.add_class("pbtn")
    with out:
        display(widgets.HBox([widgets.Dropdown(options=[0, 1]), delete]))

    assert frontend.find(root, widgets.Button, description="DEL") is delete
    assert frontend.find(root, css="pbtn") is delete
    assert frontend.find_all(root, widgets.Dropdown, value=0)
    assert harness.find_all(root, widgets.Button) == []  # outputs not followed
    with pytest.raises(AssertionError, match="found 0"):
        frontend.find(root, widgets.Button, description="ADD")
    assert "Button description='DEL'" in frontend.describe(root)


def test_a_state_the_browser_cannot_read_is_reported_wherever_it_is_shown(frontend):
    fine = widgets.FloatSlider(value=0.5, min=0.0, max=1.0)
    out = widgets.Output()
    root = widgets.VBox([fine, out])
    assert frontend.not_json_on_show(root) == []
    broken = widgets.FloatSlider()
    broken.max = float("nan")  # the kernel keeps what no browser could parse
    with out:
        display(widgets.HBox([broken]))
    [problem] = frontend.not_json_on_show(root)
    assert "FloatSlider" in problem and "no JSON" in problem


def test_hidden_controls_keep_their_place(frontend):
    box = widgets.Text(value="0.5")
    box.layout.visibility = "hidden"
    assert harness.is_hidden(box)
    assert not harness.is_hidden(widgets.Text())


def _tiny_png():
    import io

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    buffer = io.BytesIO()
    plt.imsave(buffer, np.zeros((2, 2)), format="png")
    return buffer.getvalue()


# ---------------------------------------------------------------------------
# The service double keeps to what the real service shows


@pytest.mark.parametrize("regression", [False, True])
def test_service_double_matches_the_real_service(regression):
    from vexo.pipeline import register_pipeline
    from vexo.workflow.fairness_api import FairnessAPI

    frame = sd.sample_frame(regression=regression)
    model = sd.fitted_model(frame, regression=regression)
    pipeline = register_pipeline(model, frame, "target", sd.FEATURES)
    real = FairnessAPI(pipeline=pipeline, original_scale=True)
    double = sd.ServiceDouble.configured(df=sd.with_prediction(frame, model, regression), estimator=model)(
        pipeline=pipeline, original_scale=True)

    for service in (real, double):
        service.add_reference(column="gender", reference="F")
        service.add_protected(column="gender", protected="M")
        service.add_reference(column="income", reference=(20000.0, 50000.5))
        service.add_protected(column="income", protected=(50000.5, 90000.0))
        service.add_weighted_pair("w_ref", "w_pro", "By Weights")
        service.add_reference(column="age", reference=(18.0, 40.25))
        service.add_protected(column="age", protected=(40.25, 81.0))
        service.remove_pair(remove_id=np.int64(3))

    pd.testing.assert_frame_equal(double.get_group_df(), real.get_group_df())
    assert double.fairness.reference_dict == real.fairness.reference_dict
    assert list(double.get_categories()) == list(real.get_categories())
    assert list(double.get_reference()) == list(real.get_reference())
    assert list(double.get_df().columns) == list(real.get_df().columns)  # rows: the real one keeps the test split
    assert double.estimator is real.estimator
    assert double.target_name == real.target_name
    for service in (real, double):
        service.remove_pair(remove_id=None)
        with pytest.raises(IndexError):
            service.remove_pair(remove_id=9)


def test_service_double_mitigation_members_keep_the_real_shapes(frontend):
    from vexo.pipeline import register_pipeline
    from vexo.workflow.fairness_api import FairnessAPI

    frame = sd.sample_frame(rows=200)
    model = sd.fitted_model(frame)
    pipeline = register_pipeline(model, frame, "target", sd.FEATURES,
                                 scoring={"Accuracy": "accuracy", "AUC": "roc_auc"})
    real = FairnessAPI(pipeline=pipeline, original_scale=True)
    double = sd.ServiceDouble.configured(df=sd.with_prediction(frame, model), estimator=model)(
        pipeline=pipeline, original_scale=True)
    services = (real, double)

    def both(call):
        return [call(service) for service in services]

    def same(call):
        first, second = both(call)
        assert first == second
        return first

    for service in services:
        service.add_reference(column="gender", reference="F")
        service.add_protected(column="gender", protected="M")
        service.add_weighted_pair("w_ref", "w_pro", "By Weights")

    # Thresholds: no grid yet, then a grid whose columns name the metrics and the pairs.
    assert both(lambda s: s.grid_step) == [None, None]
    assert both(lambda s: s.choose_cut_off(favorable_threshold=0.5)) == [None, None]
    grids = both(lambda s: s.cal_cut_off(performance_metric="ACC", fairness_metric="Precision", favorable_class=1,
                                         favorable_threshold_bins=20))
    assert [list(g.columns) for g in grids] == [[
        "Threshold", "ACC", "Precision Ratio: gender:M vs gender:F", "Precision Ratio: By Weights: w_pro vs w_ref"]] * 2
    assert [len(g) for g in grids] == [21, 21]
    assert all(isinstance(step, float) and step > 0 for step in both(lambda s: s.grid_step))
    steps = both(lambda s: s.grid_step)
    assert both(lambda s: s.cal_cut_off(performance_metric="ACC", fairness_metric="AIR", favorable_class=1,
                                        favorable_threshold_bins=0)) == [None, None]
    assert both(lambda s: s.grid_step) == steps
    same(lambda s: list(s.choose_cut_off(favorable_threshold=0.5).columns))

    # Feature removal: a result whose "value" table names the performance metric seventh.
    arguments = dict(performance_metric="Accuracy", fairness_metric="AIR", favorable_class=1, favorable_threshold=0.5)
    removals = both(lambda s: s.feature_select(**arguments))
    assert sorted(removals[0]) == sorted(removals[1])
    assert list(removals[0]["value"].columns) == list(removals[1]["value"].columns)
    assert (removals[0]["value"].iloc[:, [0, 2, 3]].values.tolist()
            == removals[1]["value"].iloc[:, [0, 2, 3]].values.tolist())
    same(lambda s: {k: v for k, v in s.feature_select(**arguments).items() if k != "value"})
    for service, result in zip(services, removals):
        service.feature_select_plot(result)

    # Rebinning: the open configuration, the closed ones, the table, the results.
    bounds = both(lambda s: s.get_binning_bound("age"))
    assert all(len(b) == 2 and b[0] <= b[1] and all(isinstance(v, float) for v in b) for b in bounds)
    for service in services:
        service.set_feature_bin(binning_feature="age", binning_method="quantile", binning_range=(18, 80),
                                binning_num=4)
    same(lambda s: s.binning_dict)
    both(lambda s: s.add_new_config())
    assert same(lambda s: (s.binning_list, s.binning_dict))[1] == {}
    for service in services:
        service.set_feature_bin(binning_feature="income", binning_method="customize",
                                binning_range=(30000, 50000), binning_num=2)
    same(lambda s: s.binning_dict)
    same(lambda s: list(s.get_binning_table().columns))
    same(lambda s: s.get_binning_table().iloc[:, :3].values.tolist())
    assert both(lambda s: len(s.binning_result)) == [0, 0]
    with pytest.raises(ValueError):
        real.get_feature_rebinning_config(performance_metric="Accuracy", fairness_metric="AIR")
    with pytest.raises(ValueError):
        double.get_feature_rebinning_config(performance_metric="Accuracy", fairness_metric="AIR")
    results = both(lambda s: s.feature_rebinning(**arguments))
    assert sorted(results[0]) == sorted(results[1])
    assert same(lambda s: len(s.binning_result)) == 1
    assert same(lambda s: s.binning_result[-1]["value"].columns[6]) == "Accuracy"
    same(lambda s: s.binning_result[-1]["value"].iloc[:, [0, 2, 3]].values.tolist())
    same(lambda s: s.binning_result[-1]["configs"])
    configs = both(lambda s: s.get_feature_rebinning_config(performance_metric="Accuracy", fairness_metric="AIR"))
    assert sorted(configs[0]) == sorted(configs[1])
    for service, config in zip(services, configs):
        service.feature_rebinning_plot(config)
    for service in services:
        with pytest.raises(ValueError):
            service.get_feature_rebinning_config(performance_metric="AUC", fairness_metric="AIR")


def test_sample_data_describes_its_columns():
    frame = sd.sample_frame()
    types = {name: info["type"] for name, info in sd.sample_meta_info(frame).items()}
    assert types == {"gender": "categorical", "race": "categorical", "age": "numerical", "income": "numerical",
                     "w_ref": "numerical", "w_pro": "numerical", "target": "numerical"}
    pipeline = sd.RecordingPipeline(frame)
    assert dict(zip(pipeline.get_feature_names(), pipeline.get_feature_types())) == {
        name: t for name, t in types.items() if name != "target"}


def test_service_double_records_calls_reads_and_writes(frontend):
    Service = sd.ServiceDouble.configured(fail={"get_categories": LookupError("down")})
    api = Service(pipeline="p", original_scale=True)
    api.fav_threshold = "0.7"
    api.fav_class = 0
    assert api.estimator is not None
    with pytest.raises(LookupError):
        api.get_categories()
    out = widgets.Output()
    with out:
        api.performance(metric="AIR", favorable_class=0, favorable_threshold=0.7, metric_threshold=0.8)

    assert Service.last() is api
    assert api.trace() == ["__init__()", "fav_threshold='0.7'", "fav_class=0", ".estimator", "get_categories()",
                           "performance()"]
    assert api.writes == [("fav_threshold", "0.7"), ("fav_class", 0)]
    assert api.calls_to("performance") == [("performance", (), {
        "metric": "AIR", "favorable_class": 0, "favorable_threshold": 0.7, "metric_threshold": 0.8})]
    assert frontend.area(out).markers() == ["performance"]


# ---------------------------------------------------------------------------
# Notices of the widget helpers are recognised as such


@pytest.mark.parametrize("signal_type", ["info", "error"])
def test_widget_helper_notices_are_read_as_notices(frontend, signal_type):
    from vexo.dashboard.widgets import VxWidget

    out = widgets.Output()
    with out:
        display(VxWidget.notification(text="Weight <b>column</b> & co", signal_type=signal_type))
        display(VxWidget.margin_top("5px"))
    area = frontend.area(out)
    assert area.kinds() == ["notice", "widget"]
    assert area.notices() == [harness.Notice(text="Weight <b>column</b> & co", signal_type=signal_type)]
