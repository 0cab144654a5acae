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

# Each case: the browser's extra flags, the page's files left out, what the report must name, and whether the
# report is the game's own (given by its code, with a source position) or the page's (the game never ran).
CASES = [
    # WebGL 1 is still there: the page must not make do with it.
    ("a browser with WebGL 1 only", ["--disable-webgl2"], [], "WebGL 2", True),
    ("a browser without WebGL", ["--disable-3d-apis"], [], "WebGL 2", True),
    ("the wasm missing", [], ["tessarix.wasm"], "wasm", False),
]

ELEMENT = "element-6066-11e4-a52e-4f735466cecf"  # the key WebDriver names an element by


class FatalReportTest(unittest.TestCase):
    def test_the_page_shows_the_report_in_place_of_the_board(self):
        for name, flags, left_out, named, from_the_game in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                shutil.copytree(game_page.page_folder(), folder, dirs_exist_ok=True,
                                ignore=lambda _, names: [n for n in names if n in left_out])
                server = browser_session.PageServer(folder)
                browser = None
                try:
                    browser = browser_session.Browser(flags)
                    self.check_report(browser, server.url, named, from_the_game)
                finally:
                    if browser is not None:
                        browser.close()
                    server.close()

    def check_report(self, browser, url, named, from_the_game):
        browser.navigate(url)

        def shown_report():
            if not browser.evaluate("!!document.getElementById('report')"):
                return None
            element = browser.webdriver("POST", "/element", {"using": "css selector", "value": "#report"})[ELEMENT]
            # WebDriver's text of an element is what is rendered of it: nothing while it is hidden.
            text = browser.webdriver("GET", f"/element/{element}/text")
            return text if text.strip() else None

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
        left, top, right, bottom = placed["report"]
        width, height = placed["viewport"]
        self.assertTrue(0 <= left < right <= width + 1 and 0 <= top < bottom <= height + 1, placed)
        self.assertEqual(placed["canvas"], 0, f"a canvas is still shown beside the report: {placed}")
        image = browser.screenshot().crop((int(left), int(top), int(right), int(bottom)))
        self.assertGreater(len(set(image.getdata())), 1, "the report's place on the screen is blank")


if __name__ == "__main__":
    game_page.run_tests()
