"""The benchmark figures drawn as SVG for docs/BENCHMARKS.md: the click-latency distributions of latency_bench's
runs (click to picture and click to sound, the Linux build and the Windows build under Wine, each against its
goal) and the dropouts by device buffer size of device_buffer.py's runs. Drawn by hand with Python's standard
library, and deterministic: the same results give the same bytes. bench/compare.py draws them (--record,
--plots-only) from a results directory holding these files:

    latency.csv, latency_bench.md            latency_bench --csv, and its tables (the Linux build)
    wine_latency.csv, wine_latency.md        the same for the Windows build under Wine
    device_buffer.json                       device_buffer.py --json
"""

import csv
import json
import math
import re
from pathlib import Path
from xml.sax.saxutils import escape

LATENCY_SVG = "click_latency.svg"
DROPOUTS_SVG = "device_buffer_dropouts.svg"

# Each build's samples: its title, its CSV, its printed tables, and the CSV column that times the picture (the
# present that showed the hit; under Wine no present can be timed, and the damage notification stands for it).
LATENCY_RUNS = (
    ("Linux build", "latency.csv", "latency_bench.md", "present_ms"),
    ("Windows build under Wine", "wine_latency.csv", "wine_latency.md", "picture_seen_ms"),
)
DROPOUTS_JSON = "device_buffer.json"
INPUTS = tuple(name for run in LATENCY_RUNS for name in run[1:3]) + (DROPOUTS_JSON,)

PICTURE_COLOUR = "#1f5fa8"
SOUND_COLOUR = "#c8501e"
GRID_COLOUR = "#d9d9d9"
SERIES_COLOURS = ("#8db8e3", "#1f5fa8", "#f2b38f", "#c8501e")
FONT = 'font-family="DejaVu Sans, Arial, sans-serif"'


# ---------------------------------------------------------------------------------------------------------------
# Reading the results


def markdown_tables(text):
    """Every table in Markdown text, in order: a list of rows, each a dict from the header's cells to its own."""
    tables = []
    header = None
    for line in text.splitlines() + [""]:
        if not line.startswith("|"):
            header = None
            continue
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        if header is None:
            header = cells
            tables.append([])
        elif set("".join(cells)) - set("-: "):
            tables[-1].append(dict(zip(header, cells)))
    return tables


def milliseconds(cell):
    """The figure at the start of a cell such as `8.92 ms` or `17.94 ms (3.02 frames)`."""
    match = re.match(r"(-?[0-9.]+) ms", cell)
    if not match:
        raise ValueError(f"no milliseconds in {cell!r}")
    return float(match.group(1))


def finite_values(rows, column, offset=0.0):
    values = []
    for row in rows:
        value = float(row[column])
        if math.isfinite(value):
            values.append(value + offset)
    return sorted(values)


def latency_run(directory, title, csv_name, report_name, picture_column):
    """One build's clicks, as the plot shows them: the picture and the sound leaving for the speaker (the first
    sample at the sink plus the run's median sink latency, as the benchmark's own row adds it), in ms from each
    click, and the goals the run judged their medians against."""
    report = (Path(directory) / report_name).read_text()
    tables = markdown_tables(report)
    sink_ms = next(milliseconds(row["sink latency (median)"]) for table in tables for row in table
                   if "sink latency (median)" in row)
    goals = [row for table in tables for row in table if "goal" in row and "bound" in row]
    picture_goal = next(row for row in goals if row["goal"].startswith("click to picture, median <= 1.5 frames"))
    sound_goal = next(row for row in goals if row["goal"].startswith("click to sound, median"))
    summary = next((line for line in report.splitlines() if " hits of " in line), "")
    with open(Path(directory) / csv_name, newline="") as samples:
        rows = list(csv.DictReader(samples))
    return {
        "title": title,
        "summary": summary.split(";")[0],
        "picture": finite_values(rows, picture_column),
        "sound": finite_values(rows, "monitor_ms", sink_ms),
        "picture_goal_ms": milliseconds(picture_goal["bound"]),
        "sound_goal_ms": milliseconds(sound_goal["bound"]),
    }


