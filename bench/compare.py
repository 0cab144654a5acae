#!/usr/bin/env python3
"""Tessarix's performance figures in one run: builds the game and the bench programs, measures the game beside
a bare SDL2 + GL window (start-up, unthrottled frame rate, peak memory) in one private Xvfb, runs the Google
Benchmarks (frame body, renderer submission, audio), and prints Markdown tables with every figure against
its goal. Python 3 standard library only.

Usage: bench/compare.py [--runs N] [--window FROM:TO] [--skip-build]
"""

import argparse
import json
import os
import select
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
BUILD = ROOT / "build" / "bench"
GAME = BUILD / "src" / "tessarix"
BARE = BUILD / "bench" / "bare_window"
PROBE = BUILD / "bench" / "libfirst_swap_probe.so"
FRAME_BENCH = BUILD / "bench" / "frame_bench"
AUDIO_BENCH = BUILD / "bench" / "audio_bench"
RESULTS = BUILD / "results"

# Goals: (figure, comparison, bound). Ratios are the game's median over the bare window's.
STARTUP_RATIO_MAX = 1.15
FPS_RATIO_MIN = 0.95
MEMORY_RATIO_MAX = 1.10
FRAME_BODY_MAX_NS = 2000.0
AUDIO_TIMES_REAL_TIME_MIN = 200.0
AUDIO_DELAY_FRAMES_MAX = 240.0


def log(text):
    print(text, file=sys.stderr, flush=True)


def build():
    log("Building (preset bench)...")
    subprocess.run(["cmake", "--preset", "bench"], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    # nice: the machine is shared; the build's speed is not a figure.
    subprocess.run(["nice", "cmake", "--build", "--preset", "bench", "-j", "2"], cwd=ROOT, check=True,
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

    def __enter__(self):
        read_fd, write_fd = os.pipe()
        self.log = tempfile.TemporaryFile()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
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
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def measure_once(program, display, window):
    """One run of `program`: start-up, frame rate and CPU per frame over the window, peak resident memory."""
    read_fd, write_fd = os.pipe()
    env = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="dummy", LD_PRELOAD=str(PROBE),
               SWAP_PROBE_FD=str(write_fd), SWAP_PROBE_WINDOW=f"{window[0]}:{window[1]}")
    env.pop("WAYLAND_DISPLAY", None)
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
        # SDL turns SIGTERM into a quit event: both programs leave their loop and close as from the close box.
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=15)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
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


def compare_programs(runs, window):
    samples = {"game": [], "bare": []}
    with Xvfb() as server:
        for run in range(runs):
            # Alternating, so that drift in the machine's load falls on both alike.
            for name, program in (("game", GAME), ("bare", BARE)):
                log(f"run {run + 1}/{runs}: {name}")
                samples[name].append(measure_once(program, server.display, window))
    return samples


def run_benchmark(program, display, repetitions, only=None):
    """Google Benchmark's JSON report with every repetition kept; its console output goes to a log beside it."""
    out = RESULTS / (program.name + ".json")
    env = dict(os.environ)
    if display:
        env["DISPLAY"] = display
    with open(RESULTS / (program.name + ".log"), "w") as console:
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


def spread(values):
    return min(values), statistics.median(values), max(values)


def row(cells):
    return "| " + " | ".join(cells) + " |"


def table(header, rows):
    return "\n".join([row(header), row(["---"] * len(header))] + [row(r) for r in rows])


def verdict(ok):
    return "met" if ok else "**missed**"


def fmt3(values, digits):
    return " / ".join(f"{v:.{digits}f}" for v in values)


def program_table(samples):
    lines = []
    goals = {
        "startup_ms": ("Start-up to first presented frame (ms)", 2, lambda r: r <= STARTUP_RATIO_MAX,
                       f"≤ {STARTUP_RATIO_MAX}×"),
        # No goal for the CPU times (every thread included): they explain the others, and the machine's load
        # moves them less than it moves wall-clock times.
        "startup_cpu_ms": ("Start-up CPU time, all threads (ms)", 1, None, "—"),
        "fps": ("Frames per second, unthrottled", 0, lambda r: r >= FPS_RATIO_MIN, f"≥ {FPS_RATIO_MIN}×"),
        "cpu_ms_per_frame": ("CPU time per frame, all threads (ms)", 2, None, "—"),
        "vmhwm_mib": ("Peak resident memory, VmHWM (MiB)", 1, lambda r: r <= MEMORY_RATIO_MAX,
                      f"≤ {MEMORY_RATIO_MAX}×"),
    }
    for key, (title, digits, check, goal) in goals.items():
        game = spread([s[key] for s in samples["game"]])
        bare = spread([s[key] for s in samples["bare"]])
        ratio = game[1] / bare[1]
        lines.append([title, fmt3(game, digits), fmt3(bare, digits), f"{ratio:.3f}×", goal,
                      verdict(check(ratio)) if check else "—"])
    return table(["Figure", "Game min / median / max", "Bare min / median / max", "Ratio of medians", "Goal",
                  "Result"], lines)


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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=10, help="runs of each program (default 10)")
    parser.add_argument("--window", default="2:7", help="seconds after start frames are counted in (default 2:7)")
    parser.add_argument("--skip-build", action="store_true")
    args = parser.parse_args()
    window = tuple(float(v) for v in args.window.split(":"))

    if not args.skip_build:
        build()
    RESULTS.mkdir(parents=True, exist_ok=True)
    load_before = os.getloadavg()
    samples = compare_programs(args.runs, window)
    (RESULTS / "compare.json").write_text(json.dumps(samples, indent=1))
    with Xvfb() as server:
        log("frame_bench...")
        frame_report = run_benchmark(FRAME_BENCH, server.display, 10)
    log("audio_bench...")
    audio_report = run_benchmark(AUDIO_BENCH, None, 10, only="BM_DecodeAndMix/voices:6|BM_PlayToFirstSampleDelay")

    report = "\n\n".join([
        f"### Game beside the bare window ({args.runs} runs each, alternating; frames counted from "
        f"{window[0]:g} s to {window[1]:g} s; load average before: {' '.join(f'{v:.2f}' for v in load_before)})",
        program_table(samples),
        "### Google Benchmark",
        bench_rows(frame_report, audio_report),
        "### Machine",
        machine_table(frame_report),
    ]) + "\n"
    (RESULTS / "report.md").write_text(report)
    print(report)


if __name__ == "__main__":
    main()
