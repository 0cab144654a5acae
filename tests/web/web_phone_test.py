# The page on a phone, held upright and on its side: a tap on the page's "New game" control after a game over
# gives a fresh board (a phone has no Space key), the control never covers the board or its bars; a drag or a pinch
# beside the board moves nothing, as nothing of the page is the browser's to scroll or zoom; and a WebGL context
# the browser takes away (as it does from a page in the background) comes back with the board, or the page says in
# words that it did not.
import browser_session
import game_page
from browser_session import wait_until
from game_page import DARK, LIT, PLAIN, TINTED, WRONG, cell_name

# CSS pixels, three device pixels to one, as a common phone has them.
PORTRAIT = (390, 844)
LANDSCAPE = (844, 390)
THUMB = 44  # the least a control a thumb finds may measure, each way

BOXES = """(() => {
  const box = (id) => { const e = document.getElementById(id); if (!e) return null; const r = e.getBoundingClientRect();
                        return {left: r.left, top: r.top, right: r.right, bottom: r.bottom,
                                shown: getComputedStyle(e).display !== 'none'}; };
  return {control: box('new-game'), canvas: box('canvas'), width: innerWidth, height: innerHeight,
          focused: document.activeElement ? document.activeElement.id : null,
          place: document.body.dataset.control};
})()"""

# What the page's own scroll and zoom did while a test's fingers moved: where the page and its visual viewport
# stand, and the pointers the browser took for a gesture of its own (pointercancel).
GESTURE_WATCH = """(() => {
  window.__tessarixGestures = {cancelled: 0};
  addEventListener('pointercancel', () => { window.__tessarixGestures.cancelled += 1; }, true);
})()"""
GESTURE_STATE = """({scroll: [scrollX, scrollY], scale: visualViewport.scale,
  offset: [visualViewport.offsetLeft, visualViewport.offsetTop], cancelled: window.__tessarixGestures.cancelled})"""


def centre(box):
    return (box["left"] + box["right"]) / 2, (box["top"] + box["bottom"]) / 2


def overlap(a, b):
    return a["left"] < b["right"] and b["left"] < a["right"] and a["top"] < b["bottom"] and b["top"] < a["bottom"]


