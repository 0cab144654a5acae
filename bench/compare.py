#!/usr/bin/env python3
"""Tessarix's performance figures in one run: builds the game and the bench programs, measures the game beside
two baselines, a bare SDL2 + GL window and the same window drawing the game's picture (start-up, unthrottled
frame rate, CPU per frame, peak memory) in one private Xvfb, measures the game's resident memory before and
after a minute of resizing, runs the Google Benchmarks (frame body, renderer submission, audio), times clicks
to their picture and sound (latency_bench; also the Windows build under Wine, given a build of the windows
preset), counts audio dropouts by device buffer size on PulseAudio and
PipeWire (device_buffer.py), measures the browser build in headless Chromium beside a baseline page and its clicks
also in Firefox (web/web_bench.py),
and prints Markdown tables with every figure against its goal. It also draws the click-latency distributions and
the dropouts by buffer size as SVG (plots.py): beside the run's results, and with --record into docs/, from this
run's samples kept in bench/results/. Python 3 standard library, plus xdotool for the resizing, the sound
servers' tools for the audio parts, and emscripten, chromium and chromium-driver for the browser part.

Usage: bench/compare.py [--runs N] [--window FROM:TO] [--resize-seconds S] [--skip PART]... [--skip-build]
                        [--build-dir DIR] [--windows-build-dir DIR] [--record]
       bench/compare.py --plots-only
"""

import argparse
import json
import os
import select
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "support"))
import plots  # noqa: E402
from processes import stop_process  # noqa: E402
from tables import fmt3, markdown_report, spread, table, verdict  # noqa: E402

ROOT = Path(__file__).resolve().parent.parent
DEFAULT_BUILD = ROOT / "build" / "bench"
DEFAULT_WINDOWS_BUILD = ROOT / "build" / "windows"
# The samples the document's plots are drawn from, and where the plots go.
RECORDED = ROOT / "bench" / "results"
DOCS = ROOT / "docs"


class Build:
    """Where the programs of one build of the `bench` preset are."""

    def __init__(self, directory):
        self.directory = Path(directory).resolve()
        self.game = self.directory / "src" / "tessarix"
        self.bare = self.directory / "bench" / "bare_window"
        self.picture = self.directory / "bench" / "picture_baseline"
        self.probe = self.directory / "bench" / "libfirst_swap_probe.so"
        self.frame_bench = self.directory / "bench" / "frame_bench"
        self.audio_bench = self.directory / "bench" / "audio_bench"
        self.latency_bench = self.directory / "bench" / "latency_bench"
        self.results = self.directory / "results"


# The game and its two baselines, in the order they take turns.
PROGRAMS = ("game", "bare", "picture")

# Goals. Ratios are the game's median over a baseline's: start-up and memory over the bare window's, the frame
# rate over the picture baseline's (which pays for the same pixels).
STARTUP_RATIO_MAX = 1.15
FPS_RATIO_MIN = 0.95
MEMORY_RATIO_MAX = 1.10
RESIZE_RATIO_MAX = 1.05
FRAME_BODY_MAX_NS = 2000.0
AUDIO_TIMES_REAL_TIME_MIN = 200.0
AUDIO_DELAY_FRAMES_MAX = 240.0


def log(text):
    print(text, file=sys.stderr, flush=True)


def build(directory):
    log(f"Building (preset bench, in {directory})...")
    subprocess.run(["cmake", "--preset", "bench", "-B", str(directory)], cwd=ROOT, check=True,
                   stdout=subprocess.DEVNULL)
    # nice: the machine is shared; the build's speed is not a figure.
    subprocess.run(["nice", "cmake", "--build", str(directory), "-j", "2"], cwd=ROOT, check=True,
                   stdout=subprocess.DEVNULL)


def read_line(fd, deadline):
    """One line from a pipe, or None at the deadline or end of file."""
    text = b""
    while not text.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            return None
        chunk = os.read(fd, 1)
        if not chunk:
            return None
        text += chunk
    return text.decode().strip()


