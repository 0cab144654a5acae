# The game's sound on the browser's audio thread, as a player hears it in the browsers that strain it: a page whose
# main thread is kept busy plays every clip whole, without a silent or repeated quantum; a clip played again while
# it sounds is cut off where its replay starts, and six clips at once are all heard, under full scale; a browser
# without AudioWorklet gets the page's fallback and still hears every hit; a context that runs at 44.1 kHz is
# converted to, heard, and reports nothing.
import itertools
import json

import game_page
import web_sound_test
from browser_session import wait_until
from game_page import DARK, cell_name
from page_conditions import BUSY_MAIN_THREAD, NO_AUDIO_WORKLET
from web_sound_test import AUDIO_TAP, CLIP_COUNT, RATE, SAME_SAMPLE

# The mixer's block (5 ms): a play starts where one begins.
MIXER_BLOCK = 240
# Six clips decoded by libvorbis at 16 bits, summed: within this of the game's own decoding of them.
MIX_TOLERANCE = 6 * SAME_SAMPLE
# The gain of the mix is read off frames at least this loud, where the decoders' differences make it uncertain by
# less than GAIN_NOISE.
GAIN_READABLE = 0.2
GAIN_NOISE = 0.002
# The slowest a limiter's gain may climb back and still be no step a player hears: a time constant of 50 ms.
RELEASE_FRAMES = 2400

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


