# The browser end of the web tests and benchmarks, one harness for every engine a player may have: the page
# served on 127.0.0.1, a browser of one engine (Chromium, Firefox or WebKit) started in a private profile, with the
# display and sound server it needs, driven through its own automation protocol with trusted input, read back by
# screenshots and scripts, and everything it started stopped again, also when a test fails.
import functools
import gzip
import http.server
import json
import os
import re
import shutil
import socket
import subprocess
import tempfile
import threading
import time
import urllib.error
import urllib.request
import sys
from dataclasses import dataclass
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
from processes import stop_process  # noqa: E402

# The engines, by the name CTest gives their tests (TESSARIX_BROWSER selects one; Chromium when unset).
ENGINES = ("chromium", "firefox", "webkit")

# Long enough for a slow, busy machine; a wait that runs out is a failure, never a pass.
DEFAULT_TIMEOUT = 20.0

WINDOW_SIZE = (720, 760)  # CSS pixels: Chromium's outer window, the other engines' viewport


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


def wait_for(probe, timeout, interval=0.05, what="a condition"):
    """wait_until for scripts that stop on a wait that runs out: the value, or TimeoutError."""
    value = wait_until(probe, timeout, interval)
    if not value:
        raise TimeoutError(f"timed out waiting for {what}")
    return value


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def stop_process_group(process):
    """Ends a process started with start_new_session=True and everything in its group: politely, then not."""
    stop_process(process, group=True)


def engine_name():
    """The engine this run plays the page in."""
    name = os.environ.get("TESSARIX_BROWSER", "chromium")
    if name not in ENGINES:
        raise RuntimeError(f"TESSARIX_BROWSER={name!r}: not one of {', '.join(ENGINES)}")
    return name


# ---- The page, served ------------------------------------------------------------------------------------------

CONTENT_TYPES = {".html": "text/html; charset=utf-8", ".js": "text/javascript", ".wasm": "application/wasm",
                 ".json": "application/json", ".webmanifest": "application/manifest+json", ".png": "image/png",
                 ".svg": "image/svg+xml"}


class PageServer:
    """Serves folders on 127.0.0.1 at a free port, never cached, so each load is the folder as it is: one folder at
    the root, or several under prefixes ({"game": folder} serves it at /game/). `gzip`: sent compressed to a browser
    that accepts it, as a static host with precompressed files sends it. `preload`: a script of the test's own put
    in front of the page's scripts (at the top of each HTML file's head), the same way in every engine; the
    page's own files are served as they are."""

    def __init__(self, folder=None, roots=None, gzip_files=False, preload=None, port=0):
        """`port`: 0 for a free one; the port of a server closed before it to serve the same origin again."""
        self.roots = {prefix: Path(path).resolve() for prefix, path in (roots or {"": folder}).items()}
        self.gzip_files = gzip_files
        self.preload = preload
        self._compressed = {}
        self._connections = set()  # open ones, which a browser keeps alive between requests
        self._connections_lock = threading.Lock()
        handler = functools.partial(_PageRequestHandler, self)
        self._server = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
        self._server.daemon_threads = True
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)
        self._thread.start()
        self.port = self._server.server_address[1]
        self.url = self.url_of(next(iter(self.roots)))

    def url_of(self, prefix, query=""):
        return f"http://127.0.0.1:{self.port}/" + (f"{prefix}/" if prefix else "") + (f"?{query}" if query else "")

    def resolve(self, path):
        for prefix, root in self.roots.items():
            lead = f"/{prefix}/" if prefix else "/"
            if path.startswith(lead):
                file = (root / (path[len(lead):] or "index.html")).resolve()
                if file.is_relative_to(root) and file.is_file():
                    return file
        return None

    def body(self, file, accepts_gzip):
        """What is sent for a file, and whether it is gzipped."""
        data = file.read_bytes()
        if self.preload is not None and file.suffix == ".html":
            data = data.replace(b"<head>", b"<head>\n<script>" + self.preload.encode() + b"</script>", 1)
        if not (self.gzip_files and accepts_gzip):
            return data, False
        key = (file, file.stat().st_mtime_ns, self.preload if file.suffix == ".html" else None)
        if key not in self._compressed:
            self._compressed[key] = gzip.compress(data, 9, mtime=0)
        return self._compressed[key], True

    def close(self):
        """Stops serving, the connections a browser keeps alive included: nothing of this server answers after."""
        self._server.shutdown()
        self._server.server_close()
        with self._connections_lock:
            for connection in self._connections:
                try:
                    connection.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass  # closed by the browser meanwhile
            self._connections.clear()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()


