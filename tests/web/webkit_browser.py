# WebKit: WebKitGTK's MiniBrowser in a private Xvfb, driven through WebKitWebDriver (classic WebDriver), trusted
# input through its actions; Web Audio through GStreamer on a private PulseAudio. WebKit is the engine of every
# browser on an iPhone and iPad, and of Safari.
import base64
import glob
import io
import json
import os
import subprocess

from browser_session import (WEBDRIVER_ACTION_LIMITS, Browser, DriverError, PrivateDisplay, PrivateSoundServer,
                             ScratchFolder, end_webdriver_session, free_port, key_actions, mouse_actions,
                             stop_process_group, wait_until, webdriver_request)

WEBKIT_DRIVER = os.environ.get("TESSARIX_WEBKIT_DRIVER", "/usr/bin/WebKitWebDriver")


def minibrowser():
    found = os.environ.get("TESSARIX_MINIBROWSER") or next(
        iter(sorted(glob.glob("/usr/lib/*/webkit2gtk-4.*/MiniBrowser"), reverse=True)), None)
    if not found:
        raise DriverError("no WebKitGTK MiniBrowser (webkit2gtk-driver) to drive")
    return found


# WebKitGTK has a setting for WebGL, and the feature itself can be left out; WebGL 2 alone cannot be turned off.
WEBGL_ARGUMENTS = {"2": [], "off": ["--enable-webgl=false"], "none": ["--features=-WebGL"]}


class WebKitBrowser(Browser):
    engine = "webkit"
    limits = {
        **WEBDRIVER_ACTION_LIMITS,
        "touch": "WebKitWebDriver has no touch: a touch action arrives as mouse events",
        "right button release": "WebKitWebDriver loses a right button's release: the button stays held",
        "WebGL 1 only": "WebKitGTK turns WebGL on or off as a whole, never WebGL 2 alone",
        "another tab": "a tab WebKitWebDriver opens hides the page without telling it (no visibilitychange event)",
    }

    def __init__(self, options):
        if options.webgl not in WEBGL_ARGUMENTS:
            raise DriverError(self.limits["WebGL 1 only"])
        self.scratch = ScratchFolder("tessarix-webkit-")
        self.display = None
        self.sound = None
        self.driver = None
        self.session = None
        try:
            self.display = PrivateDisplay()
            self.sound = PrivateSoundServer(self.scratch.path / "sound")
            port = free_port()
            environment = {**os.environ, **self.sound.client_environment(), "DISPLAY": self.display.display,
                           "HOME": str(self.scratch.path), "XDG_CACHE_HOME": str(self.scratch.path / "cache"),
                           "XDG_DATA_HOME": str(self.scratch.path / "data"),
                           "XDG_CONFIG_HOME": str(self.scratch.path / "config"),
                           "GDK_SCALE": str(int(options.device_scale))}
            for name in ("WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
                environment.pop(name, None)
            self.log = open(self.scratch.path / "driver.log", "wb")
            self.driver = subprocess.Popen(["nice", "-n", str(options.nice), WEBKIT_DRIVER, f"--port={port}"],
                                           env=environment, stdin=subprocess.DEVNULL, stdout=self.log,
                                           stderr=subprocess.STDOUT, start_new_session=True)
            self._base = f"http://127.0.0.1:{port}"
            if not wait_until(self._driver_ready):
                raise DriverError(f"WebKitWebDriver did not start: {self._log_tail()}")
            caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {
                "binary": minibrowser(), "args": ["--automation", *WEBGL_ARGUMENTS[options.webgl]]}}}}
            self.session = self._request("POST", "/session", caps)["sessionId"]
            self.set_window_size(*options.window_size)
            self.navigate("about:blank")
        except BaseException:
            self.close()
            raise

    def _log_tail(self):
        return (self.scratch.path / "driver.log").read_text(errors="replace")[-2000:]

    def _driver_ready(self):
        if self.driver.poll() is not None:
            raise DriverError(f"WebKitWebDriver exited: {self._log_tail()}")
        try:
            self._request("GET", "/status", timeout=2)
            return True
        except (DriverError, OSError):
            return False

    def _request(self, method, path, body=None, timeout=60):
        return webdriver_request(self._base, method, path, body, timeout)

    def webdriver(self, method, path, body=None):
        return self._request(method, f"/session/{self.session}{path}", body)

    def navigate(self, url):
        self.webdriver("POST", "/url", {"url": url})

    def evaluate(self, expression, await_promise=False):
        # Results go through JSON.stringify, so that they come back as the page has them, whatever the driver
        # makes of numbers and nested values.
        if await_promise:
            script = ("const done = arguments[arguments.length - 1];"
                      f"Promise.resolve({expression}).then(v => done({{value: JSON.stringify(v)}}),"
                      " e => done({error: String(e && e.stack || e)}));")
            answer = self.webdriver("POST", "/execute/async", {"script": script, "args": []})
        else:
            script = (f"try {{ return {{value: JSON.stringify(({expression}))}}; }}"
                      " catch (e) { return {error: String(e && e.stack || e)}; }")
            answer = self.webdriver("POST", "/execute/sync", {"script": script, "args": []})
        if "error" in answer:
            raise DriverError(f"script failed: {answer['error']}")
        return None if answer.get("value") is None else json.loads(answer["value"])

    def screenshot(self):
        data = self.webdriver("GET", "/screenshot")
        from PIL import Image  # only where screenshots are read: the benchmarks need no Pillow
        return Image.open(io.BytesIO(base64.b64decode(data))).convert("RGB")

    def window_rect(self):
        return self.webdriver("GET", "/window/rect")

    def set_window_size(self, width, height):
        return self.webdriver("POST", "/window/rect", {"width": width, "height": height})

    # ---- Trusted input ----------------------------------------------------------------------------------------

    def _perform(self, sources):
        self.webdriver("POST", "/actions", {"actions": sources})

    def mouse(self, kind, x, y, button="none", buttons=None):
        self._perform(mouse_actions(kind, x, y, button))

    def key(self, kind, code, key, key_code, auto_repeat=False):
        self._perform(key_actions(kind, code))

    def touch(self, kind, points):
        raise DriverError(self.limits["touch"])

    # ---- Losing the page ------------------------------------------------------------------------------------

    def another_tab_in_front(self):
        page = self.webdriver("GET", "/window")
        tab = self.webdriver("POST", "/window/new", {"type": "tab"})["handle"]
        self.webdriver("POST", "/window", {"handle": tab})

        def come_back():
            self.webdriver("DELETE", "/window")
            self.webdriver("POST", "/window", {"handle": page})
        return come_back

    def minimise(self):
        rect = self.window_rect()
        self.webdriver("POST", "/window/minimize", {})
        return lambda: self.webdriver("POST", "/window/rect", {"width": rect["width"], "height": rect["height"]})

    def close(self):
        end_webdriver_session(self._base, self.session)
        self.session = None
        if self.driver is not None:
            stop_process_group(self.driver)
            self.driver = None
            self.log.close()
        for part in (self.sound, self.display):
            if part is not None:
                part.close()
        self.sound = self.display = None
        self.scratch.close()
