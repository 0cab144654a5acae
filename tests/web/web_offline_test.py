# The page as an app: installable (Chromium's own check finds nothing missing), played again with no network after
# one visit, and after an update of the served files the next visit plays the new version whole, never a file of
# the old one beside it.
import hashlib
import re
import shutil
import tempfile
import unittest
from pathlib import Path

import browser_session
import game_page
from browser_session import wait_until
from game_page import DARK, cell_name

VERSION = re.compile(r'data-version="([0-9a-f]{16})"')


def served_version(folder):
    return VERSION.search((Path(folder) / "index.html").read_text()).group(1)


def next_version(folder):
    """Makes the page in `folder` the next version, as a new build of it would be: one of its files changed (the
    audio thread's processor, by a comment), a new version in the page and the service worker, and the changed
    file's hash in the worker's list. Returns the new version."""
    folder = Path(folder)
    old = served_version(folder)
    new = hashlib.sha256(f"after {old}".encode()).hexdigest()[:16]
    processor = folder / "tessarix-audio-worklet.js"
    old_digest = hashlib.sha256(processor.read_bytes()).hexdigest()
    processor.write_text(processor.read_text() + "\n// The next version.\n")
    new_digest = hashlib.sha256(processor.read_bytes()).hexdigest()
    for name in ("index.html", "tessarix-sw.js"):
        file = folder / name
        file.write_text(file.read_text().replace(old, new).replace(old_digest, new_digest))
    return new


class OfflineTest(unittest.TestCase):
    """Each case with a copy of the page of its own, its own server and a fresh browser profile: a service worker
    outlives its page."""

    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.folder = Path(self.scratch.name) / "page"
        shutil.copytree(game_page.page_folder(), self.folder)
        self.server = browser_session.PageServer(self.folder)
        self.browser = browser_session.open_browser(browser_session.BrowserOptions())
        self.page = game_page.GamePage(self.browser, self.server.url)

    def tearDown(self):
        self.browser.close()
        self.server.close()
        self.scratch.cleanup()

    def serve(self, folder):
        """The same origin again, from `folder`."""
        port = self.server.port
        self.server.close()
        self.server = browser_session.PageServer(folder, port=port)

    def kept(self):
        """Once the service worker holds this version's files: the version."""
        return self.browser.evaluate(
            "navigator.serviceWorker.ready.then(() => caches.has('tessarix-' + document.documentElement.dataset"
            ".version)).then((kept) => kept ? document.documentElement.dataset.version : null)", await_promise=True)

    def play_a_hit(self, when):
        board = self.page.load()
        cell = board.lit()[0]
        self.page.click(cell, game_page.LEFT_BUTTON)
        hit = self.page.wait_for_frame(lambda f: f.board[cell] == DARK)
        self.assertIsNotNone(hit, f"{when}, a click on lit {cell_name(cell)} was no hit:\n{self.page.describe()}")

    def loaded_versions(self):
        """The versions of the page's files the page has asked for so far."""
        names = self.browser.evaluate("performance.getEntriesByType('resource').map((entry) => entry.name)")
        return {re.sub(r"\?.*", "", name.rsplit("/", 1)[-1]): set(re.findall(r"[?&]v=([0-9a-f]+)", name))
                for name in names if "/tessarix" in name}

    def first_visit(self):
        self.play_a_hit("on the first visit")
        version = wait_until(self.kept, timeout=30)
        self.assertEqual(version, served_version(self.folder), "the service worker did not keep the page's files")

    def test_chromium_finds_it_installable(self):
        if self.browser.engine != "chromium":
            self.skipTest(f"{self.browser.engine}: the installability report is Chromium's DevTools' own")
        self.first_visit()
        errors = self.browser.cdp("Page.getInstallabilityErrors")["installabilityErrors"]
        self.assertEqual(errors, [], "Chromium would not install the page")
        manifest = self.browser.cdp("Page.getAppManifest")
        self.assertFalse(manifest.get("errors"), manifest)

    def test_a_reload_with_no_network_plays(self):
        self.first_visit()
        self.server.close()
        self.play_a_hit("reloaded with the server gone")
        # The sound's files come after the first hit; the page would report them missing.
        self.browser.wait_frames(30)
        self.assertFalse(self.browser.rendered_text("#report"), "the page stopped with the server gone")

    def test_the_visit_after_an_update_plays_the_new_version_whole(self):
        self.first_visit()
        old = served_version(self.folder)
        updated = Path(self.scratch.name) / "next"
        shutil.copytree(self.folder, updated)
        new = next_version(updated)
        self.serve(updated)
        self.play_a_hit("after the update")
        self.assertEqual(self.browser.evaluate("document.documentElement.dataset.version"), new,
                         "the visit after the update shows the old version")
        # Every file of the page the new one, the sound's (asked for after the first hit) among them.
        files = wait_until(lambda: (lambda v: v if "tessarix-audio.wasm" in v else None)(self.loaded_versions()))
        self.assertIsNotNone(files, f"the sound's module was never asked for: {self.loaded_versions()}")
        for name in ("tessarix.js", "tessarix.wasm", "tessarix-audio.wasm"):
            self.assertEqual(files.get(name), {new}, f"{name} of another version than the page's ({new}; the "
                                                     f"old was {old}): {files}")
        self.assertFalse(self.browser.rendered_text("#report"), "the new version stopped")
        # And the worker keeps the new version for the next visit without a network.
        self.assertEqual(wait_until(lambda: (lambda v: v if v == new else None)(self.kept()), timeout=30), new)


if __name__ == "__main__":
    game_page.run_tests()
