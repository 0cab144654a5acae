# The game's sound on the browser's audio thread, as a player hears it in the browsers that strain it: a page whose
# main thread is kept busy plays every clip whole, without a silent or repeated quantum; a browser without
# AudioWorklet gets the page's fallback and still hears every hit; a context that runs at 44.1 kHz is converted to,
# heard, and reports nothing.
import game_page
import web_sound_test
from browser_session import wait_until
from game_page import DARK, cell_name
from web_sound_test import AUDIO_TAP, RATE, SAME_SAMPLE

# The page's main thread as a busy page's is: 12 ms of work in every animation frame, and a 60 ms task twice a
# second. Put in after the tap, before the page's own scripts.
BUSY_MAIN_THREAD = """
(() => {
  const spin = (ms) => { const end = performance.now() + ms; while (performance.now() < end) {} };
  const frame = () => { spin(12); requestAnimationFrame(frame); };
  requestAnimationFrame(frame);
  setInterval(() => spin(60), 500);
})();
"""

# A browser without AudioWorklet (a page opened over plain http from another machine is no secure context and has
# none): the page sees neither the node nor the context's worklet. The tap kept its own ways in.
NO_AUDIO_WORKLET = """
delete window.AudioWorkletNode;
Object.defineProperty(BaseAudioContext.prototype, "audioWorklet", {get: () => undefined, configurable: true});
"""

# A context at 44.1 kHz whatever the page asks for, as a browser that ignores the rate asked for gives it.
CONTEXT_AT_44100 = """
window.AudioContext = new Proxy(window.AudioContext, {
  construct(target, args, newTarget) {
    return Reflect.construct(target, [Object.assign({}, args[0] || {}, {sampleRate: 44100})], newTarget);
  },
});
"""


class BusyMainThreadTest(web_sound_test.SoundTest):
    preload = AUDIO_TAP + BUSY_MAIN_THREAD

    def test_every_hit_is_played_whole(self):
        board = self.load()
        self.hit_and_listen(board.lit()[0], game_page.LEFT_BUTTON, first=True)
        for hit in range(3):
            with self.subTest(f"hit {hit + 1}"):
                self.assertTrue(wait_until(self.played.quiet), "the sound of the hit before never ended")
                board = self.page.new_game()
                mark = self.played.frames()
                cell = board.lit()[0]
                self.page.click(cell, game_page.KEY_Z)
                self.assertIsNotNone(self.page.wait_for_frame(lambda f: f.board[cell] == DARK),
                                     f"Z on lit {cell_name(cell)} was no hit:\n{self.page.describe()}")
                start = wait_until(lambda: (lambda at: at + 1 if at >= 0 else None)(self.browser.evaluate(
                    f"__tessarixAudioTap.firstAudible('played', {mark})")))
                self.assertIsNotNone(start, f"the hit on {cell_name(cell)} was not heard")
                self.assertTrue(wait_until(self.played.quiet, timeout=30), "the hit's sound never ended")
                self.assert_whole_clip(start - 1)

    def assert_whole_clip(self, start):
        """The clip that starts at `start`, sample for sample to its end: a quantum lost or played twice shifts
        everything after it."""
        opening = self.played.opening_after(start - 1, web_sound_test.PLAYED_OPENING)
        self.assertIsNotNone(opening)
        error, index = min((self.opening_error(opening[1], clip), i) for i, clip in enumerate(self.clips))
        self.assertLessEqual(error, SAME_SAMPLE, "the sound is no clip from its start")
        clip = self.clips[index]
        played = self.played.opening_after(start - 1, len(clip) // 2)
        self.assertIsNotNone(played, "the recording ends before the clip does")
        samples = played[1]
        for frame in range(len(clip) // 2):
            left, right = 2 * frame, 2 * frame + 1
            if abs(samples[left] - clip[left]) > SAME_SAMPLE or abs(samples[right] - clip[right]) > SAME_SAMPLE:
                self.fail(f"sound_{index + 1}.ogg played wrong from its frame {frame} of {len(clip) // 2} "
                          f"({frame / RATE * 1000:.1f} ms in){self.place_in_clip(samples[left:], [index])}")


class NoAudioWorkletTest(web_sound_test.SoundTest):
    preload = AUDIO_TAP + NO_AUDIO_WORKLET
    expected_worklets = None


class ContextAt44100Test(web_sound_test.SoundPage):
    """The clips are converted, so the samples are not the clips' own: each hit must be heard."""
    preload = AUDIO_TAP + CONTEXT_AT_44100

    def test_hits_are_heard_at_the_context_rate(self):
        self.load(rate=44100)
        board = self.page.new_game()  # Space: the gesture that starts the sound
        self.assertTrue(wait_until(lambda: self.tap_state()["contexts"][0]["state"] == "running"),
                        f"the sound never started: {self.tap_state()}")
        for hit in range(3):
            with self.subTest(f"hit {hit + 1}"):
                mark = self.played.frames()
                cell = board.lit()[0]
                self.page.click(cell, game_page.LEFT_BUTTON)
                heard = wait_until(lambda: self.browser.evaluate(
                    f"__tessarixAudioTap.firstAudible('played', {mark})") >= 0)
                self.assertTrue(heard, f"the hit on {cell_name(cell)} was not heard: {self.tap_state()}")
                self.assertTrue(self.page.wait_for_frame(lambda f: f.board[cell] == DARK))
                self.assertFalse(self.browser.rendered_text("#report"), "the page reports a failure")
                self.assertTrue(wait_until(self.played.quiet), "the hit's sound never ended")
                board = self.page.new_game()


if __name__ == "__main__":
    game_page.run_tests()