# ---------------------------------------------------------------------------------------------------------------
# Drawing


def nice_step(span, most_ticks=8):
    """The smallest step of 1, 2 or 5 times a power of ten that cuts `span` into at most `most_ticks` steps."""
    if span <= 0:
        return 1.0
    power = 10.0 ** math.floor(math.log10(span / most_ticks))
    for factor in (1, 2, 5, 10):
        if span / (factor * power) <= most_ticks:
            return factor * power
    return 10 * power


def axis_ticks(largest, most_ticks=8):
    """Ticks from 0 to the first multiple of the step at or above `largest`."""
    step = nice_step(largest, most_ticks)
    count = max(1, math.ceil(largest / step - 1e-9))
    return [round(i * step, 10) for i in range(count + 1)]


def cdf_points(values):
    """The empirical distribution as the corners of its steps: (value, share of values at or below it)."""
    points = []
    count = len(values)
    for index, value in enumerate(sorted(values)):
        points.append((value, index / count))
        points.append((value, (index + 1) / count))
    return points


def percentile(values, share):
    """The value at or below which `share` of the sorted `values` lie (nearest rank)."""
    return values[max(0, math.ceil(share * len(values)) - 1)]


def clipped_cdf(values, largest):
    """The distribution's corners up to `largest`, then flat to it; and the values beyond it."""
    points = []
    beyond = [value for value in values if value > largest]
    for value, share in cdf_points(values):
        if value > largest:
            break
        points.append((value, share))
    points.append((largest, points[-1][1] if points else 0.0))
    return points, beyond


def number(value):
    """A coordinate or figure in as few characters as it needs, always the same for the same value."""
    text = f"{value:.1f}"
    return text[:-2] if text.endswith(".0") else text


def tick_label(value):
    return f"{value:g}"


class Svg:
    def __init__(self, width, height, title):
        self.width = width
        self.height = height
        self.parts = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
                      f'viewBox="0 0 {width} {height}" {FONT} font-size="12">',
                      f"<title>{escape(title)}</title>",
                      f'<rect width="{width}" height="{height}" fill="#ffffff"/>']

    def line(self, x1, y1, x2, y2, colour, width=1.0, dash=None):
        dashes = f' stroke-dasharray="{dash}"' if dash else ""
        self.parts.append(f'<line x1="{number(x1)}" y1="{number(y1)}" x2="{number(x2)}" y2="{number(y2)}" '
                          f'stroke="{colour}" stroke-width="{number(width)}"{dashes}/>')

    def path(self, points, colour, width=2.0):
        corners = " ".join(f"{number(x)},{number(y)}" for x, y in points)
        self.parts.append(f'<polyline points="{corners}" fill="none" stroke="{colour}" '
                          f'stroke-width="{number(width)}" stroke-linejoin="round"/>')

    def rect(self, x, y, width, height, colour):
        self.parts.append(f'<rect x="{number(x)}" y="{number(y)}" width="{number(width)}" '
                          f'height="{number(height)}" fill="{colour}"/>')

    def text(self, x, y, content, anchor="middle", size=12, weight=None, colour="#222222", rotate=False):
        extra = f' font-weight="{weight}"' if weight else ""
        if rotate:
            extra += f' transform="rotate(-90 {number(x)} {number(y)})"'
        self.parts.append(f'<text x="{number(x)}" y="{number(y)}" text-anchor="{anchor}" font-size="{size}" '
                          f'fill="{colour}"{extra}>{escape(content)}</text>')

    def document(self):
        return "\n".join(self.parts + ["</svg>"]) + "\n"


