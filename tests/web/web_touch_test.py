# The game on a touch screen: a tap on a lit cell is one hit and nothing more (the mouse click a browser makes
# up after a tap must not click again), a tap on a dark cell a miss, and two fingers on the board do not zoom.
import game_page
from game_page import DARK, LIT, PLAIN, TINTED, WRONG, cell_name


class TouchTest(game_page.PageTest):
    def setUp(self):
        self.skip_unless_expressible("touch")

    def tap(self, cell):
        """A finger down on the cell's centre and up again, held over a few frames as a finger is."""
        x, y = self.page.box.css_point(cell % game_page.COLUMNS, cell // game_page.COLUMNS)
        self.browser.touch("touchStart", [(x, y)])
        self.browser.wait_frames(3)
        self.browser.touch("touchEnd", [])

    def test_a_tap_on_a_lit_cell_is_one_hit(self):
        page = self.page
        before = page.load()
        cell = before.lit()[0]
        self.tap(cell)
        hit = page.wait_for_frame(lambda f: f.board[cell] != LIT)
        self.assertIsNotNone(hit, f"the tap on lit {cell_name(cell)} changed nothing:\n{page.describe()}")
        # Past the frames that take in the click a browser makes up from a tap: still one hit, no miss.
        after = page.settled_frame()
        self.assertEqual(after.board[cell], DARK, f"after a tap on {cell_name(cell)}:\n{after.text()}")
        self.assertTrue(after.is_running(), after.text())
        self.assertEqual(after.background, PLAIN)

    def test_a_tap_on_a_dark_cell_is_a_miss(self):
        page = self.page
        before = page.load()
        cell = before.dark()[0]
        self.tap(cell)
        missed = page.wait_for_frame(lambda f: f.board[cell] == WRONG and f.background == TINTED)
        self.assertIsNotNone(missed, f"the tap on dark {cell_name(cell)} was no miss:\n{page.describe()}")

    def test_two_fingers_spreading_on_the_board_do_not_zoom_the_page(self):
        page = self.page
        before = page.load()
        first, second = before.lit()[:2]
        # Both fingers land on lit cells (the first is a hit, the second finds the press held) and spread apart.
        start = [page.box.css_point(cell % game_page.COLUMNS, cell // game_page.COLUMNS) for cell in (first, second)]
        # Each finger rests a few frames, as a finger does: the game reads what is held at each frame.
        self.browser.touch("touchStart", start[:1])
        self.browser.wait_frames(3)
        self.browser.touch("touchStart", start)
        self.browser.wait_frames(3)
        (x0, y0), (x1, y1) = start
        viewport = self.browser.viewport()

        def on_screen(x, y):  # a finger stops at the screen's edge
            return min(max(x, 1), viewport["width"] - 2), min(max(y, 1), viewport["height"] - 2)

        for step in range(1, 11):
            # Each finger away from the other by a twentieth of their distance per step.
            dx, dy = (x1 - x0) * step / 20, (y1 - y0) * step / 20
            self.browser.touch("touchMove", [on_screen(x0 - dx, y0 - dy), on_screen(x1 + dx, y1 + dy)])
        self.browser.touch("touchEnd", [])
        after = page.settled_frame()
        scale = self.browser.evaluate("visualViewport.scale")
        self.assertEqual(scale, 1, "the page zoomed")
        # The board is still where the page lays it out: read at the canvas's place, it reads as a game.
        self.assertEqual(after.board[first], DARK, after.text())
        self.assertTrue(after.board.count(LIT) == 3 and after.board.count(WRONG) == 0, after.text())


if __name__ == "__main__":
    game_page.run_tests()
