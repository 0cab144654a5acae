# Chromium: Debian's headless Chromium through chromedriver (WebDriver, and DevTools protocol commands over its
# HTTP endpoint), trusted input through the DevTools protocol's Input domain.
import base64
import io
import os
import subprocess
from pathlib import Path

from browser_session import (Browser, DriverError, ScratchFolder, announced, end_webdriver_session,
                             stop_process_group, webdriver_request)

CHROMIUM = os.environ.get("TESSARIX_CHROMIUM", "/usr/bin/chromium")
CHROMEDRIVER = os.environ.get("TESSARIX_CHROMEDRIVER", "/usr/bin/chromedriver")

# Headless Chromium as a player's browser would be, minus what reaches for the network: this machine has none,
# and a browser waiting on it is slow and noisy. SwiftShader is the only WebGL 2 there is here. The autoplay
# policy a player's browser applies (no sound before the first gesture) is named, so that a change of default
# cannot let the page play unasked.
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
    "--autoplay-policy=document-user-activation-required",
]

WEBGL_FLAGS = {"2": [], "1": ["--disable-webgl2"], "off": ["--disable-webgl"], "none": ["--disable-3d-apis"]}

BUTTON_BITS = {"none": 0, "left": 1, "right": 2, "middle": 4}


class ChromiumBrowser(Browser):
    engine = "chromium"
    limits = {}

    def __init__(self, options):
        self.scratch = ScratchFolder("tessarix-chromium-")
        self.profile = self.scratch.path / "profile"
        self._driver = None
        self.session = None
        try:
            self._start_driver(options.nice)
            flags = BASE_FLAGS + WEBGL_FLAGS[options.webgl] + [
                f"--user-data-dir={self.profile}", f"--window-size={options.window_size[0]},{options.window_size[1]}"]
            if options.device_scale != 1:
                flags.append(f"--force-device-scale-factor={options.device_scale}")
            if os.geteuid() == 0:
                flags.append("--no-sandbox")  # Chromium's sandbox refuses to run as root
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

    def _start_driver(self, nice):
        # A process group of its own, which the browser it starts joins: closing ends them all together, also
        # when the session could not be closed.
        self._driver = subprocess.Popen(["nice", "-n", str(nice), CHROMEDRIVER, "--port=0"], stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, start_new_session=True)
        # It names the port it took on its first lines of output.
        port = announced(self._driver.stdout, rb"started successfully on port (\d+)", "chromedriver")
        self._base = f"http://127.0.0.1:{port}"

    def _request(self, method, path, body=None, timeout=60):
        return webdriver_request(self._base, method, path, body, timeout)

    def webdriver(self, method, path, body=None):
        """A WebDriver command on this session, path relative to it."""
        return self._request(method, f"/session/{self.session}{path}", body)

    def cdp(self, command, params=None):
        """A DevTools protocol command to the current page, through chromedriver."""
        return self._request("POST", f"/session/{self.session}/goog/cdp/execute",
                             {"cmd": command, "params": params or {}})

    def evaluate(self, expression, await_promise=False):
        answer = self.cdp("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                               "awaitPromise": await_promise})
        if "exceptionDetails" in answer:
            details = answer["exceptionDetails"]
            raise DriverError(f"script failed: {details.get('exception', {}).get('description', details)}")
        return answer["result"].get("value")

    def console(self):
        try:
            entries = self.webdriver("POST", "/se/log", {"type": "browser"})
        except DriverError as error:
            return [f"(no console: {error})"]
        return [f"{entry.get('level')}: {entry.get('message')}" for entry in entries or []]

    def navigate(self, url):
        self.webdriver("POST", "/url", {"url": url})

    def screenshot(self):
        data = self.cdp("Page.captureScreenshot", {"format": "png"})["data"]
        from PIL import Image  # only where screenshots are read: the benchmarks need no Pillow
        return Image.open(io.BytesIO(base64.b64decode(data))).convert("RGB")

    def window_rect(self):
        return self.webdriver("GET", "/window/rect")

    def set_window_size(self, width, height):
        return self.webdriver("POST", "/window/rect", {"width": width, "height": height})

    # ---- Trusted input: the browser's own input pipeline, as a player's devices feed it ----------------------

    def mouse(self, kind, x, y, button="none", buttons=None):
        params = {"type": kind, "x": x, "y": y, "button": button,
                  "buttons": BUTTON_BITS[button] if buttons is None else buttons}
        if kind in ("mousePressed", "mouseReleased"):
            params["clickCount"] = 1
        self.cdp("Input.dispatchMouseEvent", params)

    def key(self, kind, code, key, key_code, auto_repeat=False):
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

    # ---- Losing the page ------------------------------------------------------------------------------------
    # Headless Chromium sends a page no blur when another window opens, but both of these blur it and hide it, as
    # switching tabs or minimising does on a desktop.

    def another_tab_in_front(self):
        tab = self.cdp("Target.createTarget", {"url": "about:blank"})["targetId"]
        return lambda: (self.cdp("Page.bringToFront"), self.cdp("Target.closeTarget", {"targetId": tab}))

    def minimise(self):
        rect = self.window_rect()
        self.webdriver("POST", "/window/minimize", {})
        return lambda: self.set_window_size(rect["width"], rect["height"])

    def process_cpu_seconds(self, kind):
        """CPU time (user + system) so far of this browser's processes of one kind ("gpu-process", "renderer"...),
        read from /proc: the browser's processes are known by the profile folder on their command line."""
        total = 0
        ticks = os.sysconf("SC_CLK_TCK")
        for entry in Path("/proc").iterdir():
            if not entry.name.isdigit():
                continue
            try:
                # Chromium rewrites its children's command lines into one string: searched, not split.
                command = (entry / "cmdline").read_bytes().replace(b"\0", b" ") + b" "
                if f"--user-data-dir={self.profile} ".encode() not in command:
                    continue
                if f"--type={kind} ".encode() not in command:
                    continue
                fields = (entry / "stat").read_text().rsplit(")", 1)[1].split()
                total += int(fields[11]) + int(fields[12])
            except (FileNotFoundError, ProcessLookupError):
                continue
        return total / ticks

    def close(self):
        end_webdriver_session(self._base, self.session)
        self.session = None
        if self._driver is not None:
            stop_process_group(self._driver)
            self._driver.stdout.close()
            self._driver = None
        self.scratch.close()