class _PageRequestHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def __init__(self, pages, *args, **kwargs):
        self.pages = pages
        super().__init__(*args, **kwargs)

    def setup(self):
        super().setup()
        with self.pages._connections_lock:
            self.pages._connections.add(self.connection)

    def finish(self):
        with self.pages._connections_lock:
            self.pages._connections.discard(self.connection)
        try:
            super().finish()
        except OSError:
            pass  # the server was closed under the connection

    def do_GET(self):
        file = self.pages.resolve(self.path.split("?", 1)[0])
        if file is None:
            self.send_error(404)
            return
        body, gzipped = self.pages.body(file, "gzip" in self.headers.get("Accept-Encoding", ""))
        self.send_response(200)
        self.send_header("Content-Type", CONTENT_TYPES.get(file.suffix, "application/octet-stream"))
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        if gzipped:
            self.send_header("Content-Encoding", "gzip")
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *_):
        pass


# ---- What a browser other than headless Chromium needs around it ------------------------------------------------

class PrivateDisplay:
    """A private Xvfb: a screen for a browser that has no headless mode of its own (WebKit's MiniBrowser)."""

    def __init__(self, size=(1920, 1200)):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{size[0]}x{size[1]}x24", "-nolisten", "tcp",
             "-noreset"], pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            number = numbers.readline().strip()
        if not number:
            stop_process_group(self.process)
            raise RuntimeError("Xvfb did not start")
        self.display = f":{number}"

    def close(self):
        stop_process_group(self.process)


class PrivateSoundServer:
    """A private PulseAudio with one null sink at the game's rate, on a socket of its own: the speakers of a browser
    that will not run its audio without a sound server (Firefox, WebKit through GStreamer). Its monitor can be
    recorded into a file (a pipe nobody reads fills in a third of a second)."""

    SINK = "speakers"

    def __init__(self, folder):
        self.folder = Path(folder)
        for name in ("home", "runtime", "config", "state", "cache"):
            (self.folder / name).mkdir(parents=True, exist_ok=True)
        self.socket = self.folder / "native"
        environment = {**os.environ, "HOME": str(self.folder / "home"), "XDG_RUNTIME_DIR": str(self.folder / "runtime"),
                       "XDG_CONFIG_HOME": str(self.folder / "config"), "XDG_STATE_HOME": str(self.folder / "state"),
                       "XDG_CACHE_HOME": str(self.folder / "cache")}
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "PULSE_SERVER", "PULSE_COOKIE"):
            environment.pop(name, None)
        self.log = open(self.folder / "pulseaudio.log", "wb")
        # No default script (-n): nothing of the machine's own sound set-up; running as root only draws a warning.
        self.process = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--system=no",
             "--realtime=no", "--high-priority=no", "--no-cpu-limit=yes", "--log-target=stderr",
             "-L", f"module-null-sink sink_name={self.SINK} rate=48000 channels=2 format=float32le",
             "-L", f"module-native-protocol-unix auth-anonymous=1 socket={self.socket}"],
            env=environment, stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT,
            start_new_session=True)
        answered = wait_until(lambda: self.process.poll() is not None or self._answers())
        if not answered or self.process.poll() is not None:
            self.close()
            raise RuntimeError(f"pulseaudio did not start: {(self.folder / 'pulseaudio.log').read_text()[-2000:]}")

    def _answers(self):
        with socket.socket(socket.AF_UNIX) as probe:
            try:
                probe.connect(str(self.socket))
                return True
            except OSError:
                return False

    def client_environment(self):
        """What a client of this server (the browser) needs in its environment."""
        return {"PULSE_SERVER": f"unix:{self.socket}", "PULSE_SINK": self.SINK}

    def close(self):
        stop_process_group(self.process)
        self.log.close()


