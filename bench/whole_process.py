"""Times commands as whole processes, from start to exit: the median of
interleaved runs, so that a slow moment of the machine falls on all alike.
Usage: whole_process.py [--clean FOLDER] RUNS LABEL=COMMAND ...
--clean empties FOLDER before each run (untimed), so that every run writes
into a folder alike and never meets the names of the runs before it."""
import os
import shlex
import statistics
import subprocess
import sys
import time

arguments = sys.argv[1:]
clean = None
if arguments[:1] == ["--clean"]:
    clean, arguments = arguments[1], arguments[2:]
runs = int(arguments[0])
commands = [argument.split("=", 1) for argument in arguments[1:]]
times = {label: [] for label, _ in commands}
for _ in range(runs):
    for label, command in commands:
        if clean is not None:
            for name in os.listdir(clean):
                os.unlink(os.path.join(clean, name))
        start = time.perf_counter()
        subprocess.run(shlex.split(command), check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        times[label].append((time.perf_counter() - start) * 1000)
for label, _ in commands:
    print("  %-34s %7.1f ms (median of %d)" % (label, statistics.median(times[label]), runs))
