# The page in browser windows of other shapes, on a high-density screen: the canvas keeps the game's
# proportions at the largest size that fits beside the New game control, the two centred, drawn in device pixels;
# the board stays square with the bars in sight, and a click lands on the cell under the pointer.
import browser_session
import game_page
from browser_session import wait_until
from game_page import DARK, GAME_HEIGHT, GAME_WIDTH, PLAIN, cell_name

# Two device pixels to a CSS pixel, as on most phones and many laptops: a page that drew in CSS pixels, or
# mapped the pointer in them, shows here.
DEVICE_SCALE = 2

# Window sizes (outer, in CSS pixels): wider than the game, so the height limits the canvas; then taller and
# narrower, so the width does (no narrower than WebKit's MiniBrowser window goes, 447 pixels).
WINDOW_SIZES = [(900, 560), (460, 820)]


def white(rgb):
    return all(channel > 200 for channel in rgb)


class ResizeTest(game_page.PageTest):
    options = browser_session.BrowserOptions(device_scale=DEVICE_SCALE)

    def fitted_canvas(self, viewport):
        """The canvas once it fills the viewport as far as the game's proportions and the New game control's room
        allow, or None: one side of the canvas takes the viewport's whole length, the control beside the other."""
        def probe():
            box = self.page.measure_canvas()
            if box is None:
                return None
            fills = abs(box.width - viewport["width"]) <= 1 or abs(box.height - viewport["height"]) <= 1
            return box if fills else None
        return wait_until(probe)

    def control_box(self):
        return self.browser.evaluate("(() => { const r = document.getElementById('new-game')"
                                     ".getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; })()")

    def test_the_canvas_follows_the_window(self):
        self.page.load()
        for width, height in WINDOW_SIZES:
            with self.subTest(f"window {width}x{height}"):
                self.check_window_size(width, height)

    def check_window_size(self, width, height):
        page, browser = self.page, self.browser
        page.new_game()  # a full time bar to look for
        browser.set_window_size(width, height)
        viewport = wait_until(lambda: (lambda v: v if abs(v["width"] - width) <= 1 else None)(browser.viewport()))
        self.assertIsNotNone(viewport, f"the window did not take the width {width}: {browser.window_rect()}")
        box = self.fitted_canvas(viewport)
        self.assertIsNotNone(box, f"the canvas never filled the {viewport} viewport: {page.measure_canvas()}")
        self.assertAlmostEqual(box.width / box.height, GAME_WIDTH / GAME_HEIGHT, delta=0.005, msg=str(box))
        # Wholly inside the viewport, bars and all, and with the control centred as one: under the canvas in a
        # tall window, beside it in a wide one, never over it.
        left, top, right, bottom = self.control_box()
        self.assertGreaterEqual(min(box.left, box.top, left, top), -0.5, f"{box}, control {left, top, right, bottom}")
        if abs(box.width - viewport["width"]) <= 1:
            self.assertGreaterEqual(top, box.top + box.height, f"the control is not under the board: {box}")
            self.assertAlmostEqual(box.top, viewport["height"] - bottom - 8, delta=1, msg=str(box))
        else:
            self.assertGreaterEqual(left, box.left + box.width, f"the control is not beside the board: {box}")
            self.assertAlmostEqual(box.left, viewport["width"] - right - 8, delta=1, msg=str(box))
            self.assertAlmostEqual(box.top, viewport["height"] - box.top - box.height, delta=1, msg=str(box))
        # Drawn at the screen's own density.
        self.assertAlmostEqual(box.buffer_width, box.width * DEVICE_SCALE, delta=1, msg=str(box))
        self.assertAlmostEqual(box.buffer_height, box.height * DEVICE_SCALE, delta=1, msg=str(box))

        page.box = box
        frame = page.wait_for_frame(lambda f: f.is_running() and f.background == PLAIN)
        self.assertIsNotNone(frame, f"no whole board at the new size:\n{page.describe()}")
        self.check_board_is_square(frame)
        self.check_time_bar_in_sight(frame)

        # Clicks land where the pointer is: the lit cell farthest from the canvas's corner.
        cell = max(frame.lit(), key=lambda c: (c % game_page.COLUMNS) + (c // game_page.COLUMNS))
        page.click(cell, game_page.LEFT_BUTTON)
        hit = page.wait_for_frame(lambda f: f.board[cell] == DARK and f.is_running() and f.background == PLAIN)
        self.assertIsNotNone(hit, f"a click on lit {cell_name(cell)} after the resize was no hit:\n"
                                  f"{page.describe()}")

    def check_board_is_square(self, frame):
        """A lit cell measured on the screenshot: as wide as tall, a quarter of the board less the gap. Measured
        along lines clear of the pointer's disc at the centre and of the score in the top-left."""
        page = self.page
        cell = frame.lit()[0]
        column, row = cell % game_page.COLUMNS, cell // game_page.COLUMNS
        image = frame.image

        def run(x, y, dx, dy):
            steps = 0
            while white(image.getpixel((x + dx * (steps + 1), y + dy * (steps + 1)))):
                steps += 1
            return steps

        x, y = page.box.device_point((column + 0.8) / 4, (row + 0.8) / 4)
        across = run(x, y, -1, 0) + run(x, y, 1, 0) + 1
        down = run(x, y, 0, -1) + run(x, y, 0, 1) + 1
        expected = page.box.side * page.box.ratio * (0.25 - 0.01)
        self.assertAlmostEqual(across, expected, delta=3, msg=f"{cell_name(cell)} is {across} px wide")
        self.assertAlmostEqual(down, expected, delta=3, msg=f"{cell_name(cell)} is {down} px tall")

    def check_time_bar_in_sight(self, frame):
        """The time bar, full before the first hit, in the screenshot under the board: the strip is inside the
        viewport."""
        box, image = self.page.box, frame.image
        _, row = box.device_point(0, 1 + 3 / 128)
        self.assertLess(row, image.height, f"the time bar is below the viewport: {box}")
        for fraction in (0.05, 0.5, 0.95):
            x, _ = box.device_point(fraction, 0)
            self.assertTrue(white(image.getpixel((x, row))),
                            f"no time bar at {fraction:.0%} of its length: {image.getpixel((x, row))}")


if __name__ == "__main__":
    game_page.run_tests()
