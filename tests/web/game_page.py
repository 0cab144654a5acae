# The game's page as a player meets it: where the canvas and its cells are, the board read off screenshots
# (the desktop tests' board reader, tests/e2e/harness/board_reader.cpp, in Python), and the click inputs.
import os
import sys
import unittest
from dataclasses import dataclass

import browser_session
from browser_session import wait_until

COLUMNS = 4
ROWS = 4
CELLS = COLUMNS * ROWS

# The game window's proportions, which the canvas keeps: the board over a strip of two bars.
GAME_WIDTH = 640
GAME_HEIGHT = 660

DARK, LIT, WRONG, UNCLEAR = ".", "L", "X", "?"
PLAIN, TINTED = "plain", "game-over tint"


def page_folder():
    """The built page the tests play; CMake names it, and its absence fails the tests rather than skipping them."""
    folder = os.environ.get("TESSARIX_WEB_PAGE", "")
    if not folder or not os.path.isfile(os.path.join(folder, "index.html")):
        raise RuntimeError(
            f"no built page at TESSARIX_WEB_PAGE={folder!r} (index.html missing): build the web preset first")
    return folder


def classify_cell(rgb):
    r, g, b = rgb
    if r > 200 and g > 200 and b > 200:
        return LIT
    if r > 150 and g < 100:
        return WRONG
    if r < 70 and g < 70 and b < 70:
        return DARK
    return UNCLEAR


def classify_background(rgb):
    # The window's grey (130, 130, 130); under the game-over tint at 32/255, about (146, 130, 130).
    r, g, b = rgb
    if abs(g - 130) > 14 or abs(b - 130) > 14 or abs(g - b) > 6:
        return UNCLEAR
    if abs(r - g) <= 5:
        return PLAIN
    if 9 <= r - g <= 25:
        return TINTED
    return UNCLEAR


def read_patch(image, x, y, half_width, classify):
    """A small patch trusted only when all its pixels agree: an edge or a half-drawn frame reads as unclear."""
    agreed = None
    for dy in (-1, 0, 1):
        for dx in range(-half_width, half_width + 1):
            px, py = x + dx, y + dy
            if not (0 <= px < image.width and 0 <= py < image.height):
                return UNCLEAR
            look = classify(image.getpixel((px, py)))
            if agreed is not None and look != agreed:
                return UNCLEAR
            agreed = look
    return agreed


@dataclass
class CanvasBox:
    """The canvas on the page: its box in CSS pixels, the device pixel ratio, and its drawing buffer's size."""
    left: float
    top: float
    width: float
    height: float
    ratio: float
    buffer_width: int
    buffer_height: int

    # The board is the top-left square of side min(width, height) of the canvas.
    @property
    def side(self):
        return min(self.width, self.height)

    @property
    def pitch(self):
        return self.side / 4

    def css_point(self, column, row, fx=0.5, fy=0.5):
        """Where on the page a point of a cell is, in CSS pixels: (fx, fy) across the cell's pitch square."""
        return self.left + (column + fx) * self.pitch, self.top + (row + fy) * self.pitch

    def device_point(self, x, y):
        """A point given in board sides from the canvas's top-left corner, in screenshot pixels."""
        return int((self.left + x * self.side) * self.ratio), int((self.top + y * self.side) * self.ratio)

    def sample_point(self, cell):
        # Near the cell's bottom-right corner, clear of the pointer's disc at the centre and of the score.
        column, row = cell % COLUMNS, cell // COLUMNS
        return self.device_point((column + 0.85) / 4, (row + 0.85) / 4)

    def gap_point(self, column, row):
        # In the gap right of the cell, where the background shows.
        return self.device_point((column + 1) / 4, (row + 0.85) / 4)


@dataclass
class Frame:
    board: str  # 16 looks, row by row
    background: str
    image: object

    def lit(self):
        return [cell for cell, look in enumerate(self.board) if look == LIT]

    def dark(self):
        return [cell for cell, look in enumerate(self.board) if look == DARK]

    def is_running(self):
        return self.board.count(LIT) == 3 and self.board.count(DARK) == CELLS - 3

    def text(self):
        return board_text(self.board)


def board_text(board):
    """Four rows of looks, for messages."""
    return "\n".join(board[row * COLUMNS:(row + 1) * COLUMNS] for row in range(ROWS))


def read_frame(image, box):
    board = "".join(read_patch(image, *box.sample_point(cell), 1, classify_cell) for cell in range(CELLS))
    first = read_patch(image, *box.gap_point(0, 3), 0, classify_background)
    second = read_patch(image, *box.gap_point(2, 1), 0, classify_background)
    return Frame(board, first if first == second else UNCLEAR, image)


def cell_name(cell):
    return f"cell (column {cell % COLUMNS}, row {cell // COLUMNS})"


# ---- The click inputs, as a player's devices send them -------------------------------------------------------

BUTTON_BITS = {"none": 0, "left": 1, "right": 2, "middle": 4}


@dataclass(frozen=True)
class MouseButton:
    name: str
    button: str  # "left" or "right"
    needs: tuple = ()  # what of the browser's input this source takes, beyond the basics (Browser.limit)

    def press(self, page):
        page.press_button(self.button)

    def repeat(self, page):
        pass  # a held button sends nothing more

    def release(self, page):
        page.release_button(self.button)


