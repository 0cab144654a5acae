#!/usr/bin/env python3
"""Tessarix's figures in the browser, beside a baseline page in the same headless Chromium (started by the browser
tests' harness, tests/web/browser_session.py): navigation to the first frame, main-thread CPU per frame, the
bytes a first visit transfers, click to picture and click to sound, and dropouts in two minutes of play with the
page's main thread kept busy, on the audio worklet and on the fallback's script node; click to picture and to
sound, and the dropouts, also in headless Firefox ESR. The game runs unchanged; page_observer.js, injected before
the page's own scripts, watches it from outside. Debian's python3, with python3-websocket for Firefox's driver.

Usage: bench/web/web_bench.py [--build-dir DIR] [--skip-build] [--runs N] [--cpu-rounds N] [--cpu-seconds S]
                              [--clicks N] [--dropout-seconds S] [--nice N] [--seed S] [--skip PART]...

Builds the web preset into DIR (default build/bench-web); prints Markdown tables; raw data go to DIR/results/.
"""

import argparse
import json
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "web"))
sys.path.insert(1, str(Path(__file__).resolve().parent.parent))
from browser_session import BrowserOptions, PageServer, open_browser  # noqa: E402
from machine_load import load_average  # noqa: E402
from tables import verdict  # noqa: E402
from web_clicks import game_buffer_frames, latency_sections, measure_latency  # noqa: E402
from web_cpu import cpu_table, measure_cpu  # noqa: E402
from web_dropouts import dropouts_table, measure_dropouts  # noqa: E402
from web_page import BASELINE_PAGE, ROOT, bench_chromium, build, log  # noqa: E402
from web_startup import (TRANSFER_MAX_BYTES, measure_startup, size_table, startup_steps_table,  # noqa: E402
                         startup_table)

DEFAULT_BUILD = ROOT / "build" / "bench-web"
PARTS = ("size", "startup", "cpu", "latency", "firefox", "dropouts")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build-dir", type=Path, default=DEFAULT_BUILD)
    parser.add_argument("--skip-build", action="store_true")
    parser.add_argument("--runs", type=int, default=8, help="navigations of each page (default 8)")
    parser.add_argument("--cpu-rounds", type=int, default=2, help="rounds of CPU windows (default 2)")
    parser.add_argument("--cpu-seconds", type=float, default=8, help="length of a CPU window (default 8)")
    parser.add_argument("--clicks", type=int, default=200, help="timed clicks (default 200)")
    parser.add_argument("--dropout-seconds", type=float, default=120,
                        help="play on each of the two pages in each engine for the dropouts (default 120)")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--nice", type=int, default=0,
                        help="niceness of the browser and the busy processes (default 0: as a player runs them; "
                             "-10 makes the other work of a shared machine yield, roughly a quiet machine)")
    parser.add_argument("--skip", action="append", choices=PARTS, default=[])
    args = parser.parse_args()
    started = time.monotonic()

    build_dir = args.build_dir.resolve()
    page_dir = build_dir / "page"
    if not args.skip_build:
        build(build_dir)
    results_dir = build_dir / "results"
    results_dir.mkdir(parents=True, exist_ok=True)

    sections = []
    raw = {}
    with PageServer(roots={"game": page_dir, "baseline": BASELINE_PAGE}, gzip_files=True) as server:
        with bench_chromium(args.nice) as chrome:
            buffer_frames = game_buffer_frames(chrome, server)
            raw["buffer_frames"] = buffer_frames
            if "startup" not in args.skip or "size" not in args.skip:
                load = load_average()
                log("navigation to the first frame...")
                startup = measure_startup(chrome, server, args.runs, buffer_frames)
                raw["startup"] = startup
                if "startup" not in args.skip:
                    text, _ = startup_table(startup)
                    sections += [f"### Navigation to the first frame ({args.runs} navigations of each page, taking "
                                 f"turns; canvas {startup['canvas'][0]} x {startup['canvas'][1]}; load average "
                                 f"before: {load}, after: {load_average()})", text, startup_steps_table(startup)]
                if "size" not in args.skip:
                    text, total, ok = size_table(page_dir, startup)
                    sections += ["### Bytes a first visit transfers (served with gzip -9)", text,
                                 f"- All the game's files: {total:,} bytes transferred (goal ≤ "
                                 f"{TRANSFER_MAX_BYTES:,}): {verdict(ok)}"]
            if "cpu" not in args.skip:
                load = load_average()
                samples = measure_cpu(chrome, server, args.cpu_rounds, args.cpu_seconds, buffer_frames, args.seed)
                raw["cpu"] = samples
                text, _ = cpu_table(samples)
                sections += [f"### Main-thread CPU per frame ({args.cpu_rounds} rounds of {args.cpu_seconds:g} s "
                             f"windows, taking turns; load average before: {load}, after: {load_average()})", text]
        if "latency" not in args.skip:
            with bench_chromium(args.nice) as chrome:
                log("click to picture and sound...")
                latency = measure_latency(chrome, server, args.clicks, args.seed)
                raw["latency"] = latency
                sections += latency_sections("Click to picture and to sound", latency, buffer_frames)
        if "firefox" not in args.skip:
            # The same clicks in Firefox ESR, headless, its sound on a private PulseAudio (the harness's).
            with open_browser(BrowserOptions(window_size=(900, 760), nice=args.nice), engine="firefox") as firefox:
                log("click to picture and sound in Firefox...")
                latency = measure_latency(firefox, server, args.clicks, args.seed)
                server.preload = None
                raw["latency_firefox"] = latency
                sections += latency_sections("Click to picture and to sound in Firefox ESR", latency, buffer_frames)
        if "dropouts" not in args.skip:
            load = load_average()
            dropouts = []
            with bench_chromium(args.nice) as chrome:
                dropouts += measure_dropouts(chrome, server, args.dropout_seconds, args.seed)
            with open_browser(BrowserOptions(window_size=(900, 760), nice=args.nice), engine="firefox") as firefox:
                dropouts += measure_dropouts(firefox, server, args.dropout_seconds, args.seed)
            raw["dropouts"] = dropouts
            sections += [f"### Dropouts with the page's main thread busy ({args.dropout_seconds:g} s of play on each "
                         f"page in each engine; load average before: {load}, after: {load_average()})",
                         dropouts_table(dropouts)]
    (results_dir / "web.json").write_text(json.dumps(raw, indent=1))
    sections.append(f"(The web part took {(time.monotonic() - started) / 60:.1f} minutes.)")
    report = "\n\n".join(sections) + "\n"
    (results_dir / "web.md").write_text(report)
    print(report)


if __name__ == "__main__":
    main()