class Xvfb:
    """A private X server with GLX; -displayfd lets the server pick a free display and say which."""

    def __init__(self, screen="1280x1024"):
        self.screen = screen

    def __enter__(self):
        read_fd, write_fd = os.pipe()
        self.log = tempfile.TemporaryFile()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{self.screen}x24", "-nolisten", "tcp",
             "+extension", "GLX", "-noreset"], pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=self.log)
        os.close(write_fd)
        number = read_line(read_fd, time.monotonic() + 30)
        os.close(read_fd)
        if number is None or not self._accepts(number):
            self.process.kill()
            self.log.seek(0)
            raise RuntimeError("Xvfb did not come up:\n" + self.log.read().decode(errors="replace"))
        self.display = ":" + number
        return self

    @staticmethod
    def _accepts(number):
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            with socket.socket(socket.AF_UNIX) as connection:
                try:
                    connection.connect(f"/tmp/.X11-unix/X{number}")
                    return True
                except OSError:
                    time.sleep(0.05)
        return False

    def __exit__(self, *_):
        stop_process(self.process)


def close_program(process):
    """SDL turns SIGTERM into a quit event: the game and the baselines leave their loop and close as from the close
    box. One still running 15 s later is killed."""
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(timeout=15)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def program_environment(display, **extra):
    """The environment a player's desktop gives a program: this one's, less a Wayland display and any malloc
    settings of the caller's, so that every program runs with glibc's defaults unless `extra` says otherwise."""
    env = {name: value for name, value in os.environ.items()
           if name != "WAYLAND_DISPLAY" and name != "GLIBC_TUNABLES" and not name.startswith("MALLOC_")}
    env.update(DISPLAY=display, SDL_AUDIODRIVER="dummy", **extra)
    return env


def measure_once(program, probe, display, window):
    """One run of `program`: start-up, frame rate and CPU per frame over the window, peak resident memory."""
    read_fd, write_fd = os.pipe()
    env = program_environment(display, LD_PRELOAD=str(probe), SWAP_PROBE_FD=str(write_fd),
                              SWAP_PROBE_WINDOW=f"{window[0]}:{window[1]}")
    errors = tempfile.TemporaryFile()
    # Start of the clock: just before the fork and exec, read here and handed to the probe.
    t0 = time.clock_gettime_ns(time.CLOCK_MONOTONIC)
    env["SWAP_PROBE_T0_NS"] = str(t0)
    process = subprocess.Popen([str(program)], env=env, pass_fds=(write_fd,), stdout=subprocess.DEVNULL,
                               stderr=errors)
    os.close(write_fd)
    started = time.monotonic()
    try:
        first = read_line(read_fd, started + 30)
        frames = read_line(read_fd, started + window[1] + 30)
    finally:
        os.close(read_fd)
        close_program(process)
    errors.seek(0)
    if first is None or frames is None or not first.startswith("first ") or not frames.startswith("window "):
        raise RuntimeError(f"{program.name} reported {first!r}, {frames!r}; its stderr:\n"
                           + errors.read().decode(errors="replace"))
    if process.returncode != 0:
        log(f"warning: {program.name} exited with {process.returncode}")
    _, count, duration_ns, cpu_ns, hwm_kb = frames.split()
    return {
        "startup_ms": int(first.split()[1]) / 1e6,
        "startup_cpu_ms": int(first.split()[2]) / 1e6,
        "fps": int(count) / (int(duration_ns) / 1e9),
        "cpu_ms_per_frame": int(cpu_ns) / 1e6 / int(count),
        "vmhwm_mib": int(hwm_kb) / 1024,
    }


def compare_programs(build_paths, runs, window):
    programs = {"game": build_paths.game, "bare": build_paths.bare, "picture": build_paths.picture}
    samples = {name: [] for name in PROGRAMS}
    with Xvfb() as server:
        for run in range(runs):
            # Taking turns, so that drift in the machine's load falls on all three alike.
            for name in PROGRAMS:
                log(f"run {run + 1}/{runs}: {name}")
                samples[name].append(measure_once(programs[name], build_paths.probe, server.display, window))
    return samples


def resident_kb(pid):
    """VmRSS and VmHWM of a running process, in kB."""
    fields = {}
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        name, _, value = line.partition(":")
        if name in ("VmRSS", "VmHWM"):
            fields[name] = int(value.split()[0])
    return fields["VmRSS"], fields["VmHWM"]


def xdotool(display, *arguments, timeout=10):
    return subprocess.run(["xdotool", *arguments], env=dict(os.environ, DISPLAY=display), check=True,
                          timeout=timeout, capture_output=True, text=True).stdout


def resize_sizes(steps):
    """One sweep: 1 x 1 up to 1400 x 1000 in equal steps and back down, the ends included once."""
    up = [(1 + round(1399 * i / steps), 1 + round(999 * i / steps)) for i in range(steps + 1)]
    return up + up[-2:0:-1]


