# The game in the browser through the mouse and the keyboard: a fresh board, a hit by every click input (keys
# by their place, whatever they print), one click per hold, a miss, and Space for a new game.
import game_page
from game_page import DARK, LIT, PLAIN, TINTED, WRONG, Key, cell_name

# Every input that clicks, keys also as other layouts print them: a French keyboard's Z key prints "w", a
# Dvorak keyboard's X key prints "q"; the game goes by the key's place.
CLICK_INPUTS = [
    game_page.LEFT_BUTTON,
    game_page.RIGHT_BUTTON,
    game_page.KEY_Z,
    game_page.KEY_X,
    Key("Z key on a French layout", "KeyZ", "w", 0x57, ("key layouts",)),
    Key("X key on a Dvorak layout", "KeyX", "q", 0x51, ("key layouts",)),
]


class BoardTest(game_page.PageTest):
    def test_a_fresh_page_shows_three_lit_cells_and_the_rest_dark(self):
        frame = self.page.load()
        self.assertEqual(self.browser.title(), "Tessarix")
        self.assertEqual(frame.board.count(LIT), 3, frame.text())
        self.assertEqual(frame.board.count(DARK), 13, frame.text())
        self.assertEqual(frame.background, PLAIN)

    def test_each_input_hits_a_lit_cell_once_per_hold(self):
        for source in CLICK_INPUTS:
            with self.subTest(source.name):
                self.skip_unless_expressible(*source.needs)
                self.check_hit_and_hold(source)

    def check_hit_and_hold(self, source):
        page = self.page
        before = page.load()
        first, second, third = before.lit()
        page.point_at(first)
        source.press(page)
        hit = page.wait_for_frame(lambda f: f.board[first] == DARK and f.is_running())
        self.assertIsNotNone(hit, f"the {source.name} on lit {cell_name(first)} never darkened it:\n"
                                  f"before:\n{before.text()}\n{page.describe()}")

        # Still held, moved onto another lit cell (a key repeating meanwhile): no second click.
        page.point_at(second)
        source.repeat(page)
        source.repeat(page)
        held = page.settled_frame()
        source.release(page)
        seen = f"before:\n{before.text()}\nwhile held:\n{held.text()}"
        self.assertEqual(held.board[second], LIT, f"the held {source.name} clicked again:\n{seen}")
        self.assertEqual(held.background, PLAIN, seen)
        self.assertTrue(held.is_running(), seen)
        self.assertEqual((held.board[first], held.board[third]), (DARK, LIT), seen)
        newly_lit = [cell for cell in held.lit() if cell not in (first, second, third)]
        self.assertEqual(len(newly_lit), 1, seen)

        # Let go, it clicks again.
        source.press(page)
        again = page.wait_for_frame(lambda f: f.board[second] == DARK and f.is_running())
        source.release(page)
        self.assertIsNotNone(again, f"after its release the {source.name} did not hit {cell_name(second)}:\n"
                                    f"{page.describe()}")

    def test_a_miss_turns_the_cell_red_and_tints_the_picture_and_space_starts_afresh(self):
        page = self.page
        before = page.load()
        dark = before.dark()[-1]
        page.click(dark, game_page.KEY_X)
        missed = page.wait_for_frame(lambda f: f.board[dark] == WRONG and f.background == TINTED)
        self.assertIsNotNone(missed, f"clicking dark {cell_name(dark)} never showed a miss:\n{page.describe()}")
        expected = before.board[:dark] + WRONG + before.board[dark + 1:]
        self.assertEqual(page.settled_frame().text(), game_page.board_text(expected))

        fresh = page.new_game()
        self.assertEqual(fresh.board.count(WRONG), 0, fresh.text())


if __name__ == "__main__":
    game_page.run_tests()
