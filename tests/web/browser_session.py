# The browser end of the web tests: a folder served on 127.0.0.1, and Debian's headless Chromium driven through
# chromedriver (WebDriver, and DevTools protocol commands over its HTTP endpoint) with trusted input.
import base64
import functools
import http.server
import io
import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import urllib.error
import urllib.request

from PIL import Image

CHROMIUM = os.environ.get("TESSARIX_CHROMIUM", "/usr/bin/chromium")
CHROMEDRIVER = os.environ.get("TESSARIX_CHROMEDRIVER", "/usr/bin/chromedriver")

# Headless Chromium as a player's browser would be, minus what reaches for the network: this machine has
# none, and a browser waiting on it is slow and noisy. SwiftShader is the only WebGL 2 there is here.
BASE_FLAGS = [
    "--headless=new",
    "--enable-unsafe-swiftshader",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--no-first-run",
    "--disable-quic",
    "--no-default-browser-check",
    "--disable-extensions",
]

WINDOW_SIZE = (720, 760)  # outer, CSS pixels: a viewport of about 720 x 617

# Long enough for a slow, busy machine; a wait that runs out is a failure, never a pass.
DEFAULT_TIMEOUT = 20.0


def wait_until(probe, timeout=DEFAULT_TIMEOUT, interval=0.05):
    """Calls probe until it returns something truthy and returns that, or None once the time is up."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() >= deadline:
            return None
        time.sleep(interval)


def group_alive(group):
    try:
        os.killpg(group, 0)
        return True
    except ProcessLookupError:
        return False


class PageServer:
    """Serves one folder on 127.0.0.1 at a free port, never cached, so each load is the folder as it is."""

    def __init__(self, folder):
        class Handler(http.server.SimpleHTTPRequestHandler):
            extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, ".wasm": "application/wasm",
                              ".js": "text/javascript"}

            def end_headers(self):
                self.send_header("Cache-Control", "no-store")
                super().end_headers()

            def log_message(self, *args):
                pass

        handler = functools.partial(Handler, directory=str(folder))
        self._server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self._server.daemon_threads = True
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)
        self._thread.start()
        self.url = f"http://127.0.0.1:{self._server.server_address[1]}/"

    def close(self):
        self._server.shutdown()
        self._server.server_close()


class WebDriverError(RuntimeError):
    pass


class Browser:
    """One chromedriver and one Chromium session in a private profile; closes both, and the folder, on close()."""

    def __init__(self, extra_flags=(), window_size=WINDOW_SIZE):
        self._scratch = tempfile.mkdtemp(prefix="tessarix-web-")
        self._driver = None
        self.session = None
        try:
            self._start_driver()
            flags = BASE_FLAGS + [f"--user-data-dir={os.path.join(self._scratch, 'profile')}",
                                  f"--window-size={window_size[0]},{window_size[1]}"]
            if os.geteuid() == 0:
                flags.append("--no-sandbox")  # Chromium's sandbox refuses to run as root
            flags += list(extra_flags)
            caps = {"capabilities": {"alwaysMatch": {
                "browserName": "chrome",
                "goog:chromeOptions": {"binary": CHROMIUM, "args": flags},
                "goog:loggingPrefs": {"browser": "ALL"},
            }}}
            self.session = self._request("POST", "/session", caps)["sessionId"]
            # The first page a fresh session opens is sometimes let play sound unasked, as though the browser's
            # autoplay setting were not yet in force: a blank page takes that first load.
            self.navigate("about:blank")
        except BaseException:
            self.close()
            raise

    def _start_driver(self):
        # A process group of its own, which the browser it starts joins: closing ends them all together, also
        # when the session could not be closed.
        self._driver = subprocess.Popen([CHROMEDRIVER, "--port=0"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                        stdin=subprocess.DEVNULL, start_new_session=True)
        # It names the port it took on its first lines of output.
        port = None
        deadline = time.monotonic() + DEFAULT_TIMEOUT
        seen = b""
        while port is None and time.monotonic() < deadline:
            line = self._driver.stdout.readline()
            if not line:
                break
            seen += line
            found = re.search(rb"started successfully on port (\d+)", line)
            if found:
                port = int(found.group(1))
        if port is None:
            raise WebDriverError(f"chromedriver did not start: {seen.decode(errors='replace')}")
        # Its output is drained so that a full pipe never stalls it.
        threading.Thread(target=self._driver.stdout.read, daemon=True).start()
        self._base = f"http://127.0.0.1:{port}"

    def _request(self, method, path, body=None, timeout=60):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self._base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=timeout) as response:
                answer = json.loads(response.read() or b"{}")
        except urllib.error.HTTPError as error:
            text = error.read().decode(errors="replace")
            try:
                value = json.loads(text)["value"]
                text = f"{value.get('error')}: {value.get('message', '')[:2000]}"
            except (ValueError, KeyError, AttributeError):
                pass
            raise WebDriverError(f"{method} {path} failed: {text}") from None
        return answer.get("value")

    def webdriver(self, method, path, body=None):
        """A WebDriver command on this session, path relative to it."""
        return self._request(method, f"/session/{self.session}{path}", body)

    def cdp(self, command, params=None):
        """A DevTools protocol command to the current page, through chromedriver."""
        return self._request("POST", f"/session/{self.session}/goog/cdp/execute",
                             {"cmd": command, "params": params or {}})

    def evaluate(self, expression, await_promise=False):
        """Reads something off the page: the value of a script expression (JSON values only)."""
        answer = self.cdp("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                               "awaitPromise": await_promise})
        if "exceptionDetails" in answer:
            details = answer["exceptionDetails"]
            raise WebDriverError(f"script failed: {details.get('exception', {}).get('description', details)}")
        return answer["result"].get("value")

    def console(self):
        """The page's console messages since the last call, for failure messages."""
        try:
            entries = self.webdriver("POST", "/se/log", {"type": "browser"})
        except WebDriverError as error:
            return [f"(no console: {error})"]
        return [f"{entry.get('level')}: {entry.get('message')}" for entry in entries or []]

    def navigate(self, url):
        self.webdriver("POST", "/url", {"url": url})

    def screenshot(self):
        """The viewport as the player sees it, in device pixels, RGB."""
        data = self.cdp("Page.captureScreenshot", {"format": "png"})["data"]
        return Image.open(io.BytesIO(base64.b64decode(data))).convert("RGB")

    def wait_frames(self, count):
        """Returns once the page has run `count` animation frames: what it does with input it has seen by then."""
        self.evaluate("new Promise(done => { let left = %d; const step = () => --left > 0 ? "
                      "requestAnimationFrame(step) : done(true); requestAnimationFrame(step); })" % count,
                      await_promise=True)

    def window_rect(self):
        return self.webdriver("GET", "/window/rect")

    def set_window_size(self, width, height):
        return self.webdriver("POST", "/window/rect", {"width": width, "height": height})

    def viewport(self):
        """The layout viewport's size in CSS pixels and the device pixel ratio."""
        return self.evaluate("({width: document.documentElement.clientWidth, "
                             "height: document.documentElement.clientHeight, ratio: devicePixelRatio})")

    # ---- Trusted input: the browser's own input pipeline, as a player's devices feed it ----------------------
    # Positions are in CSS pixels from the viewport's top-left.

    BUTTON_BITS = {"none": 0, "left": 1, "right": 2, "middle": 4}

    def mouse(self, kind, x, y, button="none", buttons=None, click_count=1):
        params = {"type": kind, "x": x, "y": y, "button": button,
                  "buttons": self.BUTTON_BITS[button] if buttons is None else buttons}
        if kind in ("mousePressed", "mouseReleased"):
            params["clickCount"] = click_count
        self.cdp("Input.dispatchMouseEvent", params)

    def key(self, kind, code, key, key_code, auto_repeat=False):
        """A key by its place (code), with what it prints on the layout in use (key) and its virtual key code."""
        params = {"type": kind, "code": code, "key": key, "windowsVirtualKeyCode": key_code,
                  "nativeVirtualKeyCode": key_code, "autoRepeat": auto_repeat}
        if kind == "keyDown" and len(key) == 1:
            params["text"] = key
            params["unmodifiedText"] = key
        self.cdp("Input.dispatchKeyEvent", params)

    def touch(self, kind, points):
        self.cdp("Input.dispatchTouchEvent", {"type": kind, "touchPoints": [
            {"x": x, "y": y, "id": index, "radiusX": 4, "radiusY": 4, "force": 1}
            for index, (x, y) in enumerate(points)]})

    def close(self):
        if self.session is not None:
            try:
                self._request("DELETE", f"/session/{self.session}", timeout=30)
            except (WebDriverError, OSError):
                pass
            self.session = None
        if self._driver is not None:
            driver = self._driver

            def ended():
                driver.poll()  # reaps chromedriver, which would otherwise stay in the group
                return not group_alive(driver.pid)

            for signal_number in (signal.SIGTERM, signal.SIGKILL):
                try:
                    os.killpg(driver.pid, signal_number)
                except ProcessLookupError:
                    break
                if wait_until(ended, timeout=10, interval=0.05):
                    break
            driver.wait()
            self._driver.stdout.close()
            self._driver = None
        shutil.rmtree(self._scratch, ignore_errors=True)
