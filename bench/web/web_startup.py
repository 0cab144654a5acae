"""The browser benchmark's parts 1 and 3 (bench/web/web_bench.py): navigation to the first frame beside the baseline
page, and the bytes a first visit transfers."""
import statistics
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "web"))
sys.path.insert(1, str(Path(__file__).resolve().parent.parent))
from browser_session import wait_for  # noqa: E402
from tables import fmt3, spread, table, verdict  # noqa: E402
from web_page import Page  # noqa: E402

FIRST_FRAME_RATIO_MAX = 1.2
TRANSFER_MAX_BYTES = 150_000  # 150 kB: 1000 bytes to the kB, the stricter reading


RESOURCES = """(() => {
  const entries = performance.getEntriesByType('navigation').concat(performance.getEntriesByType('resource'));
  return entries.map((e) => ({name: e.name.replace(/[?#].*$/, '').replace(/^.*\\//, '') || 'index.html',
                              encoded: e.encodedBodySize, transfer: e.transferSize, decoded: e.decodedBodySize,
                              start: e.startTime, end: e.responseEnd}));
})()"""


def measure_startup(chrome, server, runs, frames):
    """Navigations taking turns, game then baseline, from about:blank; the first pair warms the browser up and is
    left out. Each: performance.now() at the end of the first animation frame callback that drew the board (the
    game) or cleared (the baseline), i.e. since the navigation started."""
    page = Page(chrome, server)
    urls = {"game": server.url_of("game"), "baseline": server.url_of("baseline", f"frames={frames}")}
    samples = {"game": [], "baseline": []}
    handed_on = {"game": [], "baseline": []}
    details = []
    sizes = {}
    for run in range(runs + 1):
        for name in ("game", "baseline"):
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
    if sizes["game"] != sizes["baseline"]:
        raise RuntimeError(f"the baseline's canvas {sizes['baseline']} is not the game's {sizes['game']}")
    return {"samples": samples, "handed_on": handed_on, "details": details, "canvas": sizes["game"]}


def startup_table(result):
    game, baseline = result["samples"]["game"], result["samples"]["baseline"]
    ratio = statistics.median(game) / statistics.median(baseline)
    game_on, baseline_on = result["handed_on"]["game"], result["handed_on"]["baseline"]
    ratio_on = statistics.median(game_on) / statistics.median(baseline_on)
    rows = [["Navigation to the end of the first frame's callback (ms)", fmt3(spread(game)), fmt3(spread(baseline)),
             f"{ratio:.2f}×", f"≤ {FIRST_FRAME_RATIO_MAX}×", verdict(ratio <= FIRST_FRAME_RATIO_MAX)],
            ["Navigation to the next frame's time (the first handed on to the compositor, ms)", fmt3(spread(game_on)),
             fmt3(spread(baseline_on)), f"{ratio_on:.2f}×", "", ""]]
    return table(["Figure (min / median / max)", "Game", "Baseline", "Game / baseline", "Goal", "Result"], rows), ratio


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
