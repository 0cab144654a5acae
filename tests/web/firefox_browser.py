# Firefox: Debian's Firefox ESR, headless, driven through the WebDriver BiDi server it has built in (no
# geckodriver is packaged), trusted input through input.performActions; its audio on a private PulseAudio, without
# which it keeps every audio context suspended.
import base64
import io
import itertools
import json
import os
import queue
import subprocess
import threading
import time

import websocket
from browser_session import (DEFAULT_TIMEOUT, WEBDRIVER_ACTION_LIMITS, Browser, DriverError, PrivateSoundServer,
                             ScratchFolder, announced, key_actions, mouse_actions, stop_process_group)

FIREFOX = os.environ.get("TESSARIX_FIREFOX", "/usr/bin/firefox-esr")

# The profile's preferences: nothing that reaches for the network (this machine has none), WebGL on the software
# renderer (headless Firefox turns it off otherwise), and the autoplay policy a player's Firefox applies, named so
# that a change of default cannot let the page play unasked.
BASE_PREFERENCES = {
    "webgl.force-enabled": True,
    "media.autoplay.default": 1,  # audible media blocked until a gesture
    "media.autoplay.block-webaudio": True,
    "media.autoplay.blocking_policy": 0,
    "app.update.auto": False,
    "app.update.enabled": False,
    "browser.shell.checkDefaultBrowser": False,
    "browser.startup.homepage_override.mstone": "ignore",
    "browser.newtabpage.enabled": False,
    "browser.safebrowsing.malware.enabled": False,
    "browser.safebrowsing.phishing.enabled": False,
    "browser.safebrowsing.downloads.enabled": False,
    "datareporting.policy.dataSubmissionEnabled": False,
    "datareporting.healthreport.uploadEnabled": False,
    "toolkit.telemetry.enabled": False,
    "network.captive-portal-service.enabled": False,
    "network.connectivity-service.enabled": False,
    "extensions.update.enabled": False,
    "extensions.getAddons.cache.enabled": False,
    "services.settings.server": "http://127.0.0.1:9/",
    "remote.prefs.recommended": True,
}
WEBGL_PREFERENCES = {"2": {}, "1": {"webgl.enable-webgl2": False}, "off": {"webgl.disabled": True},
                     "none": {"webgl.disabled": True, "webgl.enable-webgl2": False, "webgl.force-enabled": False}}



def from_remote(value):
    """A BiDi RemoteValue as plain Python: JSON-like values only."""
    kind = value.get("type")
    if kind in ("undefined", "null"):
        return None
    if kind in ("string", "boolean"):
        return value["value"]
    if kind == "number":
        number = value["value"]
        return {"NaN": float("nan"), "-0": -0.0, "Infinity": float("inf"), "-Infinity": float("-inf")}.get(
            number, number)
    if kind == "array":
        return [from_remote(item) for item in value.get("value", [])]
    if kind == "object":
        return {key: from_remote(item) for key, item in value.get("value", [])}
    raise DriverError(f"a value of type {kind} cannot be read back: {json.dumps(value)[:200]}")