def measure_resize(game, tunables, seconds, settle_before=2.0, settle_after=3.0, step_seconds=0.1):
    """The game's resident memory at rest, then after `seconds` of resizing its window through X11 and back
    to its own 640 x 660, at rest again. No window manager: XResizeWindow reaches the game unchanged."""
    extra = {"GLIBC_TUNABLES": tunables} if tunables else {}
    # A screen larger than the largest size, so the window is never clipped by it.
    with Xvfb(screen="1600x1200") as server:
        errors = tempfile.TemporaryFile()
        process = subprocess.Popen([str(game)], env=program_environment(server.display, **extra),
                                   stdout=subprocess.DEVNULL, stderr=errors)
        try:
            window = xdotool(server.display, "search", "--sync", "--onlyvisible", "--pid", str(process.pid),
                             timeout=30).split()[0]
            time.sleep(settle_before)
            start_kb, _ = resident_kb(process.pid)
            sizes = resize_sizes(20)
            steps = 0
            began = time.monotonic()
            while time.monotonic() < began + seconds:
                width, height = sizes[steps % len(sizes)]
                xdotool(server.display, "windowsize", window, str(width), str(height))
                steps += 1
                # On a schedule, so that starting xdotool does not slow the pace further.
                time.sleep(max(0.0, began + steps * step_seconds - time.monotonic()))
            xdotool(server.display, "windowsize", window, "640", "660")
            time.sleep(settle_after)
            geometry = xdotool(server.display, "getwindowgeometry", window)
            if "640x660" not in geometry:
                raise RuntimeError(f"the game's window did not come back to 640 x 660: {geometry}")
            end_kb, peak_kb = resident_kb(process.pid)
            if process.poll() is not None:
                raise RuntimeError(f"the game exited with {process.returncode} while being resized")
        finally:
            close_program(process)
        if process.returncode != 0:
            errors.seek(0)
            log(f"warning: the game exited with {process.returncode}: {errors.read().decode(errors='replace')}")
    return {"tunables": tunables, "seconds": seconds, "resizes": steps, "start_mib": start_kb / 1024,
            "end_mib": end_kb / 1024, "peak_mib": peak_kb / 1024, "ratio": end_kb / start_kb}


# As the player runs the game, and with glibc told to serve every block over 128 KiB by mmap (so that freed
# framebuffers go back to the system), for comparison.
RESIZE_CASES = (None, "glibc.malloc.mmap_threshold=131072")


def measure_resizes(game, seconds):
    results = []
    for tunables in RESIZE_CASES:
        log(f"resizing for {seconds:g} s ({tunables or 'no tunables'})...")
        results.append(measure_resize(game, tunables, seconds))
    return results


def run_benchmark(program, results, display, repetitions, only=None):
    """Google Benchmark's JSON report with every repetition kept; its console output goes to a log beside it."""
    out = results / (program.name + ".json")
    env = dict(os.environ)
    if display:
        env["DISPLAY"] = display
    with open(results / (program.name + ".log"), "w") as console:
        status = subprocess.run([str(program), f"--benchmark_repetitions={repetitions}",
                                 "--benchmark_report_aggregates_only=false", f"--benchmark_out={out}",
                                 "--benchmark_out_format=json"] + ([f"--benchmark_filter={only}"] if only else []),
                                env=env, stdout=console, stderr=console)
    if status.returncode != 0:
        raise RuntimeError(f"{program.name} failed; see {console.name}")
    return json.loads(out.read_text())


def repetitions_of(report, name):
    runs = [b for b in report["benchmarks"] if b.get("run_type") == "iteration" and b["run_name"] == name]
    if not runs:
        raise RuntimeError(f"no repetitions of {name} in the report")
    for run in runs:
        if run.get("error_occurred"):
            raise RuntimeError(f"{name}: {run.get('error_message')}")
    return runs


# Each figure: its title, digits shown, and its goal if it has one: (the baseline judged against, test, text).
# No goal for the CPU times (every thread included): they explain the others, and the machine's load moves
# them less than it moves wall-clock times.
PROGRAM_FIGURES = {
    "startup_ms": ("Start-up to first presented frame (ms)", 2,
                   ("Start-up", "bare", lambda r: r <= STARTUP_RATIO_MAX, f"≤ {STARTUP_RATIO_MAX}×")),
    "startup_cpu_ms": ("Start-up CPU time, all threads (ms)", 1, None),
    "fps": ("Frames per second, unthrottled", 0,
            ("Frame rate", "picture", lambda r: r >= FPS_RATIO_MIN, f"≥ {FPS_RATIO_MIN}×")),
    "cpu_ms_per_frame": ("CPU time per frame, all threads (ms)", 2, None),
    "vmhwm_mib": ("Peak resident memory, VmHWM (MiB)", 1,
                  ("Peak memory", "bare", lambda r: r <= MEMORY_RATIO_MAX, f"≤ {MEMORY_RATIO_MAX}×")),
}

