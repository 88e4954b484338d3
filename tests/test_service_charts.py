"""The service's charts as the user sees them: every text readable at the size
the dashboards show the picture, no two texts on top of each other nor a value
on a bar or crossed by the pass line, nothing cut off; the charts of one tab at
one scale; one threshold written one way; figures from 1e15 on in four
significant digits, as the tables write them; long labels shortened in the chart
and kept whole in the table; warnings kept out of the output area; headings
that say what the threshold line means; compared models one above the other."""

import functools
import re
import sys
import warnings
from dataclasses import dataclass

import numpy as np
import pandas as pd
import pytest
from matplotlib.backends.backend_agg import FigureCanvasAgg
from matplotlib.font_manager import FontProperties, findfont
from matplotlib.ft2font import FT2Font
from matplotlib.lines import Line2D
from matplotlib.patches import Rectangle
from matplotlib.text import Annotation, Text as MatplotlibText

from score_models import ScoreClassifier, ScoreRegressor
from vexo.pipeline import register_pipeline
from vexo.workflow.fairness_api import FairnessAPI, FairnessCompareAPI

# The narrowest box a chart is shown in: JupyterLab at a 1024 px window with
# its file browser open (measured in the browser test). A wider picture is
# shrunk to fit it, and its text with it.
SMALLEST_BOX = 423
# The threshold grid is shown across the Thresholding tab, whose 80 % box holds
# the chosen-threshold chart under it.
TAB_BOX = SMALLEST_BOX / 0.8
READABLE = 9.0  # px


@dataclass
class Text:
    text: str
    size: float  # px in the picture
    box: tuple  # x0, y0, x1, y1 in the picture's pixels


@dataclass
class Chart:
    width: int
    height: int
    texts: list
    bars: list  # boxes of the bars, as `Text.box`
    values: list  # the texts written among the bars: values and "not defined" notes
    lines: list  # the dashed and dotted lines across the axes (the pass line, the baseline), as `Text.box`

    def shown_scale(self, box=SMALLEST_BOX):
        return min(1.0, box / self.width)

    def all_text(self):
        """Every text of the chart, lines joined as one reads them."""
        return " ".join(" ".join(t.text.split()) for t in self.texts)


@pytest.fixture
def drawn(monkeypatch):
    """The charts rendered during the test, with every text drawn in them."""
    charts, current, bars, lines = [], {}, {}, {}
    draw = MatplotlibText.draw

    def recording(text, renderer):
        result = draw(text, renderer)
        if text.get_visible() and text.get_text().strip():
            # A text on a white ground takes the ground's room.
            ground = text.get_bbox_patch()
            extent = (ground or text).get_window_extent(renderer)
            current[id(text)] = Text(text.get_text(), text.get_fontsize() * renderer.dpi / 72,
                                     (extent.x0, extent.y0, extent.x1, extent.y1))
            current[id(text)].among_bars = text.axes is not None and text in text.axes.texts
            current[id(text)].is_value = isinstance(text, Annotation)
        return result

    draw_bar = Rectangle.draw

    def recording_bar(bar, renderer):
        result = draw_bar(bar, renderer)
        if bar.axes is not None and bar in bar.axes.patches:
            extent = bar.get_window_extent(renderer)
            bars[id(bar)] = (extent.x0, extent.y0, extent.x1, extent.y1)
        return result

    draw_line = Line2D.draw

    def recording_line(line, renderer):
        result = draw_line(line, renderer)
        if line.axes is not None and line in line.axes.lines and line.get_linestyle() in ("--", ":"):
            (x0, y0), (x1, y1) = line.get_transform().transform(line.get_xydata()[[0, -1]])
            lines[id(line)] = (min(x0, x1), min(y0, y1), max(x0, x1), max(y0, y1))
        return result

    print_png = FigureCanvasAgg.print_png

    @functools.wraps(print_png)  # matplotlib hands it only the options its signature names
    def recording_png(canvas, *args, **kwargs):
        current.clear()
        bars.clear()
        lines.clear()
        result = print_png(canvas, *args, **kwargs)
        width, height = canvas.get_width_height()
        texts = list(current.values())
        charts.append(Chart(width, height, texts, list(bars.values()), [t for t in texts if t.among_bars],
                            list(lines.values())))
        return result

    monkeypatch.setattr(MatplotlibText, "draw", recording)
    monkeypatch.setattr(Rectangle, "draw", recording_bar)
    monkeypatch.setattr(Line2D, "draw", recording_line)
    monkeypatch.setattr(FigureCanvasAgg, "print_png", recording_png)
    return charts


