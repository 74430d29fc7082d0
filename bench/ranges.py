"""Combines several runs of bench/run.sh into one table of ranges: for each N,
the lowest and highest median over the runs, and the same for the ratios,
each ratio taken within one run.

    python3 ranges.py RESULTS_DIR...
"""
import glob
import json
import os
import statistics
import sys



def short(command):
    """The command without the folder of the copied binaries: "floor --writes"."""
    return command.rsplit("/", 1)[-1]


def medians(results_dir):
    """{N: {short name: median ms}} of one run."""
    runs = {}
    for path in glob.glob(os.path.join(results_dir, "times-*.json")):
        n = int(os.path.basename(path)[len("times-"):-len(".json")])
        with open(path) as f:
            times = json.load(f)
        runs[n] = {}
        for command, t in times.items():
            runs[n][short(command)] = statistics.median(t) * 1000
    return runs


def peaks(results_dir, n):
    peak = {}
    with open(os.path.join(results_dir, f"peak-{n}.tsv")) as f:
        for line in f:
            _, command, kb = line.rstrip("\n").split("\t")
            peak[short(command)] = int(kb)
    return peak


def span(values, digits=2):
    low, high = min(values), max(values)
    if f"{low:.{digits}f}" == f"{high:.{digits}f}":
        return f"{low:.{digits}f}"
    return f"{low:.{digits}f}–{high:.{digits}f}"


runs = [medians(d) for d in sys.argv[1:]]
sizes = sorted(set.intersection(*(set(r) for r in runs)))
print("| N | ifreport ms | ip -br addr ÷ ifreport | ip addr ÷ ifreport | ifconfig -a ÷ ifreport "
      "| ifreport ÷ floor | ifreport ÷ floor with writes | peak RSS KiB, ifreport / ip -br addr |")
print("|" + "---|" * 8)
for n in sizes:
    cells = [f"{n:,}", span([r[n]["ifreport"] for r in runs])]
    for peer in ["ip -br addr", "ip addr", "ifconfig -a"]:
        if all(peer in r[n] for r in runs):
            cells.append(span([r[n][peer] / r[n]["ifreport"] for r in runs]))
        else:
            cells.append("–")
    cells.append(span([r[n]["ifreport"] / r[n]["floor"] for r in runs]))
    cells.append(span([r[n]["ifreport"] / r[n]["floor --writes"] for r in runs]))
    memory = [peaks(d, n) for d in sys.argv[1:]]
    cells.append(span([m["ifreport"] for m in memory], 0) + " / "
                 + span([m["ip -br addr"] for m in memory], 0))
    print("| " + " | ".join(cells) + " |")
