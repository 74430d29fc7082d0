"""Times commands in interleaved rounds, as bench/rounds.py does, each one
both quiet and under a load that SWITCH turns on and off: each round is one
hyperfine run of every command in every state, a few runs each, in a fresh
random order, and before each timed run `SWITCH quiet` or `SWITCH loaded`
sets the state that run is timed in (and waits for the kernel's deferred
work). Writes to OUT, in bench/rounds.py's format for bench/ranges.py, each
command named "NAME quiet" and "NAME loaded":
{"times": {"NAME STATE": [seconds, ...]}, "peak_kib": {}}.

    python3 load_rounds.py OUT ROUNDS RUNS_PER_ROUND SWITCH NAME=COMMAND...
"""
import json
import random
import subprocess
import sys
import tempfile

out, rounds, runs, switch = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
items = [(f"{name} {state}", command, state)
         for name, command in (argument.split("=", 1) for argument in sys.argv[5:])
         for state in ("quiet", "loaded")]
times = {name: [] for name, _, _ in items}
with tempfile.NamedTemporaryFile(suffix=".json") as export:
    for _ in range(rounds):
        order = random.sample(items, len(items))
        arguments = []
        for name, _, state in order:
            arguments += ["--command-name", name, "--prepare", f"{switch} {state}"]
        subprocess.run(["hyperfine", "-N", "--style", "none", "--warmup", "2",
                        "--runs", str(runs), "--export-json", export.name]
                       + arguments + [command for _, command, _ in order],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(export.name) as f:
            for result in json.load(f)["results"]:
                times[result["command"]].extend(result["times"])

with open(out, "w") as f:
    json.dump({"times": times, "peak_kib": {}}, f)
