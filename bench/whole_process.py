"""Times commands as whole processes, from start to exit: the median of
interleaved runs, each round in an order of its own (shuffled with a fixed
seed), so that a slow moment of the machine, or the place in a round, falls
on all alike.
Usage: whole_process.py [--clean FOLDER [--sync]] RUNS LABEL=COMMAND ...
--clean empties FOLDER before each run (untimed), so that every run writes
into a folder alike and never meets the names of the runs before it.
--sync puts every file in FOLDER on the disk (fdatasync) before a run's time
stops: kaplo does so itself before it names its file, so a peer that leaves
its file in the page cache is timed with the same work done (a file already
on the disk costs next to nothing to sync again)."""
import os
import random
import shlex
import statistics
import subprocess
import sys
import time


def sync_files(folder):
    for name in os.listdir(folder):
        fd = os.open(os.path.join(folder, name), os.O_RDONLY)
        try:
            os.fdatasync(fd)
        finally:
            os.close(fd)


arguments = sys.argv[1:]
clean = None
sync = False
if arguments[:1] == ["--clean"]:
    clean, arguments = arguments[1], arguments[2:]
    if arguments[:1] == ["--sync"]:
        sync, arguments = True, arguments[1:]
runs = int(arguments[0])
commands = [argument.split("=", 1) for argument in arguments[1:]]
times = {label: [] for label, _ in commands}
order = random.Random(1)
for _ in range(runs):
    round_commands = list(commands)
    order.shuffle(round_commands)
    for label, command in round_commands:
        if clean is not None:
            for name in os.listdir(clean):
                os.unlink(os.path.join(clean, name))
        start = time.perf_counter()
        subprocess.run(shlex.split(command), check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        if sync:
            sync_files(clean)
        times[label].append((time.perf_counter() - start) * 1000)
for label, _ in commands:
    print("  %-34s %7.1f ms (median of %d)" % (label, statistics.median(times[label]), runs))
