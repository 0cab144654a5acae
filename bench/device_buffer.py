#!/usr/bin/env python3
"""Dropouts of the game's Linux audio output by device buffer size, on PulseAudio and on PipeWire.

For each server (a private PulseAudio, and a private PipeWire with WirePlumber and pipewire-pulse, each
with a null sink of its own) and each buffer size, device_buffer_bench plays for --seconds through
the game's own PulseAudio stream (the one it uses with either server) while parec records the sink's
monitor; the recording is searched for gaps of silence in the bench's steady tone: each is a moment
the server found the game's stream empty (an underrun), which a player hears as a click. Each run
happens on an idle machine and again with one busy process per core at the same priority as the game.

    bench/device_buffer.py [--build-dir build/bench] [--seconds 60] [--sizes 128,256,512] [--json FILE]

Prints a Markdown table, and with --json writes its runs to FILE for bench/plots.py; the recordings are deleted
afterwards.
"""
import argparse
import array
import contextlib
import json
import os
import socket
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "support"))
from machine_load import busy_cores  # noqa: E402
from processes import stop_process  # noqa: E402
from tables import table  # noqa: E402

ROOT = Path(__file__).resolve().parent.parent
RATE = 48000
SINK = "bench_null"
# A gap is this many samples or more in a row all but silent; a 1 kHz tone at half scale is that quiet
# for under a tenth of a sample at each zero crossing.
GAP_SAMPLES = 4
QUIET = 1e-3


def log(text):
    print(text, file=sys.stderr, flush=True)


def wait_for_socket(path, seconds=15):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        with socket.socket(socket.AF_UNIX) as connection:
            try:
                connection.connect(str(path))
                return True
            except OSError:
                time.sleep(0.05)
    return False


def private_env(directory):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
                                                            "PULSE_SERVER", "PULSE_COOKIE")}
    for name in ("HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"):
        path = directory / name.lower()
        path.mkdir(mode=0o700, exist_ok=True)
        env[name] = str(path)
    return env


@contextlib.contextmanager
def pulseaudio_server(directory):
    socket_path = directory / "native"
    env = private_env(directory)
    process = subprocess.Popen(
        # Real-time and high priority as a desktop's PulseAudio runs (its defaults, granted to root directly).
        ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--system=no",
         "--realtime=yes", "--high-priority=yes", "--no-cpu-limit=yes", "--log-target=stderr",
         "-L", f"module-null-sink sink_name={SINK} format=float32le rate={RATE} channels=2",
         "-L", f"module-native-protocol-unix auth-anonymous=1 socket={socket_path}"],
        env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        if not wait_for_socket(socket_path):
            raise RuntimeError("pulseaudio did not start")
        yield {"PULSE_SERVER": f"unix:{socket_path}", "PULSE_COOKIE": str(directory / "cookie")}
    finally:
        stop_process(process)


