# A click held while the page loses the player (another tab in front, the window minimised) or whose release
# the page never sees: whatever was held counts as let go, so the next click back in the page is a hit.
import game_page
from browser_session import wait_until
from game_page import DARK, cell_name


# Both blur the page and hide it, as switching tabs or minimising does on a desktop.
WAYS_TO_LOSE_THE_PAGE = [("another tab came in front", "another tab", lambda browser: browser.another_tab_in_front()),
                         ("the window was minimised", "minimise", lambda browser: browser.minimise())]
HELD_INPUTS = [game_page.LEFT_BUTTON, game_page.KEY_X]


class FocusTest(game_page.PageTest):
    def page_state(self):
        return self.browser.evaluate("[document.visibilityState, document.hasFocus()]")

    def hit_and_hold(self, source):
        """Loads the page, hits a lit cell with the source and, still holding it, moves onto another lit cell.
        Returns that cell."""
        page = self.page
        before = page.load()
        first, second = before.lit()[:2]
        page.point_at(first)
        source.press(page)
        self.assertIsNotNone(page.wait_for_frame(lambda f: f.board[first] == DARK),
                             f"the {source.name} on lit {cell_name(first)} was no hit:\n{page.describe()}")
        page.point_at(second)
        return second

    def assert_z_hits(self, cell, after):
        """Z over the cell, held until the page shows the hit: a click the page took for still held would have
        left nothing to let go, and the game ignores clicks until something is let go."""
        page = self.page
        game_page.KEY_Z.press(page)
        hit = page.wait_for_frame(lambda f: f.board[cell] == DARK)
        game_page.KEY_Z.release(page)
        self.assertIsNotNone(hit, f"Z on lit {cell_name(cell)} after {after} was no hit:\n{page.describe()}")

    def test_whatever_is_held_when_the_page_is_left_counts_as_let_go(self):
        for way, ability, leave in WAYS_TO_LOSE_THE_PAGE:
            for source in HELD_INPUTS:
                with self.subTest(f"the {source.name} held when {way}"):
                    self.skip_unless_expressible(ability)
                    cell = self.hit_and_hold(source)
                    # Headless Firefox and WebKit under a bare X server give no page the focus: the page is back
                    # when it is as it was before it was left.
                    before = self.page_state()
                    come_back = leave(self.browser)
                    self.assertTrue(wait_until(lambda: self.page_state() == ["hidden", False]),
                                    f"{way} did not take the page away: {self.page_state()}")
                    # Let go elsewhere: the page is not told.
                    self.page.buttons = 0
                    come_back()
                    self.assertTrue(wait_until(lambda: self.page_state() == before),
                                    f"the page did not come back: {self.page_state()}, before {before}")
                    self.assert_z_hits(cell, f"the {source.name} was held while {way}")

    def test_a_mouse_event_showing_a_button_up_lets_it_go(self):
        for source in (game_page.LEFT_BUTTON, game_page.RIGHT_BUTTON):
            with self.subTest(f"the {source.name}"):
                self.skip_unless_expressible("button state on a move", *source.needs)
                cell = self.hit_and_hold(source)
                # Its release went to another window; the next move over the page shows it up.
                self.page.buttons = 0
                self.page.point_at(cell, 0.45, 0.45)
                self.assert_z_hits(cell, f"a move showing the {source.name} up")


if __name__ == "__main__":
    game_page.run_tests()
