"""Times commands in interleaved rounds: each round is one hyperfine run of
every command, a few runs each, in a fresh random order, so that drift of the
machine and the after-effects of one command (deferred kernel work) fall on
all of them alike. A rotation would keep each command's neighbours from round
to round, and with them whatever the one before leaves behind. Writes every
time to OUT as JSON: {"command": [seconds, ...], ...}.

    python3 rounds.py OUT ROUNDS RUNS_PER_ROUND COMMAND...
"""
import json
import random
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
with open(out, "w") as f:
    json.dump(times, f)