def frame(rows=300, seed=4, group=("a", "b")):
    rng = np.random.default_rng(seed)
    data = pd.DataFrame({
        "score": rng.random(rows),
        "g": rng.choice(list(group), rows),
        "income": rng.integers(7700, 40101, rows).astype(float),
        "w_ref": rng.random(rows),
        "w_pro": rng.random(rows),
    })
    data["y"] = (data["score"] + rng.normal(0, 0.3, rows) > 0.5).astype(int)
    data["amount"] = data["score"] * 100 + rng.normal(0, 5, rows)
    return data


def pipeline(data, regression=False):
    model = (ScoreRegressor() if regression else ScoreClassifier()).fit(data[["score"]], data["y"])
    target = "amount" if regression else "y"
    return register_pipeline(model, data.drop(columns=["y" if regression else "amount"]), target,
                             ["score", "income"], categorical=["g"])


def with_pairs(api, group=("a", "b")):
    api.add_reference(column="g", reference=group[0])
    api.add_protected(column="g", protected=group[1])
    api.add_reference(column="income", reference=(7700, 20000))
    api.add_protected(column="income", protected=(30000, 40101))
    api.add_weighted_pair("w_ref", "w_pro", "Estimated membership")
    return api


def single(regression=False, group=("a", "b")):
    return with_pairs(FairnessAPI(pipeline=pipeline(frame(group=group), regression), original_scale=True), group)


def compared(models, regression=False):
    pipelines = {f"Model {k + 1}": pipeline(frame(seed=k), regression) for k in range(models)}
    return with_pairs(FairnessCompareAPI(pipelines=pipelines, output_permission=False))


def metrics(api, metric="AIR", favourable_class=1, threshold=0.5, metric_threshold=0.8):
    api.performance(metric=metric, favorable_class=favourable_class, favorable_threshold=threshold,
                    metric_threshold=metric_threshold)


def segments(api, metric="AIR", favourable_class=1, threshold=0.5, metric_threshold=0.8, feature="income"):
    api.marginal(segmented_feature=feature, favorable_class=favourable_class, favorable_threshold=threshold,
                 metric_threshold=metric_threshold, bins=5, metric=metric)


def thresholds(api):
    api.cal_cut_off(performance_metric="ACC", fairness_metric="AIR", favorable_class=1, favorable_threshold_bins=20)
    api.choose_cut_off(favorable_threshold=0.55)


def removal(api, metric="AIR", performance="Accuracy"):
    result = api.feature_select(performance_metric=performance, fairness_metric=metric, favorable_class=1,
                                favorable_threshold=0.5)
    api.feature_select_plot(result)
    return result


def rebinning(api, metric="AIR", performance="Accuracy"):
    api.set_feature_bin(binning_feature="income", binning_method="quantile", binning_range=(0, 1), binning_num=3)
    api.add_new_config()
    api.set_feature_bin(binning_feature="score", binning_method="customize", binning_range=(0.2, 0.6),
                        binning_num=1)
    api.feature_rebinning(performance_metric=performance, fairness_metric=metric, favorable_class=1,
                          favorable_threshold=0.5)
    api.feature_rebinning_plot(api.get_feature_rebinning_config(performance_metric=performance, fairness_metric=metric))


