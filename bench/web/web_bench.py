#!/usr/bin/env python3
"""Tessarix's figures in the browser, beside a floor page in the same headless Chromium (started by the browser
tests' harness, tests/web/browser_session.py): navigation to the first frame, main-thread CPU per frame, the
bytes a first visit transfers, click to picture and click to sound, and dropouts in two minutes of play with the
page's main thread kept busy, on the audio worklet and on the fallback's script node; click to picture and to
sound, and the dropouts, also in headless Firefox ESR. The game runs unchanged; page_observer.js, injected before
the page's own scripts, watches it from outside. Debian's python3, with python3-websocket for Firefox's driver.

Usage: bench/web/web_bench.py [--build-dir DIR] [--skip-build] [--runs N] [--cpu-rounds N] [--cpu-seconds S]
                              [--clicks N] [--dropout-seconds S] [--nice N] [--seed S] [--skip PART]...

Builds the web preset into DIR (default build/bench-web); prints Markdown tables; raw data go to DIR/results/.
"""

import argparse
import json
import os
import random
import re
import statistics
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "web"))
sys.path.insert(1, str(Path(__file__).resolve().parent.parent))
from browser_session import BrowserOptions, PageServer, open_browser, wait_for  # noqa: E402
from machine_load import load_average  # noqa: E402
from page_conditions import BUSY_MAIN_THREAD, NO_AUDIO_WORKLET  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
HERE = Path(__file__).resolve().parent
OBSERVER = (HERE / "page_observer.js").read_text()
FLOOR_PAGE = HERE / "floor"
DEFAULT_BUILD = ROOT / "build" / "bench-web"
RATE = 48000
PARTS = ("size", "startup", "cpu", "latency", "firefox", "dropouts")

# Goals.
FIRST_FRAME_RATIO_MAX = 1.2
CPU_RATIO_MAX = 1.2
TRANSFER_MAX_BYTES = 150_000  # 150 kB: 1000 bytes to the kB, the stricter reading
MIXER_BLOCK_FRAMES = 240      # a play starts where a block of the mixer's begins (src/audio)


def log(text):
    print(text, file=sys.stderr, flush=True)


# ---------------------------------------------------------------------------------------------------------------
# Builds


def build(directory):
    """The web preset into `directory`, the game only."""
    env = dict(os.environ, NODE_PATH="/usr/share/nodejs")
    log(f"building the page in {directory}")
    subprocess.run(["cmake", "--preset", "web", "-B", str(directory), "-DTESSARIX_BUILD_TESTS=OFF"],
                   cwd=ROOT, env=env, check=True, stdout=subprocess.DEVNULL)
    # nice: the machine is shared; the build's speed is not a figure.
    subprocess.run(["nice", "cmake", "--build", str(directory), "--target", "tessarix", "-j", "2"],
                   cwd=ROOT, env=env, check=True, stdout=subprocess.DEVNULL)
    return Path(directory) / "page"


# ---------------------------------------------------------------------------------------------------------------
# Small statistics


def percentile(values, fraction):
    ordered = sorted(values)
    if not ordered:
        return float("nan")
    position = (len(ordered) - 1) * fraction
    low = int(position)
    high = min(low + 1, len(ordered) - 1)
    return ordered[low] + (ordered[high] - ordered[low]) * (position - low)


def spread(values):
    return min(values), statistics.median(values), max(values)


def fmt3(values, digits=1):
    return " / ".join(f"{v:.{digits}f}" for v in values)


def row(cells):
    return "| " + " | ".join(str(c) for c in cells) + " |"


def table(header, rows):
    return "\n".join([row(header), row(["---"] * len(header))] + [row(r) for r in rows])


def verdict(ok):
    return "met" if ok else "**missed**"


# ---------------------------------------------------------------------------------------------------------------
# Driving a page


def bench_chromium(nice=0):
    """Headless Chromium as the browser tests start it, in a window of 900 x 760; the observer and the timings
    below speak its DevTools protocol. `nice`: the niceness it runs at (0: as a player runs it)."""
    return open_browser(BrowserOptions(window_size=(900, 760), nice=nice), engine="chromium")


class Page:
    """A tab on the game or the floor, with the observer injected, and what the observer recorded so far. In
    Chromium the observer goes in through the DevTools protocol, so the page's files are sent exactly as they are
    (their transferred bytes are a figure); in the other engines the server puts it in front of the page's scripts,
    the way the browser tests put in their tap."""

    def __init__(self, browser, server, tap=False, sums=False, boards=True, conditions=""):
        """`conditions`: scripts that make the browser as some players have it (tests/web/page_conditions.py), put
        in after the observer."""
        self.browser = browser
        config = json.dumps({"tap": tap, "sums": sums, "boards": boards})
        source = f"self.__tessarixBenchConfig = {config};\n{OBSERVER}\n{conditions}"
        if browser.engine == "chromium":
            # One observer a tab: the one a previous Page left is taken away first.
            if getattr(browser, "observer_script", None):
                browser.cdp("Page.removeScriptToEvaluateOnNewDocument", {"identifier": browser.observer_script})
            browser.observer_script = browser.cdp("Page.addScriptToEvaluateOnNewDocument",
                                                  {"source": source})["identifier"]
        else:
            server.preload = source
        self.records = None

    def open(self, url):
        self.browser.navigate("about:blank")
        if self.browser.engine == "chromium":
            # A first visit each time: the service worker an earlier visit left, and the files it kept, go first.
            origin = re.match(r"https?://[^/]+", url).group(0)
            self.browser.cdp("Storage.clearDataForOrigin",
                             {"origin": origin, "storageTypes": "service_workers,cache_storage"})
        self.browser.navigate(url)
        self.records = {"frames": [], "presses": [], "pulls": [], "sounds": [], "sums": [], "errors": []}

    @property
    def script_node(self):
        """Whether the page's sound comes from a script node on its thread (else from an audio worklet)."""
        return bool(self.state()["nodes"])

    def take(self):
        taken = self.browser.evaluate("__tessarixBench.take()")
        for name, values in taken.items():
            self.records[name] += values
        if taken["errors"]:
            raise RuntimeError("the observer failed: " + "; ".join(taken["errors"]))
        return taken

    def state(self):
        return self.browser.evaluate("__tessarixBench.state")

    def wait_first_frame(self, timeout=60):
        return wait_for(lambda: self.browser.evaluate(
            "__tessarixBench.state.firstBoard !== null || __tessarixBench.state.firstClear !== null"),
            timeout, what="the first frame")

    def audio_clock(self):
        return self.browser.evaluate("__tessarixBench.audioClock()")

    def aim(self):
        return self.browser.evaluate("__tessarixBench.aim()")

    def key(self, code, key, virtual_key):
        for kind in ("keyDown", "keyUp"):
            self.browser.key(kind, code, key, virtual_key)

    def space(self):
        self.key("Space", " ", 32)

    def move(self, x, y):
        self.browser.mouse("mouseMoved", x, y)

    def press(self, x, y):
        self.browser.mouse("mousePressed", x, y, button="left", buttons=1)

    def release(self, x, y):
        self.browser.mouse("mouseReleased", x, y, button="left", buttons=0)

    def click(self, x, y, hold=0.03):
        self.press(x, y)
        time.sleep(hold)
        self.release(x, y)