# ---- A browser ---------------------------------------------------------------------------------------------------

@dataclass(frozen=True)
class BrowserOptions:
    """What a test asks of the browser, in the same words for every engine."""
    window_size: tuple = WINDOW_SIZE
    device_scale: float = 1  # device pixels to a CSS pixel
    # "2" as players have it; "1": WebGL 1 only; "off": WebGL turned off in the settings; "none": the browser
    # without WebGL at all
    webgl: str = "2"
    nice: int = 0  # the niceness the browser runs at (benchmarks that load the machine)


class DriverError(RuntimeError):
    pass


# ---- What the engines' drivers share ---------------------------------------------------------------------------

def announced(stream, pattern, what, timeout=DEFAULT_TIMEOUT):
    """The first match of `pattern` (bytes, one group) in the lines a starting driver prints on `stream`, which is
    then drained so that a full pipe never stalls it; DriverError with what it printed when none comes in time."""
    deadline = time.monotonic() + timeout
    seen = b""
    while time.monotonic() < deadline:
        line = stream.readline()
        if not line:
            break
        seen += line
        found = re.search(pattern, line)
        if found:
            threading.Thread(target=stream.read, daemon=True).start()
            return found.group(1).decode()
    raise DriverError(f"{what} did not start: {seen.decode(errors='replace')[-2000:]}")