CHARTS = {
    "metrics": lambda: metrics(single()),
    "segments": lambda: segments(single()),
    "segments of a category": lambda: segments(single(), feature="g"),
    "threshold grid and chosen threshold": lambda: thresholds(single()),
    "feature removal": lambda: removal(single()),
    "rebinning": lambda: rebinning(single()),
    "regressor metrics": lambda: metrics(single(regression=True), "SMD", 1, 50.0, 30.0),
    "regressor segments": lambda: segments(single(regression=True), "SMD", 0, 50.0, 30.0),
    "regressor feature removal": lambda: removal(single(regression=True), "SMD", "R2"),
    # The regressor's MSE is in the thousands here: it predicts "score" (0 to 1)
    # for an "amount" of 0 to 100.
    "regressor feature removal by MSE": lambda: removal(single(regression=True), "SMD", "MSE"),
    "regressor rebinning by MAE": lambda: rebinning(single(regression=True), "SMD", "MAE"),
    "3 models' metrics": lambda: metrics(compared(3)),
    "2 models' metrics": lambda: metrics(compared(2)),
    "2 models' segments": lambda: segments(compared(2)),
    "3 models' segments": lambda: segments(compared(3)),
    "2 regressors' segments": lambda: segments(compared(2, regression=True), "SMD", 1, 50.0, 30.0),
}


def tiny_reference_weights(scale=1.0):
    """A service of one weighted pair whose reference weights are 1e-20 on the favourable rows (a score from
    0.5), so that its AIR is about 5e19; `scale` multiplies the scores, and the thresholds with them."""
    data = frame()
    data["w_ref"] = np.where(data["score"] >= 0.5, 1e-20, data["w_ref"])
    data["score"] *= scale
    api = FairnessAPI(pipeline=pipeline(data), original_scale=True)
    api.add_weighted_pair("w_ref", "w_pro", "Estimated membership")
    return api


# Each draws a chart kind with figures from 1e15 on and returns the figures it must show (from the kept results).

def large_metrics():
    api = tiny_reference_weights(scale=1e20)
    metrics(api, threshold=5.123456e19)
    return [5.123456e19, *api.performance_result["Value"]]


def large_segments():
    api = tiny_reference_weights()
    segments(api, metric_threshold=1.2345678e20)
    return [1.2345678e20, *api.marginal_result["Value"]]


def large_thresholds():
    api = tiny_reference_weights(scale=1e20)
    api.cal_cut_off(performance_metric="ACC", fairness_metric="AIR", favorable_class=1, favorable_threshold_bins=20)
    chosen = api.choose_cut_off(favorable_threshold=5.5e19)
    return [5.5e19, *chosen.iloc[:, 1]]


def large_removal():
    api = tiny_reference_weights()
    return removal(api)["value"]["Fairness"]


def large_rebinning():
    api = tiny_reference_weights()
    rebinning(api)
    return api.binning_result[-1]["value"]["Fairness"]


def large_scores():
    """A regressor whose MSE is about 1e23: it predicts "score" for amounts in the hundreds of billions."""
    data = frame()
    data["amount"] *= 1e10
    api = FairnessAPI(pipeline=pipeline(data, regression=True), original_scale=True)
    api.add_weighted_pair("w_ref", "w_pro", "Estimated membership")
    return removal(api, "SMD", "MSE")["value"].iloc[:, 6]


LARGE = {
    "metrics": large_metrics,
    "segments": large_segments,
    "threshold grid and chosen threshold": large_thresholds,
    "feature removal": large_removal,
    "rebinning": large_rebinning,
    "regressor feature removal by MSE": large_scores,
}


def overlap(a, b):
    width = min(a.box[2], b.box[2]) - max(a.box[0], b.box[0])
    height = min(a.box[3], b.box[3]) - max(a.box[1], b.box[1])
    return width > 1 and height > 1


def crossed(text, line):
    """A line (of no width) runs through the text's box."""
    width = min(text.box[2], line[2]) - max(text.box[0], line[0])
    height = min(text.box[3], line[3]) - max(text.box[1], line[1])
    return width >= 0 and height >= 0 and max(width, height) > 1


# The charts shown in the full width of their tab, by the order they are drawn in.
IN_TAB_BOX = {"threshold grid and chosen threshold": [0], "threshold grid and chosen threshold from 1e15 on": [0]}
EVERY_CHART = {**CHARTS, **{f"{name} from 1e15 on": draw for name, draw in LARGE.items()}}