class MixOnTheAudioThreadTest(web_sound_test.SoundPage):
    """What the audio thread's mixer makes of plays that overlap. The game picks each hit's clip at random, so the
    test sends the plays the game sends, through the same port, for the clips it needs: a clip again while it
    sounds, and all six at once."""

    def start_sound(self):
        """The page's audio running after its first gesture, a hit, and quiet again."""
        board = self.load()
        self.hit_and_listen(board.lit()[0], game_page.LEFT_BUTTON, first=True)
        self.assertTrue(wait_until(self.played.quiet), "the first hit's sound never ended")

    def play(self, *clips):
        """Plays the clips, each once at full volume, as the game's play_clip posts them."""
        messages = [{"play": clip, "looping": False, "volume": 1.0} for clip in clips]
        self.assertTrue(self.browser.evaluate(f"__tessarixAudioTap.post('tessarix-mixer', {json.dumps(messages)})"),
                        "the page has no audio worklet node to post to")

    def recording_from(self, mark):
        """Everything played from the first audible frame after `mark`, once the sound is over."""
        start = wait_until(lambda: (lambda at: at + 1 if at >= 0 else None)(self.browser.evaluate(
            f"__tessarixAudioTap.firstAudible('played', {mark})")))
        self.assertIsNotNone(start, f"nothing was heard: {self.tap_state()}")
        self.assertTrue(wait_until(self.played.quiet, timeout=30), "the sound never ended")
        start, samples = self.played.opening_after(mark, self.played.frames() - (start - 1))
        return samples

    def test_a_replay_cuts_off_the_clip_where_it_starts(self):
        self.start_sound()
        index = 2  # sound_3.ogg, 1.03 s: long enough to be replayed well inside its sound
        clip = self.clips[index]
        length = len(clip) // 2
        mark = self.played.frames()
        self.play(index)
        self.assertTrue(wait_until(lambda: self.played.frames() > mark + RATE // 2), "the audio stopped")
        self.play(index)
        played = self.recording_from(mark)
        heard = len(played) // 2

        def matches(frame, clip_frame):
            return all(abs(played[2 * frame + c] - clip[2 * clip_frame + c]) <= SAME_SAMPLE for c in (0, 1))

        def under_it(frame, replay):
            """The replay with the first playback going on under it, at `frame`."""
            earlier = 2 * frame
            return earlier < len(clip) and all(
                abs(played[2 * frame + c] - clip[2 * (frame - replay) + c] - clip[earlier + c]) <= 2 * SAME_SAMPLE
                for c in (0, 1))

        # The first playback, sample for sample, up to where the sound stops being it.
        parted = next((f for f in range(min(heard, length)) if not matches(f, f)), None)
        self.assertIsNotNone(parted, "the first playback played to its end: the replay was never heard")
        # The replay starts at most a few frames before that (its opening is quiet, and may meet the first
        # playback's samples for a frame or two).
        replay = next((f for f in range(max(0, parted - MIXER_BLOCK), parted + 1)
                       if f + 64 <= heard and all(matches(f + i, i) or under_it(f + i, f) for i in range(64))), None)
        self.assertIsNotNone(replay, f"the sound parted from the first playback at its frame {parted}, and no "
                                     f"replay from its start follows{self.place_in_clip(played[2 * parted:], [index])}")
        # From the replay's first sample on only the replay sounds: the earlier playback is cut off where the replay
        # starts, with no fade and no overlap, and it does not come back once the replay has ended.
        self.assertGreaterEqual(heard, replay + length, "the replay was not played to its end")
        for frame in range(length):
            if not matches(replay + frame, frame):
                self.fail(f"{frame} frames ({frame / RATE * 1000:.1f} ms) into the replay the sound is not the clip "
                          "alone" + ("; the first playback still sounds under it"
                                     if under_it(replay + frame, replay) else ""))
        tail = max(map(abs, played[2 * (replay + length):]), default=0.0)
        self.assertLess(tail, 1e-4, "something sounded after the replay's end: the first playback came back")

    def test_six_clips_sound_at_once_under_full_scale(self):
        self.start_sound()
        mark = self.played.frames()
        self.play(*range(CLIP_COUNT))
        played = self.recording_from(mark)
        starts = self.voice_starts(played)
        self.assertEqual(sorted(starts), list(range(CLIP_COUNT)),
                         f"not every clip was heard: clips starting at {starts}")
        together = max(starts.values())
        self.assertLess(together, min(len(self.clips[i]) // 2 + starts[i] for i in starts),
                        "the six clips were not all sounding at one moment")
        mix = self.voices_summed(starts, len(played) // 2)
        # Six clips together pass full scale; what is heard is their sum brought under it, never clipped.
        self.assertGreater(max(map(abs, mix)), 1.0, "the six clips never passed full scale together: no test")
        self.assertLess(max(map(abs, played)), 0.99, "the mix reached full scale")
        # What is heard is the sum at one gain for both channels, at most 1, that falls at once and comes back
        # smoothly: no voice missing, no gain that rises in a step.
        gain_before = None
        for frame in range(len(played) // 2):
            s, r = mix[2 * frame:2 * frame + 2], played[2 * frame:2 * frame + 2]
            energy = s[0] * s[0] + s[1] * s[1]
            if max(map(abs, s)) < GAIN_READABLE:
                gain_before = None
                continue
            gain = (r[0] * s[0] + r[1] * s[1]) / energy
            where = f"at {frame / RATE * 1000:.1f} ms into the mix"
            self.assertLessEqual(max(abs(r[c] - gain * s[c]) for c in (0, 1)), MIX_TOLERANCE,
                                 f"{where} the sound is not the six clips' sum")
            self.assertLessEqual(gain, 1 + GAIN_NOISE, f"{where} the sum is made louder ({gain:.4f})")
            if gain_before is not None:
                self.assertLessEqual(gain - gain_before, (1 - gain_before) / RELEASE_FRAMES + GAIN_NOISE,
                                     f"{where} the gain rises in a step, from {gain_before:.4f} to {gain:.4f}")
            gain_before = gain

    def voices_summed(self, starts, frames, only=None):
        mix = [0.0] * (2 * frames)
        for index, start in starts.items():
            if only is not None and index not in only:
                continue
            clip = self.clips[index]
            end = min(len(clip), 2 * (frames - start))
            for i in range(max(0, -2 * start), end):
                mix[2 * start + i] += clip[i]
        return mix

    def voice_starts(self, played):
        """Where each clip starts in the recording, by the frame: plays start where a mixer block begins, the first
        at frame 0, so block by block the clips that start there are the set that best explains the block, at a
        gain of its own for every few frames (the mix may be limited)."""
        frames = len(played) // 2
        starts = {}
        for block in range(8):
            begin = block * MIXER_BLOCK
            if begin + MIXER_BLOCK > frames or len(starts) == CLIP_COUNT:
                break
            waiting = [i for i in range(CLIP_COUNT) if i not in starts]
            best = None
            for subset in itertools.chain.from_iterable(
                    itertools.combinations(waiting, n) for n in range(len(waiting) + 1)):
                trial = {**starts, **{i: begin for i in subset}}
                error = self.block_error(played, trial, begin)
                if best is None or error < best[0]:
                    best = (error, subset)
            starts.update({i: begin for i in best[1]})
        return starts

    def block_error(self, played, starts, begin, window=16):
        error = 0.0
        for at in range(begin, begin + MIXER_BLOCK, window):
            s, r = [], []
            for frame in range(at, at + window):
                for c in (0, 1):
                    s.append(sum(self.clips[i][2 * (frame - start) + c] for i, start in starts.items()
                                 if 0 <= frame - start < len(self.clips[i]) // 2))
                    r.append(played[2 * frame + c])
            energy = sum(x * x for x in s)
            gain = sum(x * y for x, y in zip(s, r)) / energy if energy else 0.0
            error += sum((y - gain * x) ** 2 for x, y in zip(s, r))
        return error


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