class Frame:
    """A plot area: value ranges mapped to pixels, its grid, axes, ticks and their labels."""

    def __init__(self, svg, left, top, width, height, x_ticks, y_ticks):
        self.svg, self.left, self.top, self.width, self.height = svg, left, top, width, height
        self.x_ticks, self.y_ticks = x_ticks, y_ticks

    def x(self, value):
        return self.left + self.width * value / self.x_ticks[-1]

    def y(self, value):
        return self.top + self.height * (1 - value / self.y_ticks[-1])

    def draw_grid(self, x_label, y_label, x_tick_text=tick_label, y_tick_text=tick_label):
        svg, bottom = self.svg, self.top + self.height
        for tick in self.y_ticks:
            svg.line(self.left, self.y(tick), self.left + self.width, self.y(tick), GRID_COLOUR)
            svg.text(self.left - 6, self.y(tick) + 4, y_tick_text(tick), anchor="end")
        for tick in self.x_ticks if x_tick_text else ():
            svg.line(self.x(tick), bottom, self.x(tick), bottom + 5, "#222222")
            svg.text(self.x(tick), bottom + 18, x_tick_text(tick))
        svg.line(self.left, bottom, self.left + self.width, bottom, "#222222")
        svg.line(self.left, self.top, self.left, bottom, "#222222")
        svg.text(self.left + self.width / 2, bottom + 38, x_label)
        svg.text(self.left - 42, self.top + self.height / 2, y_label, rotate=True)


def legend(svg, x, y, entries):
    """Entries in a row: (kind, colour, label), kind "line", "dashed", "dotted" or "box"."""
    for kind, colour, label in entries:
        if kind == "box":
            svg.rect(x, y - 9, 14, 10, colour)
        else:
            dash = {"line": None, "dashed": "6 4", "dotted": "2 3"}[kind]
            svg.line(x, y - 4, x + 24, y - 4, colour, 2.0, dash)
        svg.text(x + 30, y, label, anchor="start")
        x += 30 + 7 * len(label) + 24


def click_latency_svg(runs):
    """The distribution of each build's clicks, picture and sound, as the share of clicks (y) that had reached it
    by each time after the click (x); each goal on a median as a dashed line, where the curve should cross 50 %
    to its left."""
    panel_width, panel_height, left, top, gap = 400, 270, 80, 64, 90
    width = left + len(runs) * panel_width + (len(runs) - 1) * gap + 30
    svg = Svg(width, 495, "Click to picture and click to sound")
    # The axis holds 99 % of every series and the goals; the few clicks beyond it are counted in the panel.
    largest = max(max([percentile(run[key], 0.99) for key in ("picture", "sound") if run[key]]
                      + [run["picture_goal_ms"], run["sound_goal_ms"]]) for run in runs)
    x_ticks = axis_ticks(largest, 8)
    y_ticks = [0, 25, 50, 75, 100]
    svg.text(width / 2, 22, "Click to picture and click to sound: the share of clicks that had got there",
             size=15, weight="bold")
    for index, run in enumerate(runs):
        frame = Frame(svg, left + index * (panel_width + gap), top, panel_width, panel_height, x_ticks, y_ticks)
        svg.text(frame.left + panel_width / 2, top - 12, f"{run['title']}: {run['summary']}", size=13,
                 weight="bold")
        frame.draw_grid("milliseconds from the click", "share of clicks (%)", y_tick_text=lambda t: f"{t:g} %")
        svg.line(frame.left, frame.y(50), frame.left + panel_width, frame.y(50), "#777777", 1.0, "2 3")
        for row, (key, colour, goal_key) in enumerate((("picture", PICTURE_COLOUR, "picture_goal_ms"),
                                                      ("sound", SOUND_COLOUR, "sound_goal_ms"))):
            goal = run[goal_key]
            svg.line(frame.x(goal), top, frame.x(goal), top + panel_height, colour, 1.5, "6 4")
            svg.text(frame.left + panel_width * (0.25 + 0.5 * row), top + panel_height + 58,
                     f"{key} goal: median ≤ {goal:.2f} ms", size=11, colour=colour)
            corners, beyond = clipped_cdf(run[key], x_ticks[-1])
            svg.path([(frame.x(0), frame.y(0))] + [(frame.x(value), frame.y(100 * share)) for value, share in corners],
                     colour)
            if beyond:
                svg.text(frame.left + panel_width * (0.25 + 0.5 * row), top + panel_height + 74,
                         f"{len(beyond)} beyond the axis, up to {max(beyond):.1f} ms", size=11, colour=colour)
    legend(svg, left, 440, [
        ("line", PICTURE_COLOUR, "click → picture (the present showing the hit)"),
        ("line", SOUND_COLOUR, "click → sound (its first sample leaving for the speaker)"),
    ])
    legend(svg, left, 460, [
        ("dashed", "#555555", "goal on the median (picture: 1.5 frames; sound: half a frame + 5 ms + one device "
                              "period + the server's latency)"),
    ])
    legend(svg, left, 480, [("dotted", "#777777", "half the clicks")])
    return svg.document()


