# The game's sound in the browser as a player hears it: silent and suspended until the first gesture, then
# every hit heard from its first sample, the first hit (the gesture that lets the sound start) included.
import base64
import os
import shutil
import subprocess
import sys
import tempfile
from array import array

import browser_session
import game_page
from browser_session import wait_until
from game_page import DARK, cell_name

RATE = 48000
ASSETS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "assets")
CLIP_COUNT = 6

# A small window: SwiftShader draws every frame on this machine's two cores, and the bigger the picture the
# later the page's thread comes back to fill its audio buffers, which the browser then plays short. A
# player's graphics card leaves the thread free.
WINDOW_SIZE = (400, 460)

# A hit is heard from its start when what follows the silence is a clip's opening, sample for sample, from
# its frame 0. The clips' decoders (stb_vorbis in the game, libvorbis here at 16 bits) agree within half a
# 16-bit step; a clip one frame early or late differs by 0.1 or more, the clips from one another by about 1.
SAME_SAMPLE = 1e-3
# Frames compared: of what the page hands to the browser, the whole opening; of what is played, its first
# 20 ms, the start heard.
HANDED_OPENING = 4096
PLAYED_OPENING = 1024
QUIET_FRAMES = RATE // 4  # of silence after a sound: the clip is over
# Hits tried until one is played whole from its start, when the browser plays the earlier ones short.
DELIVERY_TRIES = 3
# How long the page keeps what the game plays after the first gesture for an audio output that is still starting
# (web_audio_resume_grace_seconds in src/shell/web/web_audio_device.hpp); an output that starts later hears the
# hit caught up unheard rather than late. Within a frame or two of it either may happen.
RESUME_GRACE = 0.5
RESUME_GRACE_SLACK = 0.05


def decode_clips():
    """The six clips as interleaved stereo floats, decoded by libvorbis (oggdec) from the game's own files."""
    oggdec = os.environ.get("TESSARIX_OGGDEC", "oggdec")
    if not shutil.which(oggdec):
        raise RuntimeError(f"no oggdec ({oggdec!r}) to decode the clips with: install vorbis-tools")
    clips = []
    with tempfile.TemporaryDirectory() as scratch:
        for index in range(1, CLIP_COUNT + 1):
            raw = os.path.join(scratch, f"sound_{index}.raw")
            subprocess.run([oggdec, "--quiet", "--raw", "--bits", "16",
                            "--sign", "1", "--endianness", "0", "--output", raw,
                            os.path.join(ASSETS, f"sound_{index}.ogg")], check=True, timeout=60)
            samples = array("h")
            with open(raw, "rb") as file:
                samples.frombytes(file.read())
            clips.append([value / 32768 for value in samples])
    return clips


class Stream:
    """One of the tap's recordings, "played" or "handed", asked for a little at a time: the page's own thread
    answers these reads, and a large one while a sound starts would hold up its audio."""

    def __init__(self, browser, name):
        self.browser = browser
        self.name = name

    def frames(self):
        return self.browser.evaluate(f"__tessarixAudioTap.{self.name}.frames")

    def quiet(self):
        """True once QUIET_FRAMES frames of silence close the recording: nothing plays."""
        frames, last = self.browser.evaluate(
            f"[__tessarixAudioTap.{self.name}.frames, __tessarixAudioTap.{self.name}.lastAudible]")
        return frames - last > QUIET_FRAMES

    def opening_after(self, mark, count):
        """The first `count` frames from the first audible one after `mark`, with that frame's place; None until
        they are all recorded."""
        start = self.browser.evaluate(f"__tessarixAudioTap.firstAudible('{self.name}', {mark})")
        if start < 0 or self.frames() < start + count:
            return None
        samples = array("f")
        samples.frombytes(base64.b64decode(
            self.browser.evaluate(f"__tessarixAudioTap.read('{self.name}', {start}, {count})")))
        return start, samples


# Put in front of the page's own scripts: it records what the page hands to the browser's audio output and what
# the output plays, leaving the game unchanged.
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "audio_tap.js")) as tap_file:
    AUDIO_TAP = tap_file.read()


