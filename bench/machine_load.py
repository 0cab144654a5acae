"""Load for the benchmarks that measure the game beside other work: busy processes, one Python loop each."""

import os
import subprocess
import sys
from contextlib import contextmanager


@contextmanager
def busy_cores(count, nice=0):
    """`count` busy processes at niceness `nice` (0: the priority the game runs at) while the block runs: a
    machine running something else beside the game."""
    workers = [subprocess.Popen(["nice", "-n", str(nice), sys.executable, "-c", "while True: pass"])
               for _ in range(count)]
    try:
        yield
    finally:
        for worker in workers:
            worker.kill()
            worker.wait()


def load_average():
    """The machine's load averages over 1, 5 and 15 minutes, for the figures' conditions."""
    return " ".join(f"{v:.2f}" for v in os.getloadavg())
