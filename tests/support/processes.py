"""Stopping the processes a test or a benchmark started, whatever they are (a server, a browser, a game): one home
for the browser tests' harness and the benchmarks."""

import os
import signal
import subprocess
import time


def _group_alive(group):
    try:
        os.killpg(group, 0)
        return True
    except ProcessLookupError:
        return False


def stop_process(process, group=False, patience=10.0):
    """Ends `process` politely (SIGTERM), then not (SIGKILL) once `patience` seconds have passed, and reaps it.
    `group`: it was started with start_new_session=True, and everything in its process group goes with it (a
    shell's children, a browser's helpers)."""
    if process is None:
        return

    def ended():
        process.poll()  # reaps the leader, which would otherwise stay in its group
        return process.returncode is not None and not (group and _group_alive(process.pid))

    for signal_number in (signal.SIGTERM, signal.SIGKILL):
        if ended():
            break
        try:
            (os.killpg if group else os.kill)(process.pid, signal_number)
        except ProcessLookupError:
            break
        deadline = time.monotonic() + patience
        while not ended() and time.monotonic() < deadline:
            time.sleep(0.05)
    try:
        process.wait(timeout=patience)
    except subprocess.TimeoutExpired:
        pass  # not ours to reap: it would not die even of SIGKILL