BASELINE_NAMES = {"bare": "the bare baseline", "picture": "the same-picture baseline"}


def median_ratio(samples, key, baseline):
    return statistics.median(s[key] for s in samples["game"]) / statistics.median(s[key] for s in samples[baseline])


def program_table(samples):
    lines = []
    for key, (title, digits, goal) in PROGRAM_FIGURES.items():
        ratios = {baseline: median_ratio(samples, key, baseline) for baseline in ("bare", "picture")}
        goal_text, result = "—", "—"
        if goal:
            _, baseline, check, bound = goal
            goal_text, result = f"{bound} {baseline}", verdict(check(ratios[baseline]))
        lines.append([title] + [fmt3(spread([s[key] for s in samples[name]]), digits) for name in PROGRAMS]
                     + [f"{ratios['bare']:.3f}×", f"{ratios['picture']:.3f}×", goal_text, result])
    return table(["Figure (min / median / max)", "Game", "Bare baseline", "Picture baseline", "Game / bare",
                  "Game / picture", "Goal", "Result"], lines)


def program_verdicts(samples):
    lines = []
    for key, (_, _, goal) in PROGRAM_FIGURES.items():
        if goal:
            name, baseline, check, bound = goal
            ratio = median_ratio(samples, key, baseline)
            lines.append(f"- {name} {bound} {BASELINE_NAMES[baseline]}'s: {ratio:.3f}×, {verdict(check(ratio))}")
    return "\n".join(lines)


def resize_table(results):
    rows = []
    for result in results:
        player = result["tunables"] is None
        rows.append(["as the player runs it, no tunables" if player else f"`GLIBC_TUNABLES={result['tunables']}`",
                     str(result["resizes"]), f"{result['start_mib']:.1f}", f"{result['peak_mib']:.1f}",
                     f"{result['end_mib']:.1f}", f"{result['ratio']:.3f}×",
                     f"≤ {RESIZE_RATIO_MAX}×" if player else "(comparison)",
                     verdict(result["ratio"] <= RESIZE_RATIO_MAX) if player else "—"])
    return table(["Game", "Resizes", "VmRSS at start (MiB)", "VmHWM (MiB)", "VmRSS at rest after (MiB)",
                  "After / start", "Goal", "Result"], rows)


def resize_verdict(results):
    player = results[0]
    return (f"- Memory at rest after {player['seconds']:g} s of resizing, without tunables: "
            f"{player['ratio']:.3f}× the resident size at start (goal ≤ {RESIZE_RATIO_MAX}×): "
            f"{verdict(player['ratio'] <= RESIZE_RATIO_MAX)}")


def bench_rows(frame_report, audio_report):
    rows = []

    # The goal is judged on CPU time (the work itself); wall time also holds whatever else the machine ran.
    def times(name, unit, goal_text, goal_ns):
        runs = repetitions_of(frame_report, name)
        name = name.replace("/iterations:200", "")
        scale = {"ns": 1, "us": 1e3, "ms": 1e6}[runs[0]["time_unit"]] / {"ns": 1, "µs": 1e3}[unit]
        cpu = spread([r["cpu_time"] * scale for r in runs])
        real = spread([r["real_time"] * scale for r in runs])
        ok = verdict(cpu[1] * {"ns": 1, "µs": 1e3}[unit] < goal_ns) if goal_ns else "—"
        rows.append([f"{name}, CPU ({unit})", fmt3(cpu, 0 if unit == "ns" else 1), goal_text, ok])
        rows.append([f"{name}, wall ({unit})", fmt3(real, 0 if unit == "ns" else 1), "", ""])

    times("BM_FrameBody", "ns", f"< {FRAME_BODY_MAX_NS:.0f} ns", FRAME_BODY_MAX_NS)
    times("BM_RenderSubmit/iterations:200", "µs", "no goal", None)
    times("BM_RenderSubmit/clear_only/iterations:200", "µs", "no goal (the bare window's GL work per frame)", None)

    mix = spread([r["times_real_time"] for r in repetitions_of(audio_report, "BM_DecodeAndMix/voices:6/buffer:256")])
    rows.append(["Six voices decoded and mixed, 256-frame pulls (× real time)", fmt3(mix, 0),
                 f"≥ {AUDIO_TIMES_REAL_TIME_MIN:.0f}×", verdict(mix[1] >= AUDIO_TIMES_REAL_TIME_MIN)])
    mix1024 = spread([r["times_real_time"]
                      for r in repetitions_of(audio_report, "BM_DecodeAndMix/voices:6/buffer:1024")])
    rows.append(["Six voices, 1024-frame pulls (× real time)", fmt3(mix1024, 0), "", ""])
    delay_runs = repetitions_of(audio_report, "BM_PlayToFirstSampleDelay/iterations:2000")
    worst = spread([r["delay_frames_max"] for r in delay_runs])
    mean = spread([r["delay_frames_mean"] for r in delay_runs])
    rows.append(["Play to first sample, worst of 2000 plays (frames)", fmt3(worst, 0),
                 f"≤ {AUDIO_DELAY_FRAMES_MAX:.0f}", verdict(worst[2] <= AUDIO_DELAY_FRAMES_MAX)])
    rows.append(["Play to first sample, mean (frames)", fmt3(mean, 1), "", ""])
    return table(["Benchmark", "min / median / max of 10 repetitions", "Goal", "Result"], rows)


