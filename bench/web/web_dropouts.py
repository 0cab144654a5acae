"""The browser benchmark's part 5 (bench/web/web_bench.py): dropouts in play with the page's main thread busy, on
the audio worklet and on the fallback's script node."""
import random
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "web"))
sys.path.insert(1, str(Path(__file__).resolve().parent.parent))
from browser_session import wait_for  # noqa: E402
from machine_load import load_average  # noqa: E402
from page_conditions import BUSY_MAIN_THREAD, NO_AUDIO_WORKLET  # noqa: E402
from tables import table, verdict  # noqa: E402
from web_clicks import runs_of  # noqa: E402
from web_page import RATE, Page, cell_centre, lit_cells, log  # noqa: E402


# A clip's last frames are all under 0.0012 (sound_5.ogg's are the loudest): a quantum that ends louder than this
# and is followed by silence was cut off mid-way.
LOUD_TAIL = 0.01
# A quantum sounding exactly as one of the last REPEAT_QUANTA did (a sum of 256 magnitudes alike to the bit) is
# sound played again: a script node's buffer that was not filled in time replays its stale contents.
REPEAT_QUANTA = 64


def dropouts_at_tap(tap_sums):
    """What reached the destination, quantum by quantum (the tap's sums and tails), read for breaks a player hears:
    a sound that stops dead (silence right after a loud quantum) and sound played again. A run of such quanta is one
    dropout."""
    quanta = sorted((start + 128 * k, total, tail) for start, sums, tails in tap_sums
                    for k, (total, tail) in enumerate(zip(sums, tails)))
    recent = []
    flags = []
    silent = repeated = sounding = 0
    for n, (frame, total, tail) in enumerate(quanta):
        before = quanta[n - 1] if n and quanta[n - 1][0] == frame - 128 else None
        broken = False
        if total == 0:
            # Silence that goes on from a break is the same break.
            if before is not None and (before[2] > LOUD_TAIL or (flags and flags[-1] and before[1] == 0)):
                broken = True
                silent += 1
        else:
            sounding += 1
            if total in recent:
                broken = True
                repeated += 1
        flags.append(broken)
        recent.append(total)
        if len(recent) > REPEAT_QUANTA:
            recent.pop(0)
    gaps = sum(1 for a, b in zip(quanta, quanta[1:]) if b[0] != a[0] + 128)
    return {"quanta": len(quanta), "sounding": sounding, "silent": silent, "repeated": repeated,
            "dropouts": runs_of(flags), "gaps": gaps}


def play_for(page, seconds, rng):
    """Hits on lit cells about three times a second (several clips sound at once), a new game on a wrong cell and
    before the 15 s clock runs out."""
    started = time.monotonic()
    hits = 0
    while time.monotonic() < started + seconds:
        aim = page.aim()
        cells = lit_cells(aim) if aim["board"] is not None else []
        if len(cells) != 3 or "W" in aim["board"] or hits >= 30:
            page.space()
            hits = 0
            time.sleep(0.3)
            continue
        x, y = cell_centre(aim, rng.choice(cells))
        hits += 1
        page.move(x, y)
        page.click(x, y)
        time.sleep(0.25 + rng.random() * 0.1)
        page.take()
    page.take()


# The two ways the page sounds: on the audio thread, and the fallback's script node on the main thread.
DROPOUT_PAGES = (("audio worklet", BUSY_MAIN_THREAD),
                 ("script node (no AudioWorklet)", BUSY_MAIN_THREAD + NO_AUDIO_WORKLET))


def measure_dropouts(browser, server, seconds, seed):
    """The page plays for `seconds` with its main thread kept busy (12 ms of work in every animation frame and a
    60 ms task twice a second), on the worklet and on the fallback, each navigated afresh."""
    rng = random.Random(seed)
    runs = []
    for name, conditions in DROPOUT_PAGES:
        log(f"dropouts in {browser.engine}: {name}, {seconds:g} s")
        page = Page(browser, server, tap=True, sums=True, conditions=conditions)
        load_before = load_average()
        page.open(server.url_of("game"))
        page.wait_first_frame()
        wait_for(lambda: (page.audio_clock() or {}).get("tapReady"), 10, what="the tap")
        play_for(page, seconds, rng)
        state = page.state()
        counted = dropouts_at_tap(page.records["sums"])
        counted.update(engine=browser.engine, page=name, nodes=state["nodes"], load_before=load_before,
                       load_after=load_average(), seconds=counted["quanta"] * 128 / RATE)
        if bool(state["nodes"]) != (name != "audio worklet"):
            raise RuntimeError(f"the {name} page sounded through {state['nodes'] or 'no script node'}")
        runs.append(counted)
    server.preload = None
    return runs


def dropouts_table(runs):
    rows = [[r["engine"], r["page"], f"{r['seconds']:.0f} s", f"{r['sounding']:,}", r["silent"], r["repeated"],
             r["dropouts"], f"{r['dropouts'] / (r['seconds'] / 60):.1f}", r["gaps"],
             f"{r['load_before']} to {r['load_after']}",
             verdict(r["dropouts"] == 0) if r["page"] == "audio worklet" else "—"] for r in runs]
    return table(["engine", "the page's sound", "sound ran", "quanta with sound", "silent mid-sound",
                  "played again", "dropouts (runs of those)", "a minute", "quanta missing at the tap",
                  "load average", "goal: 0 on the worklet"], rows)
