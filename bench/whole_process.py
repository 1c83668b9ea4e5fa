"""Times commands as whole processes, from start to exit: the median of
interleaved runs, so that a slow moment of the machine falls on all alike.
Usage: whole_process.py RUNS LABEL=COMMAND ..."""
import shlex
import statistics
import subprocess
import sys
import time

runs = int(sys.argv[1])
commands = [argument.split("=", 1) for argument in sys.argv[2:]]
times = {label: [] for label, _ in commands}
for _ in range(runs):
    for label, command in commands:
        start = time.perf_counter()
        subprocess.run(shlex.split(command), check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        times[label].append((time.perf_counter() - start) * 1000)
for label, _ in commands:
    print("  %-34s %7.1f ms (median of %d)" % (label, statistics.median(times[label]), runs))