def machine_table(frame_report):
    cpuinfo = Path("/proc/cpuinfo").read_text()
    model = next((line.split(":", 1)[1].strip() for line in cpuinfo.splitlines() if line.startswith("model name")),
                 "unknown")
    memory_kb = next(int(line.split()[1]) for line in Path("/proc/meminfo").read_text().splitlines()
                     if line.startswith("MemTotal:"))
    context = frame_report["context"]
    rows = [
        ["CPU", f"{model}, {os.cpu_count()} logical cores at {context.get('mhz_per_cpu', '?')} MHz"],
        ["Memory", f"{memory_kb / 1024 / 1024:.1f} GiB"],
        ["Kernel", os.uname().release],
        ["OpenGL", context.get("gl_driver", "?")],
        ["SDL", context.get("sdl_version", "?")],
        ["Compiler", f"{context.get('compiler', '?')}, {context.get('build_type', '?')}"],
        ["Load average at the benchmarks", " ".join(f"{v:.2f}" for v in context.get("load_avg", []))],
    ]
    return table(["Machine", ""], rows)


PARTS = ("programs", "resize", "gbench", "latency", "wine-latency", "buffers", "web")


def run_markdown(command, results, name, timeout, render=None):
    """A benchmark that prints its own tables, as Markdown or as a report that `render` makes Markdown of: that
    Markdown, kept beside the other results."""
    log(f"{name}...")
    done = subprocess.run([str(part) for part in command], capture_output=True, text=True, timeout=timeout)
    (results / f"{name}.log").write_text(done.stderr)
    if done.returncode != 0:
        raise RuntimeError(f"{name} failed ({done.returncode}):\n{done.stderr[-4000:]}")
    markdown = render(done.stdout) if render else done.stdout
    (results / f"{name}.md").write_text(markdown)
    return markdown.strip()