class FirefoxBrowser(Browser):
    engine = "firefox"
    limits = {
        **WEBDRIVER_ACTION_LIMITS,
        "minimise": "WebDriver BiDi cannot minimise a window",
    }

    def __init__(self, options):
        self.scratch = ScratchFolder("tessarix-firefox-")
        self.sound = None
        self.process = None
        self.socket = None
        self._ids = itertools.count(1)
        self._answers = {}
        self._answered = threading.Condition()
        self._console = queue.SimpleQueue()
        self._fingers = []
        self._size = options.window_size
        try:
            self.sound = PrivateSoundServer(self.scratch.path / "sound")
            profile = self.scratch.path / "profile"
            profile.mkdir()
            preferences = {**BASE_PREFERENCES, **WEBGL_PREFERENCES[options.webgl]}
            with open(profile / "user.js", "w") as file:
                for name, value in preferences.items():
                    file.write(f"user_pref({json.dumps(name)}, {json.dumps(value)});\n")
            environment = {**os.environ, **self.sound.client_environment(), "MOZ_WEBGL_FORCE_EGL": "1",
                           "HOME": str(self.scratch.path), "MOZ_CRASHREPORTER_DISABLE": "1"}
            environment.pop("DISPLAY", None)
            self.process = subprocess.Popen(
                ["nice", "-n", str(options.nice), FIREFOX, "--headless", "--no-remote", "--new-instance",
                 "--profile", str(profile), "--remote-debugging-port", "0", "about:blank"],
                env=environment, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                start_new_session=True)
            self._connect(announced(self.process.stderr, rb"WebDriver BiDi listening on (ws://[\d.:]+)",
                                    "Firefox's WebDriver BiDi server", timeout=DEFAULT_TIMEOUT * 2))
            self._command("session.new", {"capabilities": {}})
            self._command("session.subscribe", {"events": ["log.entryAdded"]})
            self.context = self._command("browsingContext.getTree", {})["contexts"][0]["context"]
            self._set_viewport(*options.window_size, options.device_scale)
        except BaseException:
            self.close()
            raise

    def _connect(self, address):
        self.socket = websocket.create_connection(f"{address}/session", timeout=DEFAULT_TIMEOUT * 3,
                                                  suppress_origin=True)
        threading.Thread(target=self._read_messages, daemon=True).start()

    def _read_messages(self):
        while True:
            try:
                message = json.loads(self.socket.recv())
            except Exception:  # the connection closed: whoever waits sees no answer
                with self._answered:
                    self._answers[None] = True
                    self._answered.notify_all()
                return
            if "id" in message:
                with self._answered:
                    self._answers[message["id"]] = message
                    self._answered.notify_all()
            elif message.get("method") == "log.entryAdded":
                entry = message["params"]
                self._console.put(f"{entry.get('level')}: {entry.get('text')}")

    def _command(self, method, params, timeout=60):
        number = next(self._ids)
        self.socket.send(json.dumps({"id": number, "method": method, "params": params}))
        deadline = time.monotonic() + timeout
        with self._answered:
            while number not in self._answers:
                if None in self._answers or not self._answered.wait(max(0.0, deadline - time.monotonic())):
                    raise DriverError(f"{method}: no answer from Firefox")
            answer = self._answers.pop(number)
        if answer.get("type") == "error" or "error" in answer:
            raise DriverError(f"{method} failed: {answer.get('error')}: {answer.get('message', '')[:2000]}")
        return answer.get("result", {})

    def _set_viewport(self, width, height, device_scale=None):
        params = {"context": self.context, "viewport": {"width": int(width), "height": int(height)}}
        if device_scale is not None:
            params["devicePixelRatio"] = device_scale
        self._command("browsingContext.setViewport", params)
        self._size = (int(width), int(height))

    def navigate(self, url):
        self._command("browsingContext.navigate", {"context": self.context, "url": url, "wait": "complete"})

    def evaluate(self, expression, await_promise=False):
        answer = self._command("script.evaluate", {"expression": expression, "target": {"context": self.context},
                                                   "awaitPromise": await_promise, "resultOwnership": "none"})
        if answer.get("type") == "exception":
            details = answer.get("exceptionDetails", {})
            raise DriverError(f"script failed: {details.get('text', details)}")
        return from_remote(answer["result"])

    def screenshot(self):
        data = self._command("browsingContext.captureScreenshot", {"context": self.context})["data"]
        from PIL import Image  # only where screenshots are read: the benchmarks need no Pillow
        return Image.open(io.BytesIO(base64.b64decode(data))).convert("RGB")

    def console(self):
        lines = []
        while not self._console.empty():
            lines.append(self._console.get())
        return lines

    # The window here is its viewport: BiDi sizes that, and headless Firefox draws no window around it.
    def window_rect(self):
        return {"width": self._size[0], "height": self._size[1]}

    def set_window_size(self, width, height):
        self._set_viewport(width, height)

    # ---- Trusted input ----------------------------------------------------------------------------------------

    def _perform(self, sources):
        self._command("input.performActions", {"context": self.context, "actions": sources})

    def mouse(self, kind, x, y, button="none", buttons=None):
        self._perform(mouse_actions(kind, x, y, button))

    def key(self, kind, code, key, key_code, auto_repeat=False):
        self._perform(key_actions(kind, code))

    def touch(self, kind, points):
        """Each finger a touch pointer of its own, all moved in the same tick."""
        sources = []
        if kind == "touchEnd":
            lifted = self._fingers[len(points):]
            for index, _ in enumerate(lifted, start=len(points)):
                sources.append(self._finger(index, [{"type": "pointerUp", "button": 0}]))
            self._fingers = list(points)
        else:
            for index, (x, y) in enumerate(points):
                move = {"type": "pointerMove", "x": round(x), "y": round(y), "origin": "viewport", "duration": 0}
                down = index >= len(self._fingers)
                sources.append(self._finger(index, [move, {"type": "pointerDown", "button": 0}] if down else [move]))
            self._fingers = list(points)
        # Every source has as many ticks: a finger with less to do waits.
        ticks = max((len(source["actions"]) for source in sources), default=0)
        for source in sources:
            source["actions"] += [{"type": "pause", "duration": 0}] * (ticks - len(source["actions"]))
        if sources:
            self._perform(sources)

    @staticmethod
    def _finger(index, actions):
        return {"type": "pointer", "id": f"finger{index}", "parameters": {"pointerType": "touch"},
                "actions": actions}

    # ---- Losing the page ------------------------------------------------------------------------------------

    def another_tab_in_front(self):
        tab = self._command("browsingContext.create", {"type": "tab"})["context"]

        def come_back():
            self._command("browsingContext.activate", {"context": self.context})
            self._command("browsingContext.close", {"context": tab})
        return come_back

    def close(self):
        if self.socket is not None:
            try:
                self._command("browser.close", {}, timeout=10)
            except (DriverError, OSError):
                pass
            try:
                self.socket.close()
            except OSError:
                pass
            self.socket = None
        if self.process is not None:
            stop_process_group(self.process)
            self.process.stderr.close()
            self.process = None
        if self.sound is not None:
            self.sound.close()
            self.sound = None
        self.scratch.close()
