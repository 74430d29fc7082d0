"""Times commands in interleaved rounds: each round is one hyperfine run of
every command, a few runs each, in a fresh random order, so that drift of the
machine and the after-effects of one command (deferred kernel work) fall on
all of them alike. A rotation would keep each command's neighbours from round
to round, and with them whatever the one before leaves behind. Then each
command's peak resident memory, the largest of five runs. Writes to OUT:
{"times": {"command": [seconds, ...]}, "peak_kib": {"command": KiB}}.

    python3 rounds.py OUT ROUNDS RUNS_PER_ROUND COMMAND...
"""
import json
import random
import shlex
import subprocess
import sys
import tempfile

out, rounds, runs = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
commands = sys.argv[4:]
times = {command: [] for command in commands}
with tempfile.NamedTemporaryFile(suffix=".json") as export:
    for _ in range(rounds):
        order = random.sample(commands, len(commands))
        # Closed netlink sockets are freed by deferred kernel work that would
        # otherwise be billed to whichever run comes next; a short idle gap
        # before each timed run lets it finish.
        subprocess.run(["hyperfine", "-N", "--style", "none", "--warmup", "2",
                        "--runs", str(runs), "--prepare", "sleep 0.02",
                        "--export-json", export.name] + order,
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(export.name) as f:
            for result in json.load(f)["results"]:
                times[result["command"]].extend(result["times"])


def peak_kib(command):
    """GNU time's %M: the peak of a child forked from a small process, where a
    child of this one would start out as large as Python."""
    run = subprocess.run(["/usr/bin/time", "-f", "%M"] + shlex.split(command),
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, check=True)
    return int(run.stderr.splitlines()[-1])


peaks = {command: max(peak_kib(command) for _ in range(5)) for command in commands}
with open(out, "w") as f:
    json.dump({"times": times, "peak_kib": peaks}, f)