class SoundPage(game_page.PageTest):
    """The page with the tap in front of it, and the ways to hit and listen; SoundTest and the audio thread's
    tests build on it."""
    # Every engine is started with the autoplay policy a player's browser applies: no sound before the first
    # gesture.
    options = browser_session.BrowserOptions(window_size=WINDOW_SIZE)
    preload = AUDIO_TAP
    # The processor the page's sound runs in: the game's mixer on the audio thread, where the browser has
    # AudioWorklet (every engine here); None: a script node on the page's thread.
    expected_worklets = ["tessarix-mixer"]

    @classmethod
    def setUpClass(cls):
        cls.clips = decode_clips()
        super().setUpClass()
        cls.played = Stream(cls.browser, "played")
        cls.handed = Stream(cls.browser, "handed")

    def tap_state(self):
        return self.browser.evaluate(
            "(() => { const t = __tessarixAudioTap; return {contexts: t.contexts.map(c => ({rate: c.sampleRate,"
            " state: c.state})), connections: t.connections, ready: t.ready, failure: t.failure,"
            " worklets: t.worklets, played: t.played.frames, handed: t.handed.frames}; })()")

    def load(self, rate=RATE):
        """The page afresh, checked silent and held back by the browser until the first gesture."""
        before = self.page.load()
        state = wait_until(lambda: (lambda s: s if s["ready"] or s["failure"] else None)(self.tap_state()))
        self.assertIsNotNone(state, "the page never connected anything to the audio output")
        self.assertIsNone(state["failure"], "the recording tap could not be put in")
        self.assertEqual(len(state["contexts"]), 1, state)
        self.assertEqual(state["worklets"], self.expected_worklets or [], "where the page's sound is mixed")
        self.assertEqual(state["contexts"][0]["rate"], rate, "the audio runs at another rate than expected")
        # Before any gesture the browser keeps the sound off; this also shows the policy is in force here.
        self.assertEqual(state["contexts"][0]["state"], "suspended", state)
        self.assertEqual((state["played"], state["handed"]), (0, 0), "sound played before the first gesture")
        return before


    def start_delay(self):
        """Seconds from the first gesture to the page's audio running, once it runs."""
        started, gestures = self.browser.evaluate("[__tessarixAudioTap.runningAt, __tessarixAudioTap.gestures]")
        return None if started is None or not gestures else (started - gestures[0]) / 1000

    def hit_and_listen(self, cell, source, first=False):
        """Hits the lit cell and checks the sound that follows, failing the test on what the page does wrong.
        Returns None when the clip was played from its first sample, else how the browser played it short. The
        first hit of a page, which starts its audio, is heard when the browser starts the audio within the page's
        grace; an audio output that starts later (Firefox here takes about a second) must not play it late."""
        page = self.page
        played_mark, handed_mark = self.played.frames(), self.handed.frames()
        page.point_at(cell)
        source.press(page)

        def started_too_late():
            delay = self.start_delay()
            return first and delay is not None and delay > RESUME_GRACE + RESUME_GRACE_SLACK and delay

        # What the page hands over is recorded where a script node on its thread hands it; an audio worklet's
        # sound is the played one itself.
        handing = self.browser.evaluate("__tessarixAudioTap.scriptNodes") > 0
        handed_stream = self.handed if handing else self.played
        if not handing:
            handed_mark = played_mark

        # The board is looked at once the sound's opening is in: screenshots are heavy work.
        openings = wait_until(lambda: started_too_late() or (
            lambda handed, played: (handed, played) if handed and played else None)(
            handed_stream.opening_after(handed_mark, HANDED_OPENING),
            self.played.opening_after(played_mark, PLAYED_OPENING)))
        source.release(page)
        hit = page.wait_for_frame(lambda f: f.board[cell] == DARK)
        self.assertIsNotNone(hit, f"the {source.name} on lit {cell_name(cell)} was no hit:\n{page.describe()}")
        if isinstance(openings, float):
            # Caught up unheard: once the audio runs, what it plays is silence until the next hit.
            running_mark = self.played.frames()
            self.assertTrue(wait_until(lambda: self.played.frames() > running_mark + RATE),
                            f"the audio stopped: {self.tap_state()}")
            late = self.played.opening_after(played_mark, PLAYED_OPENING)
            self.assertIsNone(late, f"the audio started {openings:.2f} s after the gesture, past the page's "
                                    f"{RESUME_GRACE} s grace, and the first hit was played late")
            print(f"the audio started {openings:.2f} s after the first gesture, past the page's {RESUME_GRACE} s "
                  "grace: its hit was let go unheard, never played late", file=sys.stderr)
            return None
        self.assertIsNotNone(openings, f"no sound after the {source.name}'s hit: {self.tap_state()}, the audio "
                                       f"running {self.start_delay()} s after the first gesture")
        (handed_start, handed), (played_start, played) = openings

        # What the page hands over is the clip from its first sample: none of it was thrown away unheard.
        error, index = min((self.opening_error(handed, clip), index) for index, clip in enumerate(self.clips))
        self.assertLessEqual(error, SAME_SAMPLE,
                             f"what the page handed over after the {source.name}'s hit "
                             f"({handed_start - handed_mark} frames after it) is not a clip from its start: the "
                             f"closest, sound_{index + 1}.ogg, is off by up to {error:.4f}"
                             f"{self.place_in_clip(handed, [index])}")
        clip = self.clips[index]

        # What is played is that, sample for sample: no other rate, no gain, nothing in between.
        if self.opening_error(played, clip) <= SAME_SAMPLE:
            return None
        place = self.place_in_clip(played, [index])
        self.assertTrue(place, f"what was played after the {source.name}'s hit "
                               f"({played_start - played_mark} frames after it) is not sound_{index + 1}.ogg as the "
                               f"page handed it over: it was changed on its way out")
        # An exact stretch of the clip, but not from its start or not whole: the browser lost a buffer the
        # page's thread filled too late, which this busy machine makes happen now and then.
        return place[len("; it is "):]

    def place_in_clip(self, samples, candidates):
        """Where the sound starts in a clip, when it is an exact stretch of one: for messages."""
        window = 64
        for index in candidates:
            clip = self.clips[index]
            for frame in range(len(clip) // 2 - window):
                if all(abs(samples[i] - clip[2 * frame + i]) <= SAME_SAMPLE for i in range(2 * window)):
                    lasts = next((i // 2 for i in range(len(samples)) if 2 * frame + i >= len(clip) or
                                  abs(samples[i] - clip[2 * frame + i]) > SAME_SAMPLE), len(samples) // 2)
                    return f"; it is sound_{index + 1}.ogg from its frame {frame}, for {lasts} frames"
        return ""

    @staticmethod
    def opening_error(samples, clip):
        worst = 0.0
        for i in range(len(samples)):
            worst = max(worst, abs(samples[i] - clip[i]))
            if worst > 0.5:
                break  # plainly another clip, or another place in one
        return worst



class SoundTest(SoundPage):
    def test_the_first_hit_is_heard_from_its_first_sample(self):
        # The hit is the gesture that lets the sound start: heard from its start only if the page starts the
        # sound inside the gesture's own handler and keeps what the game plays until it runs.
        losses = []
        for _ in range(DELIVERY_TRIES):
            before = self.load()
            loss = self.hit_and_listen(before.lit()[0], game_page.LEFT_BUTTON, first=True)
            if loss is None:
                return
            losses.append(loss)
            print(f"the first hit was played short ({loss}); again", file=sys.stderr)
        self.fail("the page handed the first hit's clip over from its start, but on every try the browser "
                  "played it short: " + "; ".join(losses))

    def test_later_hits_are_heard_from_their_first_sample(self):
        board = self.load()
        self.hit_and_listen(board.lit()[0], game_page.LEFT_BUTTON, first=True)
        for source in (game_page.KEY_Z, game_page.RIGHT_BUTTON):
            with self.subTest(f"a hit by the {source.name}"):
                losses = []
                for _ in range(DELIVERY_TRIES):
                    self.assertTrue(wait_until(self.played.quiet), "the sound of the hit before never ended")
                    board = self.page.new_game()  # the clock would run out over many tries
                    loss = self.hit_and_listen(board.lit()[0], source)
                    if loss is None:
                        break
                    losses.append(loss)
                    print(f"the hit by the {source.name} was played short ({loss}); again", file=sys.stderr)
                else:
                    self.fail("the page handed each clip over from its start, but on every try the browser "
                              "played it short: " + "; ".join(losses))


if __name__ == "__main__":
    game_page.run_tests()
