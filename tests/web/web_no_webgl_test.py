# The page in a browser without WebGL 2: instead of a board the player reads the game's fatal report, and
# it names what is missing.
import re
import unittest

import browser_session
import game_page

# The report's form: where the game gave up, then why.
REPORT = re.compile(r"^thread 'main' panicked at \S+:\d+:\d+:\n(?P<message>.+)", re.DOTALL)

# Browsers without WebGL 2: one with WebGL 1 still there (the page must not make do with it), one with no
# WebGL at all.
BROWSERS = [("WebGL 1 only", "--disable-webgl2"), ("no WebGL", "--disable-3d-apis")]

ELEMENT = "element-6066-11e4-a52e-4f735466cecf"  # the key WebDriver names an element by


class NoWebGl2Test(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = browser_session.PageServer(game_page.page_folder())

    @classmethod
    def tearDownClass(cls):
        cls.server.close()

    def test_the_page_shows_the_report_naming_webgl_2(self):
        for name, flag in BROWSERS:
            with self.subTest(name):
                browser = browser_session.Browser([flag])
                try:
                    self.check_report(browser)
                finally:
                    browser.close()

    def check_report(self, browser):
        browser.navigate(self.server.url)
        self.assertEqual(browser.evaluate("!!document.createElement('canvas').getContext('webgl2')"), False,
                         "this browser has WebGL 2 after all")

        def shown_report():
            found = browser.evaluate("!!document.getElementById('report')")
            if not found:
                return None
            element = browser.webdriver("POST", "/element", {"using": "css selector", "value": "#report"})[ELEMENT]
            # WebDriver's text of an element is what is rendered of it: nothing while it is hidden.
            text = browser.webdriver("GET", f"/element/{element}/text")
            return text if text.strip() else None

        text = browser_session.wait_until(shown_report)
        self.assertIsNotNone(text, f"no report shown on the page; its console: {browser.console()}")
        form = REPORT.match(text.replace("\r\n", "\n"))
        self.assertIsNotNone(form, f"the report is not in the game's form:\n{text}")
        self.assertIn("WebGL 2", form.group("message"))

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