@pytest.mark.parametrize("name, draw", EVERY_CHART.items(), ids=EVERY_CHART.keys())
def test_every_text_is_readable_in_the_smallest_box_and_stands_clear(drawn, name, draw):
    draw()
    assert drawn
    for k, chart in enumerate(drawn):
        smallest = min(t.size for t in chart.texts)
        box = TAB_BOX if k in IN_TAB_BOX.get(name, []) else SMALLEST_BOX
        assert smallest * chart.shown_scale(box) >= READABLE, (chart.width, smallest)
        for t in chart.texts:
            x0, y0, x1, y1 = t.box
            assert -1 <= x0 and x1 <= chart.width + 1 and -1 <= y0 and y1 <= chart.height + 1, t
        clashes = [(a.text, b.text) for k, a in enumerate(chart.texts) for b in chart.texts[k + 1:] if overlap(a, b)]
        assert clashes == []
        on_bars = [t.text for t in chart.values for bar in chart.bars if overlap(t, Text("", 0, bar))]
        assert on_bars == []
        assert [t.text for t in chart.values for line in chart.lines if t.is_value and crossed(t, line)] == []


def near_the_line(api):
    """The results of a hand-made removal whose values lie just short of the lines across their bars."""
    rows = [("baseline", 0.70, 0.79), ("a", 0.69, 0.795), ("b", 0.698, 0.805), ("c", None, 0.75)]
    frame = pd.DataFrame({"Removed Feature": [r[0] for r in rows], "Replaced By": ["-"] * 4,
                          "Group Pair": ["g:b vs g:a"] * 4, "Fairness Metric": ["AIR"] * 4,
                          "Fairness": [r[2] for r in rows], "Result": ["fail", "fail", "pass", "fail"],
                          "Accuracy": [r[1] for r in rows]})
    api.feature_select_plot({"performance_metric": "Accuracy", "fairness_metric": "AIR", "favorable_class": 1,
                             "favorable_threshold": 0.5, "metric_threshold": 0.8, "value": frame})


def bar_near_the_line(api):
    """Metrics whose threshold lies just above the highest bar."""
    api.performance(metric="AIR", favorable_class=1, favorable_threshold=0.5, metric_threshold=0.8)
    highest = pd.to_numeric(api.performance_result["Value"], errors="coerce").max()
    api.performance(metric="AIR", favorable_class=1, favorable_threshold=0.5, metric_threshold=highest + 0.01)


@pytest.mark.parametrize("draw", [near_the_line, bar_near_the_line])
def test_a_value_just_short_of_the_pass_line_is_written_clear_of_it(drawn, draw):
    draw(single())
    chart = drawn[-1]
    values = [t for t in chart.values if t.is_value]
    assert chart.lines and values
    assert [t.text for t in values for line in chart.lines if crossed(t, line)] == []
    assert [t.text for t in chart.values for bar in chart.bars if overlap(t, Text("", 0, bar))] == []


@pytest.mark.parametrize("tab_box", [TAB_BOX, 905])  # 1024 and 1400 px windows
def test_the_threshold_grid_and_the_chosen_threshold_show_at_one_scale(drawn, tab_box):
    thresholds(single())
    grid, chosen = drawn
    shown = [min(t.size for t in grid.texts) * grid.shown_scale(tab_box),
             min(t.size for t in chosen.texts) * chosen.shown_scale(tab_box * 0.8)]
    assert shown[0] == pytest.approx(shown[1], abs=0.05)


@pytest.mark.parametrize("models", [2, 3])
def test_compared_models_are_drawn_one_above_the_other_as_large_as_one_model(drawn, models):
    segments(single())
    segments(compared(models))
    one, several = drawn
    assert several.width == one.width
    assert several.height > (models - 1) * one.height * 0.7
    assert min(t.size for t in several.texts) == min(t.size for t in one.texts)
    titles = [t for t in several.texts if t.text.startswith("Model ")]
    assert [t.text for t in titles] == [f"Model {k + 1}" for k in range(models)]
    assert len({round(t.box[0]) for t in titles}) == 1  # one column, one above the other
    assert [t.box[1] for t in titles] == sorted((t.box[1] for t in titles), reverse=True)


