"""The browser benchmark's part 4 (bench/web/web_bench.py): click to picture and to sound, through the script
node or the audio worklet, and its tables."""
import random
import statistics
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "web"))
sys.path.insert(1, str(Path(__file__).resolve().parent.parent))
from browser_session import wait_for  # noqa: E402
from machine_load import load_average  # noqa: E402
from tables import percentile, table, verdict  # noqa: E402
from web_page import RATE, Page, cell_centre, lit_cells, log  # noqa: E402

MIXER_BLOCK_FRAMES = 240  # a play starts where a block of the mixer's begins (src/audio)


def wait_quiet(page, timeout=5.0):
    """Until the tap has heard 50 ms of exact zeros since the last sound (or no sound at all yet)."""
    deadline = time.monotonic() + timeout
    while True:
        page.take()
        sounds = page.records["sounds"]
        if not sounds or sounds[-1][0] == "quiet":
            return
        if time.monotonic() > deadline:
            raise TimeoutError("the sound did not end")
        time.sleep(0.05)


def find_after(items, condition):
    return next((item for item in items if condition(item)), None)


def time_click(page, cell, x, y, press_index, timeout=4.0):
    """One press on a lit cell, then the frame that shows it dark and the first sounding sample at the tap."""
    frames_before = len(page.records["frames"])
    pulls_before = len(page.records["pulls"])
    sounds_before = len(page.records["sounds"])
    page.click(x, y)
    deadline = time.monotonic() + timeout
    while True:
        time.sleep(0.05)
        page.take()
        presses = page.records["presses"]
        if len(presses) > press_index:
            press = presses[press_index]
            frames = page.records["frames"][frames_before:]
            shown = find_after(frames, lambda f: f[1] > press[1] and f[4] is not None and f[4][cell] != "L")
            sound = find_after(page.records["sounds"][sounds_before:], lambda s: s[0] == "sound")
            pulls = page.records["pulls"]
            pull_index = find_after(range(pulls_before, len(pulls)),
                                    lambda i: pulls[i][3] >= press[1] and pulls[i][5] >= 0)
            pull = pulls[pull_index] if pull_index is not None else None
            later = shown and find_after(frames, lambda f: f[0] > shown[0])
            # A page that mixes on the audio thread has no pull to wait for.
            if shown and (shown[4][cell] != "D" or (sound and (pull or not page.script_node) and later)):
                break
        if time.monotonic() > deadline:
            raise TimeoutError(f"no picture or sound for the press on cell {cell}")
    if shown[4][cell] != "D":
        return None  # not a hit: the board changed under the press
    clock = page.audio_clock()
    before = [f for f in page.records["frames"] if f[0] <= press[0]]
    after = [f for f in page.records["frames"] if f[1] > press[0]]
    taken_in = find_after(after, lambda f: f[1] >= press[1])
    return {"cell": cell, "press": press[0], "seen": press[1], "last_frame_before": before[-1][0] if before else None,
            "frames_to_picture": sum(1 for f in after if f[2] <= shown[2]), "taken_in": taken_in[1],
            "shown_start": shown[1], "shown_end": shown[2], "shown_timestamp": shown[0],
            "pull": pull, "pull_index": pull_index, "sound_frame": sound[1], "sound_seen": sound[2], "clock": clock,
            "next_frame_timestamp": find_after(page.records["frames"], lambda f: f[0] > shown[0])[0],
            "state": shown[4][cell]}