def record(results, names):
    """This run's per-click samples and dropouts (`names`: those of the parts that ran) become the ones docs/
    shows."""
    RECORDED.mkdir(exist_ok=True)
    for name in names:
        shutil.copyfile(results / name, RECORDED / name)
    for written in plots.draw(RECORDED, DOCS):
        log(f"drew {written.relative_to(ROOT)}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=8, help="runs of each program (default 8)")
    parser.add_argument("--window", default="2:7", help="seconds after start frames are counted in (default 2:7)")
    parser.add_argument("--resize-seconds", type=float, default=60,
                        help="how long the game's window is resized in each resize run (default 60)")
    parser.add_argument("--skip", action="append", choices=PARTS, default=[],
                        help="leave a part out: programs (the game beside its baselines), resize, gbench, latency "
                             "(click to picture and sound), wine-latency (the same for the Windows build under Wine), "
                             "buffers (dropouts by device buffer size), web (the browser build beside its baseline "
                             "page); repeatable")
    parser.add_argument("--skip-build", action="store_true")
    parser.add_argument("--build-dir", type=Path, default=DEFAULT_BUILD,
                        help="the build of the bench preset to use (default build/bench)")
    parser.add_argument("--windows-build-dir", type=Path, default=DEFAULT_WINDOWS_BUILD,
                        help="a build of the windows preset with tessarix.exe and wasapi_period_probe.exe, for the "
                             "wine-latency part (default build/windows; not built here)")
    parser.add_argument("--record", action="store_true",
                        help="keep this run's per-click samples and dropouts in bench/results/ and draw the plots "
                             "in docs/ from them")
    parser.add_argument("--plots-only", action="store_true",
                        help="measure nothing: draw the plots in docs/ from bench/results/")
    args = parser.parse_args()
    if args.plots_only:
        for written in plots.draw(RECORDED, DOCS):
            log(f"drew {written.relative_to(ROOT)}")
        return
    window = tuple(float(v) for v in args.window.split(":"))
    paths = Build(args.build_dir)

    if not args.skip_build:
        build(paths.directory)
    paths.results.mkdir(parents=True, exist_ok=True)
    sections = []
    plotted = []  # the files of this run that plots.py draws from
    if "programs" not in args.skip:
        load_before = os.getloadavg()
        samples = compare_programs(paths, args.runs, window)
        (paths.results / "compare.json").write_text(json.dumps(samples, indent=1))
        sections += [
            f"### Game beside both baselines ({args.runs} runs each, taking turns; frames counted from "
            f"{window[0]:g} s to {window[1]:g} s; load average before: "
            f"{' '.join(f'{v:.2f}' for v in load_before)})",
            program_table(samples),
            program_verdicts(samples),
        ]
    if "resize" not in args.skip:
        load_before = os.getloadavg()
        resizes = measure_resizes(paths.game, args.resize_seconds)
        (paths.results / "resize.json").write_text(json.dumps(resizes, indent=1))
        sections += [
            f"### Resident memory after {args.resize_seconds:g} s of resizing (load average before: "
            f"{' '.join(f'{v:.2f}' for v in load_before)})",
            resize_table(resizes),
            resize_verdict(resizes),
        ]
    if "gbench" not in args.skip:
        with Xvfb() as server:
            log("frame_bench...")
            frame_report = run_benchmark(paths.frame_bench, paths.results, server.display, 10)
        log("audio_bench...")
        audio_report = run_benchmark(paths.audio_bench, paths.results, None, 10,
                                     only="BM_DecodeAndMix/voices:6|BM_PlayToFirstSampleDelay")
        sections += [
            "### Google Benchmark",
            bench_rows(frame_report, audio_report),
            "### Machine",
            machine_table(frame_report),
        ]

    # latency_bench heads its tables itself.
    if "latency" not in args.skip:
        sections += [
            run_markdown([paths.latency_bench, "--clicks", 300, "--csv", paths.results / "latency.csv"],
                         paths.results, "latency_bench", timeout=1800, render=markdown_report),
        ]
        plotted += ["latency.csv", "latency_bench.md"]
    if "wine-latency" not in args.skip:
        windows_build = args.windows_build_dir.resolve()
        exe = windows_build / "src" / "tessarix.exe"
        if exe.is_file():
            sections += [
                run_markdown([paths.latency_bench, "--wine", exe, "--wasapi-probe",
                              windows_build / "tests" / "win32" / "wasapi_period_probe.exe", "--clicks", 200,
                              "--csv", paths.results / "wine_latency.csv"],
                             paths.results, "wine_latency", timeout=1800, render=markdown_report),
            ]
            plotted += ["wine_latency.csv", "wine_latency.md"]
        else:
            log(f"wine-latency skipped: no {exe} (cmake --preset windows && cmake --build build/windows "
                "--target tessarix wasapi_period_probe)")
    if "buffers" not in args.skip:
        sections += [
            "### Dropouts by device buffer size",
            run_markdown([sys.executable, ROOT / "bench" / "device_buffer.py", "--build-dir", paths.directory,
                          "--json", paths.results / "device_buffer.json"],
                         paths.results, "device_buffer", timeout=3600),
        ]
        plotted.append("device_buffer.json")

    if "web" not in args.skip:
        # Its own builds (the web preset, in build/bench-web and one per node size beside it) and results there.
        sections += [
            "### In the browser",
            # Debian's own python3, which sees python3-websocket (Firefox's driver); one earlier on PATH may not.
            run_markdown(["/usr/bin/python3", ROOT / "bench" / "web" / "web_bench.py"]
                         + (["--skip-build"] if args.skip_build else []),
                         paths.results, "web_bench", timeout=3600),
        ]

    report = "\n\n".join(sections) + "\n"
    (paths.results / "report.md").write_text(report)
    print(report)
    plots.draw(paths.results, paths.results, only=plotted)
    if args.record:
        record(paths.results, plotted)


if __name__ == "__main__":
    main()