LONG = "Very long category " + "x" * 3000


def test_a_long_label_is_shortened_in_the_chart_and_whole_in_the_table(frontend, drawn):
    for group in [("a", "b"), ("a", LONG)]:
        api = single(group=group)
        metrics(api)
        segments(api, feature="g")
    for short, long in zip(drawn[:2], drawn[2:]):
        assert long.width == short.width and long.height <= 1.25 * short.height
        assert all(t.box[2] - t.box[0] <= long.width for t in long.texts)
        assert "Very long category" in long.all_text() and LONG not in long.all_text()
    long_tables = frontend.cell.table_items()[2:]
    assert all(any(LONG in str(cell) for cell in item.frame.to_numpy().ravel()) for item in long_tables)
    assert all(LONG in item.html for item in long_tables)


def test_a_long_pair_label_keeps_the_reference_group_in_the_chart(drawn):
    api = FairnessAPI(pipeline=pipeline(frame(group=("a", LONG))), original_scale=True)
    api.add_reference(column="g", reference="a")
    api.add_protected(column="g", protected=LONG)
    thresholds(api)
    legend = [t.text for t in drawn[0].texts if "Very long category" in t.text]
    assert legend and all(text.endswith("vs g:a") and "\u2026" in text for text in legend)


def test_the_picture_stays_of_ordinary_size_whatever_size_is_asked(drawn):
    api = single()
    api.performance(metric="AIR", favorable_class=1, favorable_threshold=0.5, metric_threshold=0.8,
                    figsize=(500, 500))
    assert drawn[0].width <= 2000 and drawn[0].height <= 2400
    with pytest.raises(ValueError, match="figsize"):
        api.performance(metric="AIR", favorable_class=1, favorable_threshold=0.5, metric_threshold=0.8,
                        figsize="wide")


# A character no font has, one the default font lacks, and text that would
# start math mode.
HOSTILE = ["\U0010fffd", "\u1d81 group", "$x$ and $y"]


@pytest.mark.parametrize("category", HOSTILE)
def test_font_and_layout_warnings_stay_out_of_the_chart_area(frontend, drawn, category):
    filters = list(warnings.filters)
    api = single(group=("a", category))
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # a warning escaping the chart would end the call
        metrics(api)
        segments(api, feature="g")
    assert warnings.filters == filters
    assert frontend.cell.kinds() == ["image", "table", "image", "table"]
    assert category in drawn[0].all_text().replace("\\$", "$")


@pytest.mark.parametrize("interrupt", [KeyboardInterrupt, SystemExit])
@pytest.mark.parametrize("draw", [metrics, thresholds, removal], ids=["bars", "threshold grid", "scenarios"])
def test_an_interrupt_as_a_chart_stops_keeping_warnings_out_reaches_the_caller(monkeypatch, draw, interrupt):
    api = single()
    filters = list(warnings.filters)

    class interrupted(warnings.catch_warnings):
        def __exit__(self, *error):
            super().__exit__(*error)
            # Only the chart's own: the service calls in from no Python frame of its own.
            if sys._getframe(1).f_code.co_filename == __file__:
                raise interrupt

    monkeypatch.setattr(warnings, "catch_warnings", interrupted)
    with pytest.raises(interrupt):
        draw(api)
    assert warnings.filters == filters


def test_text_the_default_font_lacks_is_drawn_with_a_font_that_has_it(drawn, monkeypatch):
    character = "\u1d81"
    if ord(character) in FT2Font(findfont(FontProperties())).get_charmap():
        pytest.skip("the default font has the character")
    families = []
    set_fontfamily = MatplotlibText.set_fontfamily
    monkeypatch.setattr(MatplotlibText, "set_fontfamily",
                        lambda text, family: (families.append((text.get_text(), family)),
                                              set_fontfamily(text, family))[1])
    metrics(single(group=("a", character + " group")))
    chosen = [family for text, family in families if character in text]
    assert chosen
    assert any(ord(character) in FT2Font(findfont(FontProperties(family=name))).get_charmap()
               for name in chosen[0][1:])