def measure_latency(chrome, server, clicks, seed):
    """Clicks on lit cells at random phases of the frame, each after the last hit's sound has ended; a new
    game (Space) after 6 hits, before the 15 s clock runs out. The first click, the gesture that starts the
    sound, is timed apart."""
    rng = random.Random(seed)
    page = Page(chrome, server, tap=True)
    page.open(server.url_of("game"))
    page.wait_first_frame()
    wait_for(lambda: (page.audio_clock() or {}).get("tapReady"), 10, what="the tap")
    time.sleep(0.5)
    results = []
    first = None
    hits_in_round = 0
    presses = 0
    unanswered = 0
    round_started = None
    load_before = load_average()
    while len(results) < clicks:
        # A new game after 6 hits or 9 s, well before its 15 s clock runs out; its first frame is a few frames away.
        if hits_in_round >= 6 or (round_started and time.monotonic() - round_started > 9):
            page.space()
            hits_in_round = 0
            round_started = None
            time.sleep(0.3)
        aim = page.aim()
        cells = lit_cells(aim)
        if len(cells) != 3:
            raise RuntimeError(f"the board is {aim['board']}: not a game in play")
        cell = rng.choice(cells)
        x, y = cell_centre(aim, cell)
        page.move(x, y)
        wait_quiet(page)
        # A random phase of the frame: the press lands anywhere in it (measured afterwards, not assumed).
        time.sleep(0.05 + rng.random() / 60)
        if page.aim()["board"][cell] != "L":
            continue  # the board changed while waiting: aim again
        try:
            result = time_click(page, cell, x, y, presses)
        except TimeoutError:
            result = None
        presses += 1
        hits_in_round += 1
        round_started = round_started or time.monotonic()
        if first is None:
            first = result or {}  # the first click's sound may never come: reported as such
            continue
        if result is None:
            # No timed hit (no picture or no sound in time, or the press fell on a cell no longer lit): counted,
            # and a new game.
            unanswered += 1
            if unanswered > 5:
                raise RuntimeError("more than 5 presses were not timed hits")
            hits_in_round = 6
            continue
        results.append(result)
        if len(results) % 25 == 0:
            log(f"latency: {len(results)}/{clicks} clicks")
    return {"first": first, "clicks": results, "pulls": page.records["pulls"], "frames": page.records["frames"],
            "unanswered": unanswered, "load_before": load_before, "load_after": load_average()}


def worklet_click_terms(result):
    """One click's figures in ms from the press, where the page mixes on the audio thread: the first sounding
    sample leaves for the speaker when getOutputTimestamp says, and went into the graph when the context's own
    clock (currentTime, the frame being rendered, read beside performance.now()) passed it."""
    press = result["press"]
    clock = result["clock"]
    into_graph = clock["now"] + (result["sound_frame"] - clock["currentFrame"]) / RATE * 1000
    return {**press_and_picture_terms(result), "into_graph": into_graph - press,
            "sound_out": speaker_time(result) - press}


def press_and_picture_terms(result):
    """A click's figures up to its picture, in ms from the press."""
    press = result["press"]
    return {"seen": result["seen"] - press, "taken_in": result["taken_in"] - press,
            "picture": result["shown_end"] - press, "picture_next_frame": result["next_frame_timestamp"] - press,
            "frames_to_picture": result["frames_to_picture"]}


def speaker_time(result):
    """The frame the tap heard, on the performance clock: when it leaves the output (getOutputTimestamp maps a
    context time to the moment the output device plays it)."""
    clock = result["clock"]
    return clock["performanceTime"] + (result["sound_frame"] / RATE - clock["contextTime"]) * 1000


def context_latencies(clicks):
    """The context's base and output latency over the clicks, in ms (medians of what it reported)."""
    clocks = [r["clock"] for r in clicks]
    return (statistics.median(c["baseLatency"] for c in clocks) * 1000,
            statistics.median(c["outputLatency"] for c in clocks) * 1000)


def click_table(rows):
    return table(["from the press (event.timeStamp) to", "median ms", "p90 ms", "max ms", "the first click (ms)"],
                 rows)


def term_table(frame, base, output, extra):
    """The terms the goals are made of: the frame, `extra` ([label, ms] rows), the context's latencies, the block."""
    return table(["term", "ms"], [["animation frame (median interval of the run)", f"{frame:.2f}"]] + [
        [label, f"{value:.2f}"] for label, value in extra] + [
        ["the context's baseLatency (reported)", f"{base:.2f}"],
        ["the context's outputLatency (reported)", f"{output:.2f}"],
        ["the mixer's block (a play starts at the next one)", f"{MIXER_BLOCK_FRAMES / RATE * 1000:.2f}"]])


