# The page when the game cannot run (a browser without WebGL 2, a wasm that does not load): instead of a board
# the player reads the game's fatal report, and it names what is missing.
import re
import shutil
import tempfile
import unittest

import browser_session
import game_page

# The report's form: where the game gave up, then why.
REPORT = re.compile(r'^Tessarix: fatal error in thread "main" at (?P<where>[^\n]+?): (?P<message>.+)',
                    re.DOTALL | re.MULTILINE)
# Where, as the game's own report gives it: a source position.
SOURCE_POSITION = re.compile(r"\S+:\d+:\d+")

# Each case: the WebGL the browser offers (BrowserOptions.webgl), the page's files left out, what the report must
# name, and whether the report is the game's own (given by its code, with a source position) or the page's (the
# game never ran). Every engine must give the same report: WebKit without WebGL has no WebGL classes at all.
CASES = [
    # WebGL 1 is still there: the page must not make do with it.
    ("a browser with WebGL 1 only", "1", [], "WebGL 2", True),
    ("a browser with WebGL turned off", "off", [], "WebGL 2", True),
    ("a browser without WebGL", "none", [], "WebGL 2", True),
    ("the wasm missing", "2", ["tessarix.wasm"], "wasm", False),
]
# Above the report, a sentence for the player: what is missing and what to try, by what the report names.
ADVICE = {"WebGL 2": ["WebGL 2", "another browser", "turn WebGL"], "wasm": ["could not load", "reload the page"]}


class FatalReportTest(unittest.TestCase):
    def test_the_page_shows_the_report_in_place_of_the_board(self):
        for name, webgl, left_out, named, from_the_game in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                if webgl == "1" and browser_session.engine_limit("WebGL 1 only"):
                    self.skipTest(f"{browser_session.engine_name()}: {browser_session.engine_limit('WebGL 1 only')}")
                shutil.copytree(game_page.page_folder(), folder, dirs_exist_ok=True,
                                ignore=lambda _, names: [n for n in names if n in left_out])
                server = browser_session.PageServer(folder)
                browser = None
                try:
                    browser = browser_session.open_browser(browser_session.BrowserOptions(webgl=webgl))
                    self.check_report(browser, server.url, named, from_the_game)
                finally:
                    if browser is not None:
                        browser.close()
                    server.close()

    def check_report(self, browser, url, named, from_the_game):
        browser.navigate(url)

        def shown_report():
            text = browser.rendered_text("#report")  # nothing while it is hidden
            return text if text and text.strip() else None

        text = browser_session.wait_until(shown_report)
        self.assertIsNotNone(text, f"no report shown on the page; its console: {browser.console()}")
        form = REPORT.search(text.replace("\r\n", "\n"))
        self.assertIsNotNone(form, f"the report is not in the game's form:\n{text}")
        self.assertEqual(form.start(), 0, f"the report does not begin with its first line:\n{text}")
        if from_the_game:
            self.assertRegex(form.group("where"), SOURCE_POSITION)
            # A player reads where in the game's sources, not where on the builder's disk.
            self.assertTrue(form.group("where").startswith("src/"), form.group("where"))
        self.assertIn(named, form.group("message"))

        # In place of the board: the report is drawn inside the viewport, and no canvas is to be seen.
        placed = browser.evaluate(
            "(() => { const r = document.getElementById('report').getBoundingClientRect();"
            " const c = document.getElementById('canvas'); const b = c ? c.getBoundingClientRect() : null;"
            " return {report: [r.left, r.top, r.right, r.bottom], viewport: [innerWidth, innerHeight],"
            " canvas: b && getComputedStyle(c).visibility !== 'hidden' ? b.width * b.height : 0}; })()")
        advice = browser.evaluate(
            "(() => { const e = document.getElementById('failure-advice'); const r = e.getBoundingClientRect();"
            " return {text: e.innerText, bottom: r.bottom, shown: e.getClientRects().length > 0}; })()")
        self.assertTrue(advice["shown"], "no sentence for the player above the report")
        for words in ADVICE[named]:
            self.assertIn(words, advice["text"], f"the sentence for the player does not say it: {advice['text']}")
        self.assertLessEqual(advice["bottom"], placed["report"][1], "the player's sentence is not above the report")
        left, top, right, bottom = placed["report"]
        width, height = placed["viewport"]
        self.assertTrue(0 <= left < right <= width + 1 and 0 <= top < bottom <= height + 1, placed)
        self.assertEqual(placed["canvas"], 0, f"a canvas is still shown beside the report: {placed}")
        # Painted, not only laid out: WebKit can take the screenshot before the report's first paint.
        painted = browser_session.wait_until(lambda: len(set(browser.screenshot().crop(
            (int(left), int(top), int(right), int(bottom))).getdata())) > 1)
        self.assertTrue(painted, "the report's place on the screen is blank")


if __name__ == "__main__":
    game_page.run_tests()