def dropout_series(runs):
    """The runs grouped by (server, machine) in the order they came, and within each by buffer size."""
    series = {}
    for run in runs:
        if run.get("dropouts") is None:
            continue
        series.setdefault((run["server"], run["machine"]), {}).setdefault(int(run["asked"]), []).append(run)
    return series


def dropouts_svg(results):
    """Dropouts a minute by device buffer size, one bar a server and machine load; above each bar the dropouts
    of each of its runs."""
    series = dropout_series(results["runs"])
    sizes = sorted({size for by_size in series.values() for size in by_size})
    # Over the tone heard where the run measured it, else over the run's length.
    per_minute = {key: {size: 60.0 * sum(r["dropouts"] for r in runs) / sum(r.get("heard_s") or r["seconds"]
                                                                             for r in runs)
                        for size, runs in by_size.items()} for key, by_size in series.items()}
    left, top, width, height = 80, 60, 800, 280
    svg = Svg(left + width + 40, 430, "Dropouts by device buffer size")
    largest = max([value for values in per_minute.values() for value in values.values()] + [1])
    frame = Frame(svg, left, top, width, height, [0, 1], axis_ticks(largest, 8))
    svg.text(frame.left + width / 2, 24, "Dropouts of the game's sound by device buffer size (SDL on a null sink)",
             size=15, weight="bold")
    seconds = sorted({r["seconds"] for by_size in series.values() for runs in by_size.values() for r in runs})
    svg.text(frame.left + width / 2, 44, f"each label: the dropouts of each run of {' or '.join(map(str, seconds))} s;"
             " each bar: dropouts a minute over its runs", size=12)
    frame.draw_grid("device buffer (frames at 48 kHz)", "dropouts a minute", x_tick_text=None)
    group = width / max(1, len(sizes))
    bar = group * 0.8 / max(1, len(series))
    for size_index, size in enumerate(sizes):
        centre = frame.left + group * (size_index + 0.5)
        svg.text(centre, top + height + 18, f"{size} ({1000 * size / 48000:.1f} ms)")
        for series_index, key in enumerate(series):
            if size not in series[key]:
                continue
            x = centre - group * 0.4 + bar * series_index
            value = per_minute[key][size]
            svg.rect(x + 1, frame.y(value), bar - 2, frame.y(0) - frame.y(value), SERIES_COLOURS[series_index % 4])
            counts = " / ".join(str(r["dropouts"]) for r in series[key][size])
            svg.text(x + bar / 2, frame.y(value) - 4, counts, size=11)
    entries = [("box", SERIES_COLOURS[i % 4], f"{server}, {machine} machine")
               for i, (server, machine) in enumerate(series)]
    for row in range(0, len(entries), 2):
        legend(svg, left, 400 + 10 * row, entries[row:row + 2])
    return svg.document()


def draw(results, out, only=INPUTS):
    """The SVGs of what the results directory holds, of the files named in `only`, into `out`; the paths written."""
    results, out = Path(results), Path(out)

    def holds(*names):
        return all(name in only and (results / name).is_file() for name in names)

    written = []
    runs = [latency_run(results, *run) for run in LATENCY_RUNS if holds(run[1], run[2])]
    if runs:
        written.append(out / LATENCY_SVG)
        written[-1].write_text(click_latency_svg(runs))
    if holds(DROPOUTS_JSON):
        written.append(out / DROPOUTS_SVG)
        written[-1].write_text(dropouts_svg(json.loads((results / DROPOUTS_JSON).read_text())))
    return written