def click_rows(terms, first, sound_rows):
    """The click table's rows: the press and the picture, then `sound_rows` ([label, key] each)."""
    def dist(key):
        values = [t[key] for t in terms]
        return [f"{statistics.median(values):.1f}", f"{percentile(values, 0.9):.1f}", f"{max(values):.1f}",
                f"{first[key]:.1f}" if first else "no sound"]

    rows = [["the press reaching the page (its listener)", "seen"],
            ["the frame that takes it in (its callback starts)", "taken_in"],
            ["picture: the frame that draws the hit (its callback ends)", "picture"],
            ["picture: the next frame's time (on a display at the earliest)", "picture_next_frame"]] + sound_rows
    return [[label] + dist(key) for label, key in rows]


def worklet_latency_tables(latency):
    """Click to picture and to sound for a page whose mixer runs on the audio thread, against its goals: the
    sound into the graph at the median within half a frame (the press waits for the frame whose update plays
    it), a 5 ms mixer block, a 128-frame quantum and 1 ms; at the speaker, that plus the context's latencies."""
    terms = [worklet_click_terms(r) for r in latency["clicks"]]
    first = worklet_click_terms(latency["first"]) if latency["first"] else None
    frame = frame_interval(latency["frames"])
    base, output = context_latencies(latency["clicks"])
    rows = click_rows(terms, first, [
        ["sound: its first sample into the graph (the context's currentTime reaching it)", "into_graph"],
        ["sound: the first sounding sample leaves for the speaker (tap, getOutputTimestamp)", "sound_out"]])
    graph_bound = frame / 2 + MIXER_BLOCK_FRAMES / RATE * 1000 + 128 / RATE * 1000 + 1
    speaker_bound = graph_bound + base + output
    graph = [t["into_graph"] for t in terms]
    speaker = [t["sound_out"] for t in terms]
    picture = [t["picture"] for t in terms]
    first_table = click_table(rows)
    terms_table = term_table(frame, base, output, [["a render quantum (128 frames)", 128 / RATE * 1000]])
    goal_table = table(["goal", "bound", "measured", "verdict"], [
        ["sound into the graph, median ≤ half a frame + a mixer block + a quantum + 1 ms", f"{graph_bound:.1f} ms",
         f"{statistics.median(graph):.1f} ms (max {max(graph):.1f})", verdict(statistics.median(graph) <= graph_bound)],
        ["sound at the speaker, median ≤ that + the base and output latency", f"{speaker_bound:.1f} ms",
         f"{statistics.median(speaker):.1f} ms (max {max(speaker):.1f})",
         verdict(statistics.median(speaker) <= speaker_bound)],
        ["click to picture, median ≤ 1.5 frames", f"{1.5 * frame:.1f} ms", f"{statistics.median(picture):.1f} ms",
         verdict(statistics.median(picture) <= 1.5 * frame)],
    ])
    notes = (f"{len(terms)} hits on lit cells (and the first click apart); {latency['unanswered']} other presses "
             f"were not timed hits; load average before {latency['load_before']}, after {latency['load_after']}.")
    return first_table, terms_table, goal_table, notes


def click_terms(result, buffer_frames, asked):
    """One click's figures in ms from the press (event.timeStamp); `asked`: the frame each pull was asked for at."""
    press = result["press"]
    pull = result["pull"]
    # The pull fills the buffer that plays a buffer after it was asked for (see late_pulls); the game's first
    # sounding sample is `first` frames into it.
    asked = asked[result["pull_index"]]
    expected = asked + buffer_frames + pull[5]
    out = speaker_time(result)
    return {
        **press_and_picture_terms(result),
        "pull": pull[3] - press,
        "first_in_buffer_ms": pull[5] / RATE * 1000,
        "sound_out": out - press,
        "on_time": result["sound_frame"] == expected,
        "late_pull": pull[1] > asked + buffer_frames,
        "late_ms": (result["sound_frame"] - expected) / RATE * 1000,
        "phase": ((press - result["last_frame_before"]) / (1000 / 60)) if result["last_frame_before"] else None,
    }


