"""Load for the benchmarks that measure the game beside other work: busy processes, one Python loop each."""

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