def cell_centre(aim, cell):
    """A cell's centre in the page's CSS pixels (the board's rectangles are in the canvas's drawable pixels)."""
    left, top, width, height = aim["box"]
    pixel_width, pixel_height = aim["pixels"]
    x0, y0, x1, y1 = aim["rects"][cell]
    return left + (x0 + x1) / 2 * width / pixel_width, top + (y0 + y1) / 2 * height / pixel_height


def grid_centre(aim, cell):
    """Where a cell's centre would be on a canvas without a board (the floor): a 4 x 4 grid over its top square."""
    left, top, width, height = aim["box"]
    side = min(width, height) / 4
    return left + (cell // 4 + 0.5) * side, top + (cell % 4 + 0.5) * side


def lit_cells(aim):
    return [cell for cell, state in enumerate(aim["board"] or "") if state == "L"]


# ---------------------------------------------------------------------------------------------------------------
# 1 and 3: navigation to the first frame, and the bytes transferred


RESOURCES = """(() => {
  const entries = performance.getEntriesByType('navigation').concat(performance.getEntriesByType('resource'));
  return entries.map((e) => ({name: e.name.replace(/[?#].*$/, '').replace(/^.*\\//, '') || 'index.html',
                              encoded: e.encodedBodySize, transfer: e.transferSize, decoded: e.decodedBodySize,
                              start: e.startTime, end: e.responseEnd}));
})()"""


def measure_startup(chrome, server, runs, frames):
    """Navigations taking turns, game then floor, from about:blank; the first pair warms the browser up and is
    left out. Each: performance.now() at the end of the first animation frame callback that drew the board (the
    game) or cleared (the floor), i.e. since the navigation started."""
    page = Page(chrome, server)
    urls = {"game": server.url_of("game"), "floor": server.url_of("floor", f"frames={frames}")}
    samples = {"game": [], "floor": []}
    handed_on = {"game": [], "floor": []}
    details = []
    sizes = {}
    for run in range(runs + 1):
        for name in ("game", "floor"):
            page.open(urls[name])
            page.wait_first_frame()
            state = wait_for(lambda: (lambda s: s if s["afterFirst"] is not None else None)(page.state()), 30,
                             what="the frame after the first")
            first = state["firstBoard"] if name == "game" else state["firstClear"]
            resources = chrome.evaluate(RESOURCES)
            aim = page.aim()
            sizes.setdefault(name, aim["pixels"])
            if run == 0:
                continue
            samples[name].append(first)
            handed_on[name].append(state["afterFirst"])
            if name == "game":
                marks = chrome.evaluate("__tessarixBench.marks")
                details.append({"first": first, "afterFirst": state["afterFirst"], "marks": marks,
                                "resources": resources})
    if sizes["game"] != sizes["floor"]:
        raise RuntimeError(f"the floor's canvas {sizes['floor']} is not the game's {sizes['game']}")
    return {"samples": samples, "handed_on": handed_on, "details": details, "canvas": sizes["game"]}


def startup_table(result):
    game, floor = result["samples"]["game"], result["samples"]["floor"]
    ratio = statistics.median(game) / statistics.median(floor)
    game_on, floor_on = result["handed_on"]["game"], result["handed_on"]["floor"]
    ratio_on = statistics.median(game_on) / statistics.median(floor_on)
    rows = [["Navigation to the end of the first frame's callback (ms)", fmt3(spread(game)), fmt3(spread(floor)),
             f"{ratio:.2f}×", f"≤ {FIRST_FRAME_RATIO_MAX}×", verdict(ratio <= FIRST_FRAME_RATIO_MAX)],
            ["Navigation to the next frame's time (the first handed on to the compositor, ms)", fmt3(spread(game_on)),
             fmt3(spread(floor_on)), f"{ratio_on:.2f}×", "", ""]]
    return table(["Figure (min / median / max)", "Game", "Floor", "Game / floor", "Goal", "Result"], rows), ratio


def startup_steps_table(result):
    """Where the game's first frame goes: medians over the runs, ms since the navigation started."""
    steps = {}
    for detail in result["details"]:
        by_name = {r["name"]: r for r in detail["resources"]}
        marks = detail["marks"]
        points = {
            "index.html received": by_name.get("index.html", {}).get("end"),
            "tessarix.js received": by_name.get("tessarix.js", {}).get("end"),
            "tessarix.wasm received": by_name.get("tessarix.wasm", {}).get("end"),
            "WebAssembly compiled and instantiated": marks.get("instantiated"),
            "WebGL 2 context created": marks.get("contextCreated"),
            "sound node created": marks.get("soundNode"),
            "first animation frame callback starts": marks.get("firstFrameStart"),
            "first frame with the board drawn (callback ends)": detail["first"],
            "the next animation frame's time": detail["afterFirst"],
        }
        for name, value in points.items():
            if value is not None:
                steps.setdefault(name, []).append(value)
    return table(["Step of the game's first visit", "median ms since navigation", "min", "max"],
                 [[name, f"{statistics.median(v):.1f}", f"{min(v):.1f}", f"{max(v):.1f}"]
                  for name, v in steps.items()])


def size_table(page_dir, startup):
    import gzip
    rows = []
    seen = {}
    for detail in startup["details"][-1:]:
        seen = {r["name"]: r for r in detail["resources"]}
    total_raw = total_gzip = total_encoded = total_transfer = 0
    for file in sorted(page_dir.iterdir()):
        if file.suffix not in (".html", ".js", ".wasm"):
            continue
        raw = file.stat().st_size
        packed = len(gzip.compress(file.read_bytes(), 9, mtime=0))
        browser = seen.get(file.name, {})
        encoded, transfer = browser.get("encoded", 0), browser.get("transfer", 0)
        total_raw += raw
        total_gzip += packed
        total_encoded += encoded
        total_transfer += transfer
        rows.append([file.name, f"{raw:,}", f"{packed:,}", f"{encoded:,}", f"{transfer:,}"])
    rows.append(["**all**", f"{total_raw:,}", f"{total_gzip:,}", f"{total_encoded:,}", f"{total_transfer:,}"])
    text = table(["File", "bytes", "gzip -9 (bytes)", "body as received (bytes)", "transferred with headers (bytes)"],
                 rows)
    ok = total_transfer <= TRANSFER_MAX_BYTES
    return text, total_transfer, ok


# ---------------------------------------------------------------------------------------------------------------
# 2: main-thread CPU per frame


def metrics(chrome):
    return {m["name"]: m["value"] for m in chrome.cdp("Performance.getMetrics")["metrics"]}


def measure_cpu_once(chrome, page, url, playing, seconds, rng):
    """The page's main thread over `seconds` with its sound running: the DevTools metrics in thread time (CPU
    time, not wall time, so that waiting for a core on a shared machine is not counted), divided by the
    animation frame callbacks run meanwhile. `playing`: a click every half second, on a lit cell of the game's
    board (a hit), on the same grid on the floor's canvas."""
    page.open(url)
    page.wait_first_frame()
    page.space()  # a gesture: both pages start their sound from it
    wait_for(lambda: (page.audio_clock() or {}).get("state") == "running", 10, what="the sound to start")
    time.sleep(1.0)
    page.take()
    counted_from = len(page.records["frames"])
    gpu_before = chrome.process_cpu_seconds("gpu-process")
    before = metrics(chrome)
    started = time.monotonic()
    presses = 0
    while time.monotonic() < started + seconds:
        if playing:
            aim = page.aim()
            cells = lit_cells(aim)
            x, y = cell_centre(aim, rng.choice(cells)) if cells else grid_centre(aim, rng.randrange(16))
            page.move(x, y)
            page.click(x, y)
            presses += 1
            time.sleep(max(0.0, started + presses * 0.5 - time.monotonic()))
        else:
            time.sleep(0.25)
    after = metrics(chrome)
    gpu_after = chrome.process_cpu_seconds("gpu-process")
    page.take()
    frames = len(page.records["frames"]) - counted_from
    duration = after["Timestamp"] - before["Timestamp"]
    result = {"frames": frames, "seconds": duration, "presses": presses,
              "GpuProcess": (gpu_after - gpu_before) * 1000 / frames}
    for name in ("TaskDuration", "ScriptDuration", "ThreadTime", "ProcessTime", "DevToolsCommandDuration"):
        result[name] = (after[name] - before[name]) * 1000 / frames
    return result


def measure_cpu(chrome, server, rounds, seconds, frames, seed):
    chrome.cdp("Performance.enable", {"timeDomain": "threadTicks"})
    page = Page(chrome, server, boards=False)  # the board read only when aiming: nothing added to the frames
    urls = {"game": server.url_of("game"), "floor": server.url_of("floor", f"frames={frames}")}
    rng = random.Random(seed)
    samples = {}
    for _ in range(rounds):
        for playing in (False, True):
            for name in ("game", "floor"):
                key = f"{name}-{'playing' if playing else 'rest'}"
                log(f"cpu: {key}")
                samples.setdefault(key, []).append(measure_cpu_once(chrome, page, urls[name], playing, seconds, rng))
    chrome.cdp("Performance.disable")
    return samples


def cpu_table(samples):
    rows = []
    ratios = {}
    for state, title in (("rest", "board at rest, sound on"), ("playing", "in play, a hit every 0.5 s")):
        game, floor = samples[f"game-{state}"], samples[f"floor-{state}"]
        figures = (
            ("TaskDuration", "main thread, all tasks: ms CPU per frame", lambda s: s["TaskDuration"], True),
            ("ScriptDuration", "of which script and WebAssembly", lambda s: s["ScriptDuration"], False),
            ("per second", "main thread, all tasks: ms CPU per second",
             lambda s: s["TaskDuration"] * s["frames"] / s["seconds"], False),
            ("ProcessTime", "the page's renderer process, all threads: ms CPU per frame", lambda s: s["ProcessTime"],
             False),
            ("GpuProcess", "the GPU process (SwiftShader draws here): ms CPU per frame", lambda s: s["GpuProcess"],
             False),
            ("fps", "animation frames per second", lambda s: s["frames"] / s["seconds"], False),
        )
        for key, name, value, goal in figures:
            g = [value(s) for s in game]
            f = [value(s) for s in floor]
            ratio = statistics.median(g) / statistics.median(f) if statistics.median(f) else float("nan")
            if goal:
                ratios[state] = ratio
            digits = 1 if key in ("fps", "per second") else 3
            rows.append([f"{title}: {name}", fmt3(spread(g), digits), fmt3(spread(f), digits), f"{ratio:.2f}×",
                         f"≤ {CPU_RATIO_MAX}×" if goal else "", verdict(ratio <= CPU_RATIO_MAX) if goal else ""])
    return table(["Figure (min / median / max over the rounds)", "Game", "Floor", "Game / floor", "Goal",
                  "Result"], rows), ratios


# ---------------------------------------------------------------------------------------------------------------
# 4: click to picture and to sound


def wait_quiet(page, timeout=5.0):
    """Until the tap has heard 50 ms of exact zeros since the last sound (or no sound at all yet)."""
    deadline = time.monotonic() + timeout
    while True:
        page.take()
        sounds = page.records["sounds"]
        if not sounds or sounds[-1][0] == "quiet":
            return
        if time.monotonic() > deadline:
            raise TimeoutError("the sound did not end")
        time.sleep(0.05)


def find_after(items, condition):
    return next((item for item in items if condition(item)), None)


def time_click(page, cell, x, y, press_index, timeout=4.0):
    """One press on a lit cell, then the frame that shows it dark and the first sounding sample at the tap."""
    frames_before = len(page.records["frames"])
    pulls_before = len(page.records["pulls"])
    sounds_before = len(page.records["sounds"])
    page.click(x, y)
    deadline = time.monotonic() + timeout
    while True:
        time.sleep(0.05)
        page.take()
        presses = page.records["presses"]
        if len(presses) > press_index:
            press = presses[press_index]
            frames = page.records["frames"][frames_before:]
            shown = find_after(frames, lambda f: f[1] > press[1] and f[4] is not None and f[4][cell] != "L")
            sound = find_after(page.records["sounds"][sounds_before:], lambda s: s[0] == "sound")
            pulls = page.records["pulls"]
            pull_index = find_after(range(pulls_before, len(pulls)),
                                    lambda i: pulls[i][3] >= press[1] and pulls[i][5] >= 0)
            pull = pulls[pull_index] if pull_index is not None else None
            later = shown and find_after(frames, lambda f: f[0] > shown[0])
            # A page that mixes on the audio thread has no pull to wait for.
            if shown and (shown[4][cell] != "D" or (sound and (pull or not page.script_node) and later)):
                break
        if time.monotonic() > deadline:
            raise TimeoutError(f"no picture or sound for the press on cell {cell}")
    if shown[4][cell] != "D":
        return None  # not a hit: the board changed under the press
    clock = page.audio_clock()
    before = [f for f in page.records["frames"] if f[0] <= press[0]]
    after = [f for f in page.records["frames"] if f[1] > press[0]]
    taken_in = find_after(after, lambda f: f[1] >= press[1])
    return {"cell": cell, "press": press[0], "seen": press[1], "last_frame_before": before[-1][0] if before else None,
            "frames_to_picture": sum(1 for f in after if f[2] <= shown[2]), "taken_in": taken_in[1],
            "shown_start": shown[1], "shown_end": shown[2], "shown_timestamp": shown[0],
            "pull": pull, "pull_index": pull_index, "sound_frame": sound[1], "sound_seen": sound[2], "clock": clock,
            "next_frame_timestamp": find_after(page.records["frames"], lambda f: f[0] > shown[0])[0],
            "state": shown[4][cell]}


def measure_latency(chrome, server, clicks, seed):
    """Clicks on lit cells at random phases of the frame, each after the last hit's sound has ended; a new
    game (Space) after 6 hits, before the 15 s clock runs out. The first click, the gesture that starts the
    sound, is timed apart."""
    rng = random.Random(seed)
    page = Page(chrome, server, tap=True)
    page.open(server.url_of("game"))
    page.wait_first_frame()
    wait_for(lambda: (page.audio_clock() or {}).get("tapReady"), 10, what="the tap")
    time.sleep(0.5)
    results = []
    first = None
    hits_in_round = 0
    presses = 0
    unanswered = 0
    round_started = None
    load_before = load_average()
    while len(results) < clicks:
        # A new game after 6 hits or 9 s, well before its 15 s clock runs out; its first frame is a few frames away.
        if hits_in_round >= 6 or (round_started and time.monotonic() - round_started > 9):
            page.space()
            hits_in_round = 0
            round_started = None
            time.sleep(0.3)
        aim = page.aim()
        cells = lit_cells(aim)
        if len(cells) != 3:
            raise RuntimeError(f"the board is {aim['board']}: not a game in play")
        cell = rng.choice(cells)
        x, y = cell_centre(aim, cell)
        page.move(x, y)
        wait_quiet(page)
        # A random phase of the frame: the press lands anywhere in it (measured afterwards, not assumed).
        time.sleep(0.05 + rng.random() / 60)
        if page.aim()["board"][cell] != "L":
            continue  # the board changed while waiting: aim again
        try:
            result = time_click(page, cell, x, y, presses)
        except TimeoutError:
            result = None
        presses += 1
        hits_in_round += 1
        round_started = round_started or time.monotonic()
        if first is None:
            first = result or {}  # the first click's sound may never come: reported as such
            continue
        if result is None:
            # No timed hit (no picture or no sound in time, or the press fell on a cell no longer lit): counted,
            # and a new game.
            unanswered += 1
            if unanswered > 5:
                raise RuntimeError("more than 5 presses were not timed hits")
            hits_in_round = 6
            continue
        results.append(result)
        if len(results) % 25 == 0:
            log(f"latency: {len(results)}/{clicks} clicks")
    return {"first": first, "clicks": results, "pulls": page.records["pulls"], "frames": page.records["frames"],
            "unanswered": unanswered, "load_before": load_before, "load_after": load_average()}


def worklet_click_terms(result):
    """One click's figures in ms from the press, where the page mixes on the audio thread: the first sounding
    sample leaves for the speaker when getOutputTimestamp says, and went into the graph when the context's own
    clock (currentTime, the frame being rendered, read beside performance.now()) passed it."""
    press = result["press"]
    clock = result["clock"]
    into_graph = clock["now"] + (result["sound_frame"] - clock["currentFrame"]) / RATE * 1000
    return {**press_and_picture_terms(result), "into_graph": into_graph - press,
            "sound_out": speaker_time(result) - press}


def press_and_picture_terms(result):
    """A click's figures up to its picture, in ms from the press."""
    press = result["press"]
    return {"seen": result["seen"] - press, "taken_in": result["taken_in"] - press,
            "picture": result["shown_end"] - press, "picture_next_frame": result["next_frame_timestamp"] - press,
            "frames_to_picture": result["frames_to_picture"]}


def speaker_time(result):
    """The frame the tap heard, on the performance clock: when it leaves the output (getOutputTimestamp maps a
    context time to the moment the output device plays it)."""
    clock = result["clock"]
    return clock["performanceTime"] + (result["sound_frame"] / RATE - clock["contextTime"]) * 1000


def context_latencies(clicks):
    """The context's base and output latency over the clicks, in ms (medians of what it reported)."""
    clocks = [r["clock"] for r in clicks]
    return (statistics.median(c["baseLatency"] for c in clocks) * 1000,
            statistics.median(c["outputLatency"] for c in clocks) * 1000)


def click_table(rows):
    return table(["from the press (event.timeStamp) to", "median ms", "p90 ms", "max ms", "the first click (ms)"],
                 rows)


def term_table(frame, base, output, extra):
    """The terms the goals are made of: the frame, `extra` ([label, ms] rows), the context's latencies, the block."""
    return table(["term", "ms"], [["animation frame (median interval of the run)", f"{frame:.2f}"]] + [
        [label, f"{value:.2f}"] for label, value in extra] + [
        ["the context's baseLatency (reported)", f"{base:.2f}"],
        ["the context's outputLatency (reported)", f"{output:.2f}"],
        ["the mixer's block (a play starts at the next one)", f"{MIXER_BLOCK_FRAMES / RATE * 1000:.2f}"]])


def click_rows(terms, first, sound_rows):
    """The click table's rows: the press and the picture, then `sound_rows` ([label, key] each)."""
    def dist(key):
        values = [t[key] for t in terms]
        return [f"{statistics.median(values):.1f}", f"{percentile(values, 0.9):.1f}", f"{max(values):.1f}",
                f"{first[key]:.1f}" if first else "no sound"]

    rows = [["the press reaching the page (its listener)", "seen"],
            ["the frame that takes it in (its callback starts)", "taken_in"],
            ["picture: the frame that draws the hit (its callback ends)", "picture"],
            ["picture: the next frame's time (on a display at the earliest)", "picture_next_frame"]] + sound_rows
    return [[label] + dist(key) for label, key in rows]


def worklet_latency_tables(latency):
    """Click to picture and to sound for a page whose mixer runs on the audio thread, against its goals: the
    sound into the graph at the median within half a frame (the press waits for the frame whose update plays
    it), a 5 ms mixer block, a 128-frame quantum and 1 ms; at the speaker, that plus the context's latencies."""
    terms = [worklet_click_terms(r) for r in latency["clicks"]]
    first = worklet_click_terms(latency["first"]) if latency["first"] else None
    frame = frame_interval(latency["frames"])
    base, output = context_latencies(latency["clicks"])
    rows = click_rows(terms, first, [
        ["sound: its first sample into the graph (the context's currentTime reaching it)", "into_graph"],
        ["sound: the first sounding sample leaves for the speaker (tap, getOutputTimestamp)", "sound_out"]])
    graph_bound = frame / 2 + MIXER_BLOCK_FRAMES / RATE * 1000 + 128 / RATE * 1000 + 1
    speaker_bound = graph_bound + base + output
    graph = [t["into_graph"] for t in terms]
    speaker = [t["sound_out"] for t in terms]
    picture = [t["picture"] for t in terms]
    first_table = click_table(rows)
    terms_table = term_table(frame, base, output, [["a render quantum (128 frames)", 128 / RATE * 1000]])
    goal_table = table(["goal", "bound", "measured", "verdict"], [
        ["sound into the graph, median ≤ half a frame + a mixer block + a quantum + 1 ms", f"{graph_bound:.1f} ms",
         f"{statistics.median(graph):.1f} ms (max {max(graph):.1f})", verdict(statistics.median(graph) <= graph_bound)],
        ["sound at the speaker, median ≤ that + the base and output latency", f"{speaker_bound:.1f} ms",
         f"{statistics.median(speaker):.1f} ms (max {max(speaker):.1f})",
         verdict(statistics.median(speaker) <= speaker_bound)],
        ["click to picture, median ≤ 1.5 frames", f"{1.5 * frame:.1f} ms", f"{statistics.median(picture):.1f} ms",
         verdict(statistics.median(picture) <= 1.5 * frame)],
    ])
    notes = (f"{len(terms)} hits on lit cells (and the first click apart); {latency['unanswered']} other presses "
             f"were not timed hits; load average before {latency['load_before']}, after {latency['load_after']}.")
    return first_table, terms_table, goal_table, notes


def click_terms(result, buffer_frames, asked):
    """One click's figures in ms from the press (event.timeStamp); `asked`: the frame each pull was asked for at."""
    press = result["press"]
    pull = result["pull"]
    # The pull fills the buffer that plays a buffer after it was asked for (see late_pulls); the game's first
    # sounding sample is `first` frames into it.
    asked = asked[result["pull_index"]]
    expected = asked + buffer_frames + pull[5]
    out = speaker_time(result)
    return {
        **press_and_picture_terms(result),
        "pull": pull[3] - press,
        "first_in_buffer_ms": pull[5] / RATE * 1000,
        "sound_out": out - press,
        "on_time": result["sound_frame"] == expected,
        "late_pull": pull[1] > asked + buffer_frames,
        "late_ms": (result["sound_frame"] - expected) / RATE * 1000,
        "phase": ((press - result["last_frame_before"]) / (1000 / 60)) if result["last_frame_before"] else None,
    }


def frame_interval(frames):
    timestamps = [f[0] for f in frames]
    return statistics.median(b - a for a, b in zip(timestamps, timestamps[1:]) if b > a)


def latency_tables(latency, buffer_frames):
    asked = late_pulls(latency["pulls"], buffer_frames)["asked"]
    terms = [click_terms(r, buffer_frames, asked) for r in latency["clicks"]]
    first = click_terms(latency["first"], buffer_frames, asked) if latency["first"] else None
    frame = frame_interval(latency["frames"])
    base, output = context_latencies(latency["clicks"])
    buffer_ms = buffer_frames / RATE * 1000
    n = len(terms)
    rows = click_rows(terms, first, [
        ["sound: the node's pull that mixes the hit (onaudioprocess starts)", "pull"],
        ["sound: the first sounding sample leaves for the speaker (tap, getOutputTimestamp)", "sound_out"]])
    counts = {}
    for t in terms:
        counts[t["frames_to_picture"]] = counts.get(t["frames_to_picture"], 0) + 1
    on_time = sum(1 for t in terms if t["on_time"])
    phases = [t["phase"] for t in terms if t["phase"] is not None]
    quarters = [sum(1 for p in phases if q / 4 <= min(p, 0.999) < (q + 1) / 4) for q in range(4)]

    sound = [t["sound_out"] for t in terms]
    picture = [t["picture"] for t in terms]
    sound_bound = frame + buffer_ms + base + output
    sound_worst = frame + 2 * buffer_ms + MIXER_BLOCK_FRAMES / RATE * 1000 + base + output
    picture_median_bound = 1.5 * frame
    picture_max_bound = 2 * frame
    first_table = click_table(rows)
    terms_table = term_table(frame, base, output,
                             [[f"the node's buffer ({buffer_frames} frames at {RATE} Hz)", buffer_ms]])
    goal_table = table(["goal", "bound", "measured", "verdict"], [
        ["click to sound, median ≤ one frame + the buffer + base and output latency", f"{sound_bound:.1f} ms",
         f"{statistics.median(sound):.1f} ms", verdict(statistics.median(sound) <= sound_bound)],
        ["click to sound, max ≤ one frame + two buffers + a mixer block + the latencies (the floor's worst)",
         f"{sound_worst:.1f} ms", f"{max(sound):.1f} ms (p90 {percentile(sound, 0.9):.1f})",
         verdict(max(sound) <= sound_worst)],
        ["click to picture, median ≤ 1.5 frames", f"{picture_median_bound:.1f} ms",
         f"{statistics.median(picture):.1f} ms", verdict(statistics.median(picture) <= picture_median_bound)],
        ["click to picture, max ≤ 2 frames", f"{picture_max_bound:.1f} ms",
         f"{max(picture):.1f} ms (p90 {percentile(picture, 0.9):.1f})", verdict(max(picture) <= picture_max_bound)],
    ])
    notes = (f"{n} hits on lit cells (and the first click apart; {latency['unanswered']} other presses were not "
             f"timed hits and are left out); load average before {latency['load_before']}, "
             f"after {latency['load_after']}. Frames from the press to the one that draws the hit, that one counted: "
             + ", ".join(f"{k}: {v} clicks" for k, v in sorted(counts.items()))
             + f". The press's phase in its frame, by quarters: {quarters}. The tap heard the first sample where "
             f"the node's double buffer puts it (its pull's boundary + one buffer + its place in the buffer) for "
             f"{on_time} of {n} clicks; the others came from a late pull.")
    return first_table, terms_table, goal_table, notes, {"sound_median": statistics.median(sound),
                                                        "sound_bound": sound_bound,
                                                        "picture_median": statistics.median(picture)}


# ---------------------------------------------------------------------------------------------------------------
# The script node's pulls, by their timing


def late_pulls(pulls, buffer_frames):
    """The node's pulls that came too late, by their timing alone.

    Chromium's node asks the page for a buffer each time its render thread has played one, every buffer's worth
    of context frames, and the buffer the page fills plays one buffer after that request; the requests queue on
    the page's main thread and are answered in order. So the n-th pull (from 0) was asked for at (n + 1) buffers
    + s frames, s being how far the requests have slipped behind the context's clock (a quantum the render
    thread did not run the graph for, a request never made because the page was still inside the previous
    answer); s never falls. No pull is answered before it is asked for, so s is at most, for this pull and every
    later one, the frame it was answered at less (its count + 1) buffers: s is taken as that bound, the reading
    that calls the fewest pulls late. A pull is late when its handler ends after the render thread has begun the
    buffer it fills, one buffer past its request: the render thread then plays what that buffer held before.
    The context's time moves in steps of a few quanta as the page sees it, so this is a lower bound; the tap
    (dropouts_at_tap) tells for sure what was heard. Chromium sets playbackTime from the context's time when
    the event is dispatched, not from the request, so a late event's playbackTime is as late as the event and
    (nearly) never behind currentTime: it cannot tell a late pull."""
    count = len(pulls)
    slip = [0] * count
    lowest = None
    for n in range(count - 1, -1, -1):
        residual = pulls[n][0] - (n + 1) * buffer_frames
        lowest = residual if lowest is None else min(lowest, residual)
        slip[n] = lowest
    asked = [(n + 1) * buffer_frames + max(slip[n], 0) for n in range(count)]
    late = literal = 0
    broken = sum(1 for s in slip if s < 0)
    late_flags = []
    delays = []
    durations = []
    for n, pull in enumerate(pulls):
        frame_in, frame_out, playback, entered, left, _first, length = pull[:7]
        if length != buffer_frames:
            raise RuntimeError(f"a pull of {length} frames from a node of {buffer_frames}")
        if playback < frame_in:
            literal += 1
        delays.append((frame_in - asked[n]) / RATE * 1000)
        durations.append(left - entered)
        late_flags.append(frame_out > asked[n] + buffer_frames)
    late = sum(late_flags)
    return {"events": count, "late": late, "late_runs": runs_of(late_flags), "broken": broken, "literal": literal,
            "slip_frames": max(slip[-1], 0) if slip else 0,
            "delay_median": statistics.median(delays) if delays else 0, "delay_p99": percentile(delays, 0.99),
            "handler_median": statistics.median(durations) if durations else 0,
            "handler_max": max(durations) if durations else 0, "asked": asked}


def runs_of(flags):
    """How many runs of true values in a row."""
    return sum(1 for n, flag in enumerate(flags) if flag and (n == 0 or not flags[n - 1]))


# ---------------------------------------------------------------------------------------------------------------
# 5: dropouts with the page's main thread busy


# A clip's last frames are all under 0.0012 (sound_5.ogg's are the loudest): a quantum that ends louder than this
# and is followed by silence was cut off mid-way.
LOUD_TAIL = 0.01
# A quantum sounding exactly as one of the last REPEAT_QUANTA did (a sum of 256 magnitudes alike to the bit) is
# sound played again: a script node's buffer that was not filled in time replays its stale contents.
REPEAT_QUANTA = 64


def dropouts_at_tap(tap_sums):
    """What reached the destination, quantum by quantum (the tap's sums and tails), read for breaks a player hears:
    a sound that stops dead (silence right after a loud quantum) and sound played again. A run of such quanta is one
    dropout."""
    quanta = sorted((start + 128 * k, total, tail) for start, sums, tails in tap_sums
                    for k, (total, tail) in enumerate(zip(sums, tails)))
    recent = []
    flags = []
    silent = repeated = sounding = 0
    for n, (frame, total, tail) in enumerate(quanta):
        before = quanta[n - 1] if n and quanta[n - 1][0] == frame - 128 else None
        broken = False
        if total == 0:
            # Silence that goes on from a break is the same break.
            if before is not None and (before[2] > LOUD_TAIL or (flags and flags[-1] and before[1] == 0)):
                broken = True
                silent += 1
        else:
            sounding += 1
            if total in recent:
                broken = True
                repeated += 1
        flags.append(broken)
        recent.append(total)
        if len(recent) > REPEAT_QUANTA:
            recent.pop(0)
    gaps = sum(1 for a, b in zip(quanta, quanta[1:]) if b[0] != a[0] + 128)
    return {"quanta": len(quanta), "sounding": sounding, "silent": silent, "repeated": repeated,
            "dropouts": runs_of(flags), "gaps": gaps}


def play_for(page, seconds, rng):
    """Hits on lit cells about three times a second (several clips sound at once), a new game on a wrong cell and
    before the 15 s clock runs out."""
    started = time.monotonic()
    hits = 0
    while time.monotonic() < started + seconds:
        aim = page.aim()
        cells = lit_cells(aim) if aim["board"] is not None else []
        if len(cells) != 3 or "W" in aim["board"] or hits >= 30:
            page.space()
            hits = 0
            time.sleep(0.3)
            continue
        x, y = cell_centre(aim, rng.choice(cells))
        hits += 1
        page.move(x, y)
        page.click(x, y)
        time.sleep(0.25 + rng.random() * 0.1)
        page.take()
    page.take()


# The two ways the page sounds: on the audio thread, and the fallback's script node on the main thread.
DROPOUT_PAGES = (("audio worklet", BUSY_MAIN_THREAD),
                 ("script node (no AudioWorklet)", BUSY_MAIN_THREAD + NO_AUDIO_WORKLET))


def measure_dropouts(browser, server, seconds, seed):
    """The page plays for `seconds` with its main thread kept busy (12 ms of work in every animation frame and a
    60 ms task twice a second), on the worklet and on the fallback, each navigated afresh."""
    rng = random.Random(seed)
    runs = []
    for name, conditions in DROPOUT_PAGES:
        log(f"dropouts in {browser.engine}: {name}, {seconds:g} s")
        page = Page(browser, server, tap=True, sums=True, conditions=conditions)
        load_before = load_average()
        page.open(server.url_of("game"))
        page.wait_first_frame()
        wait_for(lambda: (page.audio_clock() or {}).get("tapReady"), 10, what="the tap")
        play_for(page, seconds, rng)
        state = page.state()
        counted = dropouts_at_tap(page.records["sums"])
        counted.update(engine=browser.engine, page=name, nodes=state["nodes"], load_before=load_before,
                       load_after=load_average(), seconds=counted["quanta"] * 128 / RATE)
        if bool(state["nodes"]) != (name != "audio worklet"):
            raise RuntimeError(f"the {name} page sounded through {state['nodes'] or 'no script node'}")
        runs.append(counted)
    server.preload = None
    return runs


def dropouts_table(runs):
    rows = [[r["engine"], r["page"], f"{r['seconds']:.0f} s", f"{r['sounding']:,}", r["silent"], r["repeated"],
             r["dropouts"], f"{r['dropouts'] / (r['seconds'] / 60):.1f}", r["gaps"],
             f"{r['load_before']} to {r['load_after']}",
             verdict(r["dropouts"] == 0) if r["page"] == "audio worklet" else "—"] for r in runs]
    return table(["engine", "the page's sound", "sound ran", "quanta with sound", "silent mid-sound",
                  "played again", "dropouts (runs of those)", "a minute", "quanta missing at the tap",
                  "load average", "goal: 0 on the worklet"], rows)


def latency_sections(title, latency, buffer_frames):
    """The click tables, for a page with a script node of `buffer_frames` or, with 0, an audio worklet."""
    if buffer_frames == 0:
        first_table, terms_table, goal_table, notes = worklet_latency_tables(latency)
        return [f"### {title} (the audio worklet)", first_table, notes, terms_table, goal_table]
    first_table, terms_table, goal_table, notes, _ = latency_tables(latency, buffer_frames)
    return [f"### {title} ({buffer_frames}-frame node)", first_table, notes, terms_table, goal_table]


def game_buffer_frames(chrome, server):
    """The size of the script node the game's page makes, read from the page itself; 0 when its sound comes from
    an audio worklet (no script node, once its audio is up)."""
    page = Page(chrome, server)
    page.open(server.url_of("game"))
    page.wait_first_frame()
    try:
        return wait_for(lambda: page.state()["nodes"], 3, what="the game's sound node")[0]
    except TimeoutError:
        return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build-dir", type=Path, default=DEFAULT_BUILD)
    parser.add_argument("--skip-build", action="store_true")
    parser.add_argument("--runs", type=int, default=8, help="navigations of each page (default 8)")
    parser.add_argument("--cpu-rounds", type=int, default=2, help="rounds of CPU windows (default 2)")
    parser.add_argument("--cpu-seconds", type=float, default=8, help="length of a CPU window (default 8)")
    parser.add_argument("--clicks", type=int, default=200, help="timed clicks (default 200)")
    parser.add_argument("--dropout-seconds", type=float, default=120,
                        help="play on each of the two pages in each engine for the dropouts (default 120)")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--nice", type=int, default=0,
                        help="niceness of the browser and the busy processes (default 0: as a player runs them; "
                             "-10 makes the other work of a shared machine yield, roughly a quiet machine)")
    parser.add_argument("--skip", action="append", choices=PARTS, default=[])
    args = parser.parse_args()
    started = time.monotonic()

    build_dir = args.build_dir.resolve()
    page_dir = build_dir / "page"
    if not args.skip_build:
        build(build_dir)
    results_dir = build_dir / "results"
    results_dir.mkdir(parents=True, exist_ok=True)

    sections = []
    raw = {}
    with PageServer(roots={"game": page_dir, "floor": FLOOR_PAGE}, gzip_files=True) as server:
        with bench_chromium(args.nice) as chrome:
            buffer_frames = game_buffer_frames(chrome, server)
            raw["buffer_frames"] = buffer_frames
            if "startup" not in args.skip or "size" not in args.skip:
                load = load_average()
                log("navigation to the first frame...")
                startup = measure_startup(chrome, server, args.runs, buffer_frames)
                raw["startup"] = startup
                if "startup" not in args.skip:
                    text, _ = startup_table(startup)
                    sections += [f"### Navigation to the first frame ({args.runs} navigations of each page, taking "
                                 f"turns; canvas {startup['canvas'][0]} x {startup['canvas'][1]}; load average "
                                 f"before: {load}, after: {load_average()})", text, startup_steps_table(startup)]
                if "size" not in args.skip:
                    text, total, ok = size_table(page_dir, startup)
                    sections += ["### Bytes a first visit transfers (served with gzip -9)", text,
                                 f"- All the game's files: {total:,} bytes transferred (goal ≤ "
                                 f"{TRANSFER_MAX_BYTES:,}): {verdict(ok)}"]
            if "cpu" not in args.skip:
                load = load_average()
                samples = measure_cpu(chrome, server, args.cpu_rounds, args.cpu_seconds, buffer_frames, args.seed)
                raw["cpu"] = samples
                text, _ = cpu_table(samples)
                sections += [f"### Main-thread CPU per frame ({args.cpu_rounds} rounds of {args.cpu_seconds:g} s "
                             f"windows, taking turns; load average before: {load}, after: {load_average()})", text]
        if "latency" not in args.skip:
            with bench_chromium(args.nice) as chrome:
                log("click to picture and sound...")
                latency = measure_latency(chrome, server, args.clicks, args.seed)
                raw["latency"] = latency
                sections += latency_sections("Click to picture and to sound", latency, buffer_frames)
        if "firefox" not in args.skip:
            # The same clicks in Firefox ESR, headless, its sound on a private PulseAudio (the harness's).
            with open_browser(BrowserOptions(window_size=(900, 760), nice=args.nice), engine="firefox") as firefox:
                log("click to picture and sound in Firefox...")
                latency = measure_latency(firefox, server, args.clicks, args.seed)
                server.preload = None
                raw["latency_firefox"] = latency
                sections += latency_sections("Click to picture and to sound in Firefox ESR", latency, buffer_frames)
        if "dropouts" not in args.skip:
            load = load_average()
            dropouts = []
            with bench_chromium(args.nice) as chrome:
                dropouts += measure_dropouts(chrome, server, args.dropout_seconds, args.seed)
            with open_browser(BrowserOptions(window_size=(900, 760), nice=args.nice), engine="firefox") as firefox:
                dropouts += measure_dropouts(firefox, server, args.dropout_seconds, args.seed)
            raw["dropouts"] = dropouts
            sections += [f"### Dropouts with the page's main thread busy ({args.dropout_seconds:g} s of play on each "
                         f"page in each engine; load average before: {load}, after: {load_average()})",
                         dropouts_table(dropouts)]
    (results_dir / "web.json").write_text(json.dumps(raw, indent=1))
    sections.append(f"(The web part took {(time.monotonic() - started) / 60:.1f} minutes.)")
    report = "\n\n".join(sections) + "\n"
    (results_dir / "web.md").write_text(report)
    print(report)


if __name__ == "__main__":
    main()