def frame_interval(frames):
    timestamps = [f[0] for f in frames]
    return statistics.median(b - a for a, b in zip(timestamps, timestamps[1:]) if b > a)


def latency_tables(latency, buffer_frames):
    asked = late_pulls(latency["pulls"], buffer_frames)["asked"]
    terms = [click_terms(r, buffer_frames, asked) for r in latency["clicks"]]
    first = click_terms(latency["first"], buffer_frames, asked) if latency["first"] else None
    frame = frame_interval(latency["frames"])
    base, output = context_latencies(latency["clicks"])
    buffer_ms = buffer_frames / RATE * 1000
    n = len(terms)
    rows = click_rows(terms, first, [
        ["sound: the node's pull that mixes the hit (onaudioprocess starts)", "pull"],
        ["sound: the first sounding sample leaves for the speaker (tap, getOutputTimestamp)", "sound_out"]])
    counts = {}
    for t in terms:
        counts[t["frames_to_picture"]] = counts.get(t["frames_to_picture"], 0) + 1
    on_time = sum(1 for t in terms if t["on_time"])
    phases = [t["phase"] for t in terms if t["phase"] is not None]
    quarters = [sum(1 for p in phases if q / 4 <= min(p, 0.999) < (q + 1) / 4) for q in range(4)]

    sound = [t["sound_out"] for t in terms]
    picture = [t["picture"] for t in terms]
    sound_bound = frame + buffer_ms + base + output
    sound_worst = frame + 2 * buffer_ms + MIXER_BLOCK_FRAMES / RATE * 1000 + base + output
    picture_median_bound = 1.5 * frame
    picture_max_bound = 2 * frame
    first_table = click_table(rows)
    terms_table = term_table(frame, base, output,
                             [[f"the node's buffer ({buffer_frames} frames at {RATE} Hz)", buffer_ms]])
    goal_table = table(["goal", "bound", "measured", "verdict"], [
        ["click to sound, median ≤ one frame + the buffer + base and output latency", f"{sound_bound:.1f} ms",
         f"{statistics.median(sound):.1f} ms", verdict(statistics.median(sound) <= sound_bound)],
        ["click to sound, max ≤ one frame + two buffers + a mixer block + the latencies (the baseline's worst)",
         f"{sound_worst:.1f} ms", f"{max(sound):.1f} ms (p90 {percentile(sound, 0.9):.1f})",
         verdict(max(sound) <= sound_worst)],
        ["click to picture, median ≤ 1.5 frames", f"{picture_median_bound:.1f} ms",
         f"{statistics.median(picture):.1f} ms", verdict(statistics.median(picture) <= picture_median_bound)],
        ["click to picture, max ≤ 2 frames", f"{picture_max_bound:.1f} ms",
         f"{max(picture):.1f} ms (p90 {percentile(picture, 0.9):.1f})", verdict(max(picture) <= picture_max_bound)],
    ])
    notes = (f"{n} hits on lit cells (and the first click apart; {latency['unanswered']} other presses were not "
             f"timed hits and are left out); load average before {latency['load_before']}, "
             f"after {latency['load_after']}. Frames from the press to the one that draws the hit, that one counted: "
             + ", ".join(f"{k}: {v} clicks" for k, v in sorted(counts.items()))
             + f". The press's phase in its frame, by quarters: {quarters}. The tap heard the first sample where "
             f"the node's double buffer puts it (its pull's boundary + one buffer + its place in the buffer) for "
             f"{on_time} of {n} clicks; the others came from a late pull.")
    return first_table, terms_table, goal_table, notes, {"sound_median": statistics.median(sound),
                                                        "sound_bound": sound_bound,
                                                        "picture_median": statistics.median(picture)}