def test_segment_labels_keep_thousands_apart_from_the_range(drawn):
    api = single()
    api.marginal(segmented_feature="income", favorable_class=1, favorable_threshold=0.5, metric_threshold=0.8,
                 bins=2, metric="AIR")
    income = api.get_df()["income"]
    low, middle, high = np.quantile(income, [0, 0.5, 1])
    expected = [f"[{low:,.0f} \u2013 {middle:,.0f})", f"[{middle:,.0f} \u2013 {high:,.0f}]"]
    assert list(api.marginal_result["Segment"].unique()) == expected
    assert all(label in drawn[0].all_text() for label in expected)


@pytest.mark.parametrize("favourable_class, line", [(1, "SMD below \u221230 fails (threshold 30)"),
                                                    (0, "SMD above 30 fails")])
def test_a_regressors_chart_says_what_its_threshold_line_means(drawn, favourable_class, line):
    # The favourable threshold box is hidden for a regressor: the chart must not
    # quote its value, and SMD does not depend on it.
    metrics(single(regression=True), "SMD", favourable_class, 61.25, 30.0)
    text = drawn[0].all_text()
    assert line in text
    assert ("higher predictions" if favourable_class == 1 else "lower predictions") in text
    assert "61.25" not in text


@pytest.mark.parametrize("score_scale, intervals, decimals", [(1.0, 20, 3), (0.01, 500, 5)])
def test_the_chosen_threshold_is_written_one_way_in_title_heading_and_caption(frontend, drawn, score_scale,
                                                                              intervals, decimals):
    data = frame()
    data["score"] *= score_scale
    api = with_pairs(FairnessAPI(pipeline=pipeline(data), original_scale=True))
    api.cal_cut_off(performance_metric="ACC", fairness_metric="AIR", favorable_class=1,
                    favorable_threshold_bins=intervals)
    step = api.grid_step
    threshold = float(api.get_df()["Prediction"].min()) + 7 * step
    api.choose_cut_off(favorable_threshold=threshold)
    shown = f"{threshold:.{decimals}f}"
    # Three decimals, or as many as it takes for the next grid point to read differently.
    assert f"{threshold + step:.{decimals}f}" != shown
    heading = drawn[-1].all_text()
    assert f"at threshold {shown} (" in heading and f"Prediction \u2265 {shown} " in heading
    assert f"Threshold {shown}" in frontend.cell.table_items()[-1].html
    assert f"{threshold:.{decimals + 1}f}" not in heading


# ---------------------------------------------------------------------------
# Figures from 1e15 on

# A number as a chart writes it: digits (thousands apart), decimals, an exponent (matplotlib writes an axis's
# scale as "1e19").
NUMBER = re.compile(r"[-\u2212]?\d[\d,]*(?:\.\d+)?(?:e[+-]?\d+)?")


def large_figures(chart):
    """(as written, as read) for each number from 1e15 on in the chart's texts: values, heading, legend, labels
    and the axes' numbers."""
    figures = []
    for t in chart.texts:
        for written in NUMBER.findall(t.text):
            value = float(written.replace("\u2212", "-").replace(",", ""))
            if abs(value) >= 1e15:
                figures.append((written, value))
    return figures


@pytest.mark.parametrize("draw", LARGE.values(), ids=LARGE.keys())
def test_a_figure_from_1e15_on_reads_in_four_significant_digits_as_in_the_tables(drawn, draw):
    figures = pd.to_numeric(pd.Series(list(draw()), dtype=object), errors="coerce")
    expected = [f"{value:.4g}" for value in figures if abs(value) >= 1e15]
    assert expected
    for chart in drawn:
        written = large_figures(chart)
        assert written, "no figure from 1e15 on in the chart"
        # Not every digit of the integer part, nor the shortest text of the number, nor an axis's scale apart
        # ("1e19").
        assert [text for text, value in written if text.replace("\u2212", "-") != f"{value:.4g}"] == []
    shown = " ".join(chart.all_text() for chart in drawn).replace("\u2212", "-")
    assert [text for text in expected if text not in shown] == []
