"""The browser benchmark's part 2 (bench/web/web_bench.py): main-thread CPU per frame beside the baseline page."""
import random
import statistics
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "web"))
sys.path.insert(1, str(Path(__file__).resolve().parent.parent))
from browser_session import wait_for  # noqa: E402
from tables import fmt3, spread, table, verdict  # noqa: E402
from web_page import Page, cell_centre, grid_centre, lit_cells, log  # noqa: E402

CPU_RATIO_MAX = 1.2


def metrics(chrome):
    return {m["name"]: m["value"] for m in chrome.cdp("Performance.getMetrics")["metrics"]}


def measure_cpu_once(chrome, page, url, playing, seconds, rng):
    """The page's main thread over `seconds` with its sound running: the DevTools metrics in thread time (CPU
    time, not wall time, so that waiting for a core on a shared machine is not counted), divided by the
    animation frame callbacks run meanwhile. `playing`: a click every half second, on a lit cell of the game's
    board (a hit), on the same grid on the baseline's canvas."""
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
    urls = {"game": server.url_of("game"), "baseline": server.url_of("baseline", f"frames={frames}")}
    rng = random.Random(seed)
    samples = {}
    for _ in range(rounds):
        for playing in (False, True):
            for name in ("game", "baseline"):
                key = f"{name}-{'playing' if playing else 'rest'}"
                log(f"cpu: {key}")
                samples.setdefault(key, []).append(measure_cpu_once(chrome, page, urls[name], playing, seconds, rng))
    chrome.cdp("Performance.disable")
    return samples


def cpu_table(samples):
    rows = []
    ratios = {}
    for state, title in (("rest", "board at rest, sound on"), ("playing", "in play, a hit every 0.5 s")):
        game, baseline = samples[f"game-{state}"], samples[f"baseline-{state}"]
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
            f = [value(s) for s in baseline]
            ratio = statistics.median(g) / statistics.median(f) if statistics.median(f) else float("nan")
            if goal:
                ratios[state] = ratio
            digits = 1 if key in ("fps", "per second") else 3
            rows.append([f"{title}: {name}", fmt3(spread(g), digits), fmt3(spread(f), digits), f"{ratio:.2f}×",
                         f"≤ {CPU_RATIO_MAX}×" if goal else "", verdict(ratio <= CPU_RATIO_MAX) if goal else ""])
    return table(["Figure (min / median / max over the rounds)", "Game", "Baseline", "Game / baseline", "Goal",
                  "Result"], rows), ratios