# ---------------------------------------------------------------------------------------------------------------
# The script node's pulls, by their timing


def late_pulls(pulls, buffer_frames):
    """The node's pulls that came too late, by their timing alone.

    Chromium's node asks the page for a buffer each time its render thread has played one, every buffer's worth
    of context frames, and the buffer the page fills plays one buffer after that request; the requests queue on
    the page's main thread and are answered in order. So the n-th pull (from 0) was asked for at (n + 1) buffers
    + s frames, s being how far the requests have slipped behind the context's clock (a quantum the render
    thread did not run the graph for, a request never made because the page was still inside the previous
    answer); s never falls. No pull is answered before it is asked for, so s is at most, for this pull and every
    later one, the frame it was answered at less (its count + 1) buffers: s is taken as that bound, the reading
    that calls the fewest pulls late. A pull is late when its handler ends after the render thread has begun the
    buffer it fills, one buffer past its request: the render thread then plays what that buffer held before.
    The context's time moves in steps of a few quanta as the page sees it, so this is a lower bound; the tap
    (dropouts_at_tap) tells for sure what was heard. Chromium sets playbackTime from the context's time when
    the event is dispatched, not from the request, so a late event's playbackTime is as late as the event and
    (nearly) never behind currentTime: it cannot tell a late pull."""
    count = len(pulls)
    slip = [0] * count
    lowest = None
    for n in range(count - 1, -1, -1):
        residual = pulls[n][0] - (n + 1) * buffer_frames
        lowest = residual if lowest is None else min(lowest, residual)
        slip[n] = lowest
    asked = [(n + 1) * buffer_frames + max(slip[n], 0) for n in range(count)]
    late = literal = 0
    broken = sum(1 for s in slip if s < 0)
    late_flags = []
    delays = []
    durations = []
    for n, pull in enumerate(pulls):
        frame_in, frame_out, playback, entered, left, _first, length = pull[:7]
        if length != buffer_frames:
            raise RuntimeError(f"a pull of {length} frames from a node of {buffer_frames}")
        if playback < frame_in:
            literal += 1
        delays.append((frame_in - asked[n]) / RATE * 1000)
        durations.append(left - entered)
        late_flags.append(frame_out > asked[n] + buffer_frames)
    late = sum(late_flags)
    return {"events": count, "late": late, "late_runs": runs_of(late_flags), "broken": broken, "literal": literal,
            "slip_frames": max(slip[-1], 0) if slip else 0,
            "delay_median": statistics.median(delays) if delays else 0, "delay_p99": percentile(delays, 0.99),
            "handler_median": statistics.median(durations) if durations else 0,
            "handler_max": max(durations) if durations else 0, "asked": asked}


def runs_of(flags):
    """How many runs of true values in a row."""
    return sum(1 for n, flag in enumerate(flags) if flag and (n == 0 or not flags[n - 1]))


def latency_sections(title, latency, buffer_frames):
    """The click tables, for a page with a script node of `buffer_frames` or, with 0, an audio worklet."""
    if buffer_frames == 0:
        first_table, terms_table, goal_table, notes = worklet_latency_tables(latency)
        return [f"### {title} (the audio worklet)", first_table, notes, terms_table, goal_table]
    first_table, terms_table, goal_table, notes, _ = latency_tables(latency, buffer_frames)
    return [f"### {title} ({buffer_frames}-frame node)", first_table, notes, terms_table, goal_table]


def game_buffer_frames(chrome, server):
    """The size of the script node the game's page makes, read from the page itself; 0 when its sound comes from
    an audio worklet (no script node, once its audio is up)."""
    page = Page(chrome, server)
    page.open(server.url_of("game"))
    page.wait_first_frame()
    try:
        return wait_for(lambda: page.state()["nodes"], 3, what="the game's sound node")[0]
    except TimeoutError:
        return 0