@contextlib.contextmanager
def pipewire_server(directory):
    env = private_env(directory)
    runtime = Path(env["XDG_RUNTIME_DIR"])
    # PipeWire's session manager wants a session bus; a private one comes and goes with the server.
    script = "pipewire & sleep 0.5; wireplumber & pipewire-pulse & wait"
    process = subprocess.Popen(["dbus-run-session", "--", "sh", "-c", script], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    socket_path = runtime / "pulse" / "native"
    client = {"PULSE_SERVER": f"unix:{socket_path}", "PULSE_COOKIE": str(directory / "cookie")}
    try:
        if not wait_for_socket(socket_path):
            raise RuntimeError("pipewire-pulse did not start")
        pactl = dict(os.environ, **client)
        subprocess.run(["pactl", "load-module", "module-null-sink", f"sink_name={SINK}",
                        f"rate={RATE}", "channels=2", "format=float32le"], env=pactl, check=True,
                       stdout=subprocess.DEVNULL)
        time.sleep(1)  # the session manager has to see the sink before it can be the default
        subprocess.run(["pactl", "set-default-sink", SINK], env=pactl, check=True)
        yield client
    finally:
        stop_process(process, group=True)


def gaps(recording):
    """Gaps of silence inside the tone: how many, and how many milliseconds in all."""
    samples = array.array("f")
    samples.frombytes(recording.read_bytes()[: (recording.stat().st_size // 8) * 8])
    left = samples[0::2]
    start = next((i for i, s in enumerate(left) if abs(s) > 0.25), None)
    end = next((len(left) - i for i, s in enumerate(reversed(left)) if abs(s) > 0.25), None)
    if start is None or end is None:
        return None
    count = 0
    silent = 0
    run = 0
    where = []
    for i, s in enumerate(left[start:end]):
        if abs(s) < QUIET:
            run += 1
            continue
        if run >= GAP_SAMPLES:
            count += 1
            silent += run
            where.append(f"{(i - run) / RATE:.3f}s+{1000 * run / RATE:.1f}ms")
        run = 0
    if where:
        log("  gaps: " + " ".join(where[:40]) + (" ..." if len(where) > 40 else ""))
    return count, 1000.0 * silent / RATE, (end - start) / RATE


def play_once(bench, client, size, seconds, directory):
    recording = directory / f"monitor_{size}.raw"
    env = dict(os.environ, **client, SDL_AUDIODRIVER="pulseaudio")
    recorder = subprocess.Popen(["parec", f"--device={SINK}.monitor", "--raw", "--format=float32le",
                                 "--channels=2", f"--rate={RATE}", str(recording)], env=env,
                                stderr=subprocess.DEVNULL)
    time.sleep(0.5)
    try:
        result = subprocess.run([str(bench), str(size), str(seconds)], env=env, capture_output=True, text=True,
                                timeout=seconds + 30)
    finally:
        time.sleep(0.5)
        stop_process(recorder)
    if result.returncode != 0:
        raise RuntimeError(f"device_buffer_bench failed: {result.stderr}")
    obtained = result.stdout.split()[-1]
    found = gaps(recording)
    recording.unlink()
    return obtained, found


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", default=str(ROOT / "build" / "bench"))
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--sizes", default="128,256,512")
    parser.add_argument("--json", type=Path, help="also write the runs here, one object a run")
    args = parser.parse_args()
    bench = Path(args.build_dir) / "bench" / "device_buffer_bench"
    if not bench.exists():
        sys.exit(f"{bench} is missing: build the bench preset first")
    sizes = [int(s) for s in args.sizes.split(",")]
    rows = []
    runs = []
    for server_name, server in (("PulseAudio 16", pulseaudio_server), ("PipeWire 0.3.65", pipewire_server)):
        for load_name, load in (("idle", contextlib.nullcontext), ("busy", lambda: busy_cores(os.cpu_count()))):
            for size in sizes:
                with tempfile.TemporaryDirectory(prefix="tessarix-buffer-") as temp, server(Path(temp)) as client:
                    with load():
                        log(f"{server_name}, {load_name}, {size} frames: {args.seconds} s")
                        obtained, found = play_once(bench, client, size, args.seconds, Path(temp))
                count, silent_ms, heard = found if found is not None else (None, None, None)
                runs.append({"server": server_name, "machine": load_name, "asked": size, "obtained": obtained,
                             "dropouts": count, "silence_ms": silent_ms, "heard_s": heard, "seconds": args.seconds})
                if found is None:
                    rows.append((server_name, load_name, size, obtained, "no tone recorded", "", ""))
                    continue
                rows.append((server_name, load_name, size, obtained, str(count), f"{silent_ms:.1f}", f"{heard:.1f}"))
    print(table(["server", "machine", "buffer asked", "buffer obtained", "dropouts", "silence (ms)", "tone heard (s)"],
                rows))
    if args.json:
        args.json.write_text(json.dumps({"source": f"bench/device_buffer.py --seconds {args.seconds}",
                                         "seconds": args.seconds, "runs": runs}, indent=1) + "\n")


if __name__ == "__main__":
    main()