def webdriver_request(base, method, path, body=None, timeout=60):
    """One classic WebDriver command over HTTP (chromedriver, WebKitWebDriver): its value, or DriverError with the
    driver's own words."""
    data = None if body is None else json.dumps(body).encode()
    request = urllib.request.Request(base + path, data=data, method=method,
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
        raise DriverError(f"{method} {path} failed: {text}") from None
    return answer.get("value")


def end_webdriver_session(base, session):
    """Closes a classic WebDriver session, if there is one, as far as the driver still answers."""
    if session is None:
        return
    try:
        webdriver_request(base, "DELETE", f"/session/{session}", timeout=30)
    except (DriverError, OSError):
        pass


# What WebDriver's input actions cannot say, whichever engine takes them (Browser.limits).
WEBDRIVER_ACTION_LIMITS = {
    "key layouts": "WebDriver derives a key's place from what it types, on a US layout only",
    "button state on a move": "WebDriver moves the pointer with the buttons its own input state holds",
}

# WebDriver's input actions (classic and BiDi alike). Keys are named by what they type, and the driver derives
# their place from that on a US layout.
ACTION_BUTTONS = {"left": 0, "middle": 1, "right": 2}
ACTION_KEYS = {"KeyZ": "z", "KeyX": "x", "Space": " "}


def mouse_actions(kind, x, y, button):
    """A mouse source's actions for Browser.mouse's kinds: a move, then the press or release there. A move is made
    from a pixel beside the place: a driver whose pointer is already there sends no event for a move onto it, and a
    page loaded since would not know where the pointer is."""
    actions = [{"type": "pointerMove", "x": round(x), "y": round(y), "origin": "viewport", "duration": 0}]
    if kind == "mouseMoved":
        actions.insert(0, {"type": "pointerMove", "x": max(round(x) - 1, 0), "y": round(y), "origin": "viewport",
                           "duration": 0})
    if kind == "mousePressed":
        actions.append({"type": "pointerDown", "button": ACTION_BUTTONS[button]})
    elif kind == "mouseReleased":
        actions.append({"type": "pointerUp", "button": ACTION_BUTTONS[button]})
    return [{"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": actions}]


def key_actions(kind, code):
    return [{"type": "key", "id": "keyboard",
             "actions": [{"type": "keyDown" if kind == "keyDown" else "keyUp", "value": ACTION_KEYS[code]}]}]


class Browser:
    """One browser with one page, whatever its engine. Each engine's class fills in the primitives; positions are in
    CSS pixels from the viewport's top-left. `limits` names, per ability, why this engine's driver cannot express
    it, so that a test skips that case with the reason instead of passing it silently."""

    engine = None
    limits = {}

    def limit(self, ability):
        """Why this engine cannot be asked for `ability` ("touch", "right button release", ...), or None."""
        return self.limits.get(ability)

    # Every engine implements these.
    def navigate(self, url):
        raise NotImplementedError

    def evaluate(self, expression, await_promise=False):
        """The value of a script expression in the page (JSON values only); awaited when it is a promise."""
        raise NotImplementedError

    def screenshot(self):
        """The viewport as the player sees it, in device pixels, RGB (a PIL image)."""
        raise NotImplementedError

    def console(self):
        """The page's console messages since the last call, for failure messages."""
        return []

    def window_rect(self):
        raise NotImplementedError

    def set_window_size(self, width, height):
        raise NotImplementedError

    def mouse(self, kind, x, y, button="none", buttons=None):
        """kind: "mouseMoved", "mousePressed" or "mouseReleased"; `buttons`, the buttons held after it (engines
        whose driver keeps that state itself go by their own)."""
        raise NotImplementedError

    def key(self, kind, code, key, key_code, auto_repeat=False):
        """kind: "keyDown" or "keyUp"; a key by its place (code), printing `key` on the layout in use."""
        raise NotImplementedError

    def touch(self, kind, points):
        """kind: "touchStart", "touchMove" or "touchEnd"; points: every finger on the screen after it."""
        raise NotImplementedError

    def another_tab_in_front(self):
        """Opens a tab over the page; returns what brings the page back in front."""
        raise NotImplementedError

    def minimise(self):
        """Minimises the window; returns what restores it."""
        raise NotImplementedError

    def close(self):
        raise NotImplementedError

    # Built on them.
    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    def title(self):
        return self.evaluate("document.title")

    def rendered_text(self, selector):
        """What is rendered of the element's text: nothing while it is hidden."""
        return self.evaluate(f"(() => {{ const e = document.querySelector({selector!r}); "
                             f"return e ? e.innerText : null; }})()")

    def wait_frames(self, count):
        """Returns once the page has run `count` animation frames: what it does with input it has seen by then."""
        self.evaluate("new Promise(done => { let left = %d; const step = () => --left > 0 ? "
                      "requestAnimationFrame(step) : done(true); requestAnimationFrame(step); })" % count,
                      await_promise=True)

    def viewport(self):
        """The layout viewport's size in CSS pixels and the device pixel ratio."""
        return self.evaluate("({width: document.documentElement.clientWidth, "
                             "height: document.documentElement.clientHeight, ratio: devicePixelRatio})")


def engine_class(engine=None):
    """The Browser class of an engine (this run's when None)."""
    engine = engine or engine_name()
    if engine == "chromium":
        from chromium_browser import ChromiumBrowser
        return ChromiumBrowser
    if engine == "firefox":
        from firefox_browser import FirefoxBrowser
        return FirefoxBrowser
    from webkit_browser import WebKitBrowser
    return WebKitBrowser


def engine_limit(ability, engine=None):
    """Why an engine's driver cannot be asked for `ability`, or None: also before any browser is open."""
    return engine_class(engine).limits.get(ability)


def open_browser(options=BrowserOptions(), engine=None):
    """A browser of the engine asked for (this run's when None), ready on a blank page."""
    return engine_class(engine)(options)


class ScratchFolder:
    """A folder of the browser's own (profile, sound server, logs), removed with it."""

    def __init__(self, prefix):
        self.path = Path(tempfile.mkdtemp(prefix=prefix))

    def close(self):
        shutil.rmtree(self.path, ignore_errors=True)