@dataclass(frozen=True)
class Key:
    """A key by its place on the keyboard (code), printing `key` on the layout in use."""
    name: str
    code: str
    key: str
    key_code: int
    needs: tuple = ()

    def press(self, page):
        page.browser.key("keyDown", self.code, self.key, self.key_code)

    def repeat(self, page):
        # What a held key sends while the keyboard repeats it.
        page.browser.key("keyDown", self.code, self.key, self.key_code, auto_repeat=True)

    def release(self, page):
        page.browser.key("keyUp", self.code, self.key, self.key_code)


LEFT_BUTTON = MouseButton("left button", "left")
RIGHT_BUTTON = MouseButton("right button", "right", ("right button release",))
KEY_Z = Key("Z key", "KeyZ", "z", 0x5A)
KEY_X = Key("X key", "KeyX", "x", 0x58)
SPACE = Key("Space", "Space", " ", 0x20)


class GamePage:
    """The served page in one browser: loading it, reading it, and playing it through trusted input."""

    def __init__(self, browser, url):
        self.browser = browser
        self.url = url
        self.box = None
        self.pointer = (0.0, 0.0)
        self.buttons = 0  # the mouse buttons held, as the mouse reports them with every event
        self.last_seen = None

    def load(self):
        """Opens the page afresh and waits for a running board."""
        self.browser.navigate(self.url)
        self.pointer = (0.0, 0.0)
        self.buttons = 0
        frame = self.wait_for_frame(lambda f: f.is_running() and f.background == PLAIN, refresh_box=True)
        if frame is None:
            raise AssertionError(f"the page never showed a fresh board:\n{self.describe()}")
        return frame

    def measure_canvas(self):
        """The canvas's box, read from the page; None while there is no canvas to be seen."""
        box = self.browser.evaluate(
            "(() => { const c = document.getElementById('canvas'); if (!c) return null;"
            " const r = c.getBoundingClientRect(); return {left: r.left, top: r.top, width: r.width,"
            " height: r.height, ratio: devicePixelRatio, buffer_width: c.width, buffer_height: c.height}; })()")
        return None if box is None or box["width"] <= 0 or box["height"] <= 0 else CanvasBox(**box)

    def frame(self, refresh_box=False):
        if refresh_box or self.box is None:
            self.box = self.measure_canvas()
        image = self.browser.screenshot()
        if self.box is None:
            return Frame(UNCLEAR * CELLS, UNCLEAR, image)
        return read_frame(image, self.box)

    def wait_for_frame(self, condition, timeout=browser_session.DEFAULT_TIMEOUT, refresh_box=False):
        """The first frame that meets the condition, or None when none does in time."""
        seen = []

        def probe():
            frame = self.frame(refresh_box)
            seen[:] = [frame]
            return frame if condition(frame) else None

        found = wait_until(probe, timeout)
        self.last_seen = seen[0] if seen else None
        return found

    def settled_frame(self):
        """What the page shows once it has run a few frames past every input sent so far."""
        self.browser.wait_frames(6)
        return self.frame()

    def describe(self):
        """The last frame seen and the page's console, for failure messages."""
        frame = self.last_seen
        seen = "(no frame seen)" if frame is None else \
            f"board:\n{frame.text()}\nbackground: {frame.background}\ncanvas: {self.box}"
        console = self.browser.console()
        return seen + ("\nconsole:\n" + "\n".join(console) if console else "")

    # ---- Input ----------------------------------------------------------------------------------------------

    def move_to(self, x, y):
        self.pointer = (x, y)
        self.browser.mouse("mouseMoved", x, y, buttons=self.buttons)

    def point_at(self, cell, fx=0.5, fy=0.5):
        self.move_to(*self.box.css_point(cell % COLUMNS, cell // COLUMNS, fx, fy))

    def press_button(self, button):
        self.buttons |= BUTTON_BITS[button]
        self.browser.mouse("mousePressed", *self.pointer, button=button, buttons=self.buttons)

    def release_button(self, button):
        self.buttons &= ~BUTTON_BITS[button]
        self.browser.mouse("mouseReleased", *self.pointer, button=button, buttons=self.buttons)

    def tap(self, source):
        """Presses and lets go the way a player clicks: held over a few frames, since the game reads what is held
        at each frame and a press and release between two frames would pass unseen."""
        source.press(self)
        self.browser.wait_frames(3)
        source.release(self)

    def click(self, cell, source):
        self.point_at(cell)
        self.tap(source)

    def new_game(self):
        """Space, pressed and let go, and the fresh board it brings."""
        self.tap(SPACE)
        frame = self.wait_for_frame(lambda f: f.is_running() and f.background == PLAIN, refresh_box=True)
        if frame is None:
            raise AssertionError(f"Space never brought a fresh board:\n{self.describe()}")
        return frame


class PageTest(unittest.TestCase):
    """A suite's fixture: the page served (with the suite's script of its own in front of the page's, if any), one
    browser of this run's engine with the suite's options, and the page in it."""
    options = browser_session.BrowserOptions()
    preload = None

    @classmethod
    def setUpClass(cls):
        cls.server = browser_session.PageServer(page_folder(), preload=cls.preload)
        try:
            cls.browser = browser_session.open_browser(cls.options)
        except BaseException:
            cls.server.close()
            raise
        cls.page = GamePage(cls.browser, cls.server.url)

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        cls.server.close()

    def skip_unless_expressible(self, *abilities):
        """Skips the current case, saying why, where this engine's driver cannot send what it needs."""
        for ability in abilities:
            reason = self.browser.limit(ability)
            if reason:
                self.skipTest(f"{self.browser.engine}: {reason}")


def run_tests():
    """Runs the calling module's tests with the browser's output kept apart from the results."""
    sys.exit(0 if unittest.main(exit=False, verbosity=2).result.wasSuccessful() else 1)
