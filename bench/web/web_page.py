"""The browser benchmark's page driving (bench/web/web_bench.py): the web preset built, headless Chromium as the
browser tests start it, a tab on the game or the baseline with the observer in front of its scripts, and where its
cells are."""
import json
import os
import re
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "web"))
sys.path.insert(1, str(Path(__file__).resolve().parent.parent))
from browser_session import BrowserOptions, open_browser, wait_for  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
HERE = Path(__file__).resolve().parent
OBSERVER = (HERE / "page_observer.js").read_text()
BASELINE_PAGE = HERE / "baseline"
RATE = 48000


def log(text):
    print(text, file=sys.stderr, flush=True)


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


def bench_chromium(nice=0):
    """Headless Chromium as the browser tests start it, in a window of 900 x 760; the observer and the timings
    below speak its DevTools protocol. `nice`: the niceness it runs at (0: as a player runs it)."""
    return open_browser(BrowserOptions(window_size=(900, 760), nice=nice), engine="chromium")


class Page:
    """A tab on the game or the baseline, with the observer injected, and what the observer recorded so far. In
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
    """Where a cell's centre would be on a canvas without a board (the baseline): a 4 x 4 grid over its top square."""
    left, top, width, height = aim["box"]
    side = min(width, height) / 4
    return left + (cell // 4 + 0.5) * side, top + (cell % 4 + 0.5) * side


def lit_cells(aim):
    return [cell for cell, state in enumerate(aim["board"] or "") if state == "L"]
