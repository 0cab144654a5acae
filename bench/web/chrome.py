"""Headless Chromium for the browser benchmarks: the page served on 127.0.0.1 (gzipped where the browser accepts
it, never cached), and a browser driven through chromedriver, whose goog/cdp/execute endpoint hands any DevTools
command over plain HTTP. Python's standard library only."""

import gzip
import http.server
import json
import os
import socket
import subprocess
import tempfile
import threading
import time
import urllib.error
import urllib.request
from pathlib import Path

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"

# Headless as the tests run it. The autoplay policy is imposed, never lifted: the page must start its sound
# from a gesture, as it must for a player.
CHROMIUM_FLAGS = [
    "--headless=new", "--no-sandbox", "--enable-unsafe-swiftshader", "--disable-background-networking",
    "--disable-component-update", "--disable-sync", "--no-first-run",
    "--autoplay-policy=document-user-activation-required",
]

CONTENT_TYPES = {".html": "text/html; charset=utf-8", ".js": "text/javascript", ".wasm": "application/wasm"}


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class PageServer:
    """Serves folders under URL prefixes (/game/, /floor/...). Each file is gzipped at level 9 once, when first
    asked for, and sent so to a browser that accepts gzip: what a static host with precompressed files sends.
    no-store: every navigation fetches and compiles the page afresh, as a first visit does."""

    def __init__(self, roots):
        self.roots = {prefix: Path(folder).resolve() for prefix, folder in roots.items()}
        self.compressed = {}
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_GET(self):
                path = self.path.split("?", 1)[0]
                file = server.resolve(path)
                if file is None:
                    self.send_error(404)
                    return
                body = file.read_bytes()
                gzipped = "gzip" in self.headers.get("Accept-Encoding", "")
                if gzipped:
                    key = (file, file.stat().st_mtime_ns)
                    if key not in server.compressed:
                        server.compressed[key] = gzip.compress(body, 9, mtime=0)
                    body = server.compressed[key]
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

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)

    def resolve(self, path):
        for prefix, root in self.roots.items():
            if path.startswith(f"/{prefix}/"):
                name = path[len(prefix) + 2:] or "index.html"
                file = (root / name).resolve()
                if file.parent == root and file.is_file():
                    return file
        return None

    def url(self, prefix, query=""):
        return f"http://127.0.0.1:{self.port}/{prefix}/" + (f"?{query}" if query else "")

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *_):
        self.httpd.shutdown()
        self.httpd.server_close()


class Chrome:
    """One Chromium through chromedriver, with one tab; `cdp` sends a DevTools command to that tab. `nice`: the
    niceness chromedriver, and so the browser, runs at (0: as a player runs it)."""

    def __init__(self, window=(900, 760), nice=0):
        self.window = window
        self.nice = nice

    def __enter__(self):
        self.profile = tempfile.TemporaryDirectory(prefix="tessarix-web-bench-")
        port = free_port()
        self.driver = subprocess.Popen(["nice", "-n", str(self.nice), CHROMEDRIVER, f"--port={port}"],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.base = f"http://127.0.0.1:{port}"
        deadline = time.monotonic() + 30
        while True:
            try:
                self._request("GET", "/status")
                break
            except (urllib.error.URLError, ConnectionError):
                if time.monotonic() > deadline or self.driver.poll() is not None:
                    self.driver.kill()
                    raise RuntimeError("chromedriver did not start")
                time.sleep(0.1)
        args = CHROMIUM_FLAGS + [f"--window-size={self.window[0]},{self.window[1]}",
                                 f"--user-data-dir={self.profile.name}"]
        capabilities = {"capabilities": {"alwaysMatch": {
            "browserName": "chrome", "goog:chromeOptions": {"binary": CHROMIUM, "args": args},
            "goog:loggingPrefs": {"browser": "ALL"}}}}
        try:
            self.session = self._request("POST", "/session", capabilities)["value"]["sessionId"]
        except Exception:
            self.driver.kill()
            raise
        return self

    def __exit__(self, *_):
        try:
            self._request("DELETE", f"/session/{self.session}")
        finally:
            self.driver.terminate()
            try:
                self.driver.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.driver.kill()
            self.profile.cleanup()

    def _request(self, method, path, body=None, timeout=120):
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=timeout) as reply:
                return json.loads(reply.read())
        except urllib.error.HTTPError as error:
            raise RuntimeError(f"{method} {path}: {error.read().decode(errors='replace')[:2000]}") from None

    def cdp(self, command, params=None):
        return self._request("POST", f"/session/{self.session}/goog/cdp/execute",
                             {"cmd": command, "params": params or {}})["value"]

    def evaluate(self, expression, await_promise=False):
        """The value of a script expression in the tab's page (JSON-able values only)."""
        reply = self.cdp("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                              "awaitPromise": await_promise})
        if "exceptionDetails" in reply:
            raise RuntimeError(f"{expression[:80]}: {json.dumps(reply['exceptionDetails'])[:2000]}")
        return reply["result"].get("value")

    def navigate(self, url):
        self._request("POST", f"/session/{self.session}/url", {"url": url})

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
                if f"--user-data-dir={self.profile.name} ".encode() not in command:
                    continue
                if f"--type={kind} ".encode() not in command:
                    continue
                fields = (entry / "stat").read_text().rsplit(")", 1)[1].split()
                total += int(fields[11]) + int(fields[12])
            except (FileNotFoundError, ProcessLookupError):
                continue
        return total / ticks


def wait_for(condition, timeout, step=0.05, what="a condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError(f"timed out waiting for {what}")
        time.sleep(step)


def load_average():
    return " ".join(f"{v:.2f}" for v in os.getloadavg())