class PhoneTest(game_page.PageTest):
    options = browser_session.BrowserOptions(window_size=PORTRAIT, device_scale=3)

    def touch_at(self, x, y):
        """A finger down and up, held over a few frames as a finger is; the mouse's left button where the engine's
        driver has no touch (WebKit's), so the layout and the control are still tried there."""
        if self.browser.limit("touch"):
            self.page.move_to(x, y)
            self.page.tap(game_page.LEFT_BUTTON)
            return
        self.browser.touch("touchStart", [(x, y)])
        self.browser.wait_frames(3)
        self.browser.touch("touchEnd", [])

    def tap_cell(self, cell):
        self.touch_at(*self.page.box.css_point(cell % game_page.COLUMNS, cell // game_page.COLUMNS))

    def boxes(self):
        return self.browser.evaluate(BOXES)

    def test_new_game_by_touch_after_a_miss(self):
        for name, size in (("upright", PORTRAIT), ("on its side", LANDSCAPE)):
            with self.subTest(f"a phone {name}"):
                self.browser.set_window_size(*size)
                self.check_new_game(name)

    def check_new_game(self, held):
        page = self.page
        board = page.load()
        boxes = wait_until(lambda: (lambda b: b if b["control"] and b["control"]["shown"] else None)(self.boxes()))
        self.assertIsNotNone(boxes, f"no New game control on the page: {self.boxes()}")
        control, canvas = boxes["control"], boxes["canvas"]
        self.assertEqual(boxes["place"], "below" if held == "upright" else "beside", boxes)
        # Outside the board and its bars (the canvas holds both), wholly on the screen, and big enough for a thumb.
        self.assertFalse(overlap(control, canvas), f"the control covers the board: {boxes}")
        self.assertTrue(0 <= control["left"] and control["right"] <= boxes["width"] and 0 <= control["top"] and
                        control["bottom"] <= boxes["height"], f"the control is off the screen: {boxes}")
        self.assertGreaterEqual(control["right"] - control["left"], THUMB, boxes)
        self.assertGreaterEqual(control["bottom"] - control["top"], THUMB, boxes)

        # A miss ends the game; without a keyboard, only the control goes on.
        cell = board.dark()[0]
        self.tap_cell(cell)
        over = page.wait_for_frame(lambda f: f.board[cell] == WRONG and f.background == TINTED)
        self.assertIsNotNone(over, f"the tap on dark {cell_name(cell)} was no miss:\n{page.describe()}")
        self.touch_at(*centre(control))
        fresh = page.wait_for_frame(lambda f: f.is_running() and f.background == PLAIN)
        self.assertIsNotNone(fresh, f"a tap on New game brought no fresh board:\n{page.describe()}")
        self.assertNotEqual(self.boxes()["focused"], "new-game", "the control took the keyboard's focus")
        # The control's Space was let go again: the next tap on a lit cell is a hit.
        lit = fresh.lit()[0]
        self.tap_cell(lit)
        hit = page.wait_for_frame(lambda f: f.board[lit] == DARK and f.background == PLAIN)
        self.assertIsNotNone(hit, f"after New game, a tap on lit {cell_name(lit)} was no hit:\n{page.describe()}")

    def test_a_drag_and_a_pinch_beside_the_board_move_nothing(self):
        self.skip_unless_expressible("touch")
        self.browser.set_window_size(*PORTRAIT)
        page = self.page
        before = page.load()
        self.browser.evaluate(GESTURE_WATCH)
        boxes = self.boxes()
        canvas = boxes["canvas"]
        # The strip above the board, where a player's thumb rests: the body's, not the canvas's.
        self.assertGreater(canvas["top"], 40, f"no room above the board to try: {boxes}")
        x, y = boxes["width"] / 2, canvas["top"] / 2
        self.browser.touch("touchStart", [(x, y)])
        for step in range(1, 11):
            self.browser.touch("touchMove", [(x, y + 30 * step)])  # down the screen: a pull to refresh
        self.browser.touch("touchEnd", [])
        self.browser.touch("touchStart", [(x - 20, y), (x + 20, y)])
        for step in range(1, 11):
            self.browser.touch("touchMove", [(max(x - 20 - 15 * step, 1), y), (min(x + 20 + 15 * step,
                                                                                  boxes["width"] - 2), y)])
        self.browser.touch("touchEnd", [])
        after = page.settled_frame()
        state = self.browser.evaluate(GESTURE_STATE)
        self.assertEqual(state["scroll"], [0, 0], f"the page scrolled: {state}")
        self.assertEqual(state["scale"], 1, f"the page zoomed: {state}")
        self.assertEqual(state["offset"], [0, 0], f"the page's view moved: {state}")
        self.assertEqual(state["cancelled"], 0, f"the browser took the fingers for a gesture of its own: {state}")
        self.assertEqual(self.boxes()["canvas"], canvas, "the board moved")
        self.assertEqual(after.board, before.board, "the board changed under fingers that never touched it")


class ContextLossTest(game_page.PageTest):
    """The context taken away through WEBGL_lose_context, which does to the page what a browser does to one in the
    background."""

    def notice(self):
        """The page's words about a picture that did not come back, while they are shown."""
        return self.browser.evaluate("(() => { const e = document.getElementById('context-lost');"
                                     " return e.getClientRects().length ? e.innerText : ''; })()")

    def lose_context(self):
        lost = self.browser.evaluate(
            "(() => { const gl = document.getElementById('canvas').getContext('webgl2');"
            " window.__tessarixLoseContext = gl.getExtension('WEBGL_lose_context');"
            " __tessarixLoseContext.loseContext(); return gl.isContextLost(); })()")
        self.assertTrue(lost, "the context could not be taken away")
        # A canvas without its context shows no board (Chromium shows it white).
        gone = self.page.wait_for_frame(lambda f: not (f.board.count(LIT) == 3 and f.background == PLAIN))
        self.assertIsNotNone(gone, f"the board is still drawn with the context gone:\n{self.page.describe()}")

    def test_the_board_comes_back_with_the_context(self):
        page = self.page
        page.load()
        self.lose_context()
        self.browser.wait_frames(10)  # the game goes on meanwhile, drawing nothing
        self.browser.evaluate("__tessarixLoseContext.restoreContext()")
        back = page.wait_for_frame(lambda f: f.is_running() and f.background == PLAIN)
        self.assertIsNotNone(back, f"the board did not come back with the context:\n{page.describe()}")
        self.assertEqual(back.board.count(LIT), 3, back.text())
        cell = back.lit()[0]
        page.click(cell, game_page.LEFT_BUTTON)
        hit = page.wait_for_frame(lambda f: f.board[cell] == DARK and f.is_running())
        self.assertIsNotNone(hit, f"a click on lit {cell_name(cell)} after the context came back was no hit:\n"
                                  f"{page.describe()}")
        self.assertFalse(self.notice(), "the page says the picture is gone")
        self.assertFalse(self.browser.rendered_text("#report"), "the page reports a failure")

    def test_a_context_that_never_comes_back_is_said_in_words(self):
        self.page.load()
        self.lose_context()
        said = wait_until(lambda: "Reload the page" in self.notice())
        self.assertTrue(said, "the page stayed dark without a word")


if __name__ == "__main__":
    game_page.run_tests()
