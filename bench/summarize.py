"""Turns the times and peak-memory files of bench/run.sh into results.tsv
(for the plot) and table.md (for docs/performance.md).

    python3 summarize.py OUT_DIR BIN_DIR
"""
import glob
import json
import os
import statistics
import sys

out, bin_dir = sys.argv[1], sys.argv[2]
# Short names for the commands as bench/run.sh gives them.
names = {
    f"{bin_dir}/ifreport": "ifreport",
    f"{bin_dir}/floor": "floor",
    f"{bin_dir}/floor --writes": "floor+writes",
    "ip -br addr": "ip -br addr",
    "ip addr": "ip addr",
    "ifconfig -a": "ifconfig -a",
}
columns = ["ifreport", "floor", "floor+writes", "ip -br addr", "ip addr", "ifconfig -a"]
sizes = sorted(int(os.path.basename(p)[len("times-"):-len(".json")])
               for p in glob.glob(os.path.join(out, "times-*.json")))

rows, memory, tsv = [], [], []
for n in sizes:
    with open(os.path.join(out, f"times-{n}.json")) as f:
        times = {names[command]: t for command, t in json.load(f).items()}
    median = {name: statistics.median(t) * 1000 for name, t in times.items()}
    peak = {}
    with open(os.path.join(out, f"peak-{n}.tsv")) as f:
        for line in f:
            _, command, kb = line.rstrip("\n").split("\t")
            peak[names[command]] = int(kb)
    ours = median["ifreport"]
    cells = [f"{n:,}", f"{ours:.2f}"]
    for name in ["ip -br addr", "ip addr", "ifconfig -a"]:
        cells.append(f"{median[name]:.2f} ({median[name] / ours:.2f}×)" if name in median else "–")
    cells += [f"{median['floor']:.2f}", f"{median['floor+writes']:.2f}",
              f"{ours / median['floor']:.2f}", f"{ours / median['floor+writes']:.2f}",
              str(len(times["ifreport"]))]
    rows.append("| " + " | ".join(cells) + " |")
    memory.append("| " + " | ".join([f"{n:,}"] + [str(peak[c]) if c in peak else "–"
                                                   for c in columns]) + " |")
    tsv.append("\t".join([str(n)] + [f"{median[c]:.4f}" if c in median else "NaN"
                                     for c in columns]))

with open(os.path.join(out, "table.md"), "w") as f:
    f.write("| N | ifreport | ip -br addr (÷ ifreport) | ip addr (÷ ifreport) "
            "| ifconfig -a (÷ ifreport) | floor | floor+writes | ifreport ÷ floor "
            "| ifreport ÷ floor+writes | runs |\n|" + "---|" * 10 + "\n")
    f.write("\n".join(rows) + "\n\nPeak resident memory in KiB:\n\n| N | "
            + " | ".join(columns) + " |\n|" + "---|" * (len(columns) + 1) + "\n")
    f.write("\n".join(memory) + "\n")
with open(os.path.join(out, "results.tsv"), "w") as f:
    f.write("# N\t" + "\t".join(columns) + "\n" + "\n".join(tsv) + "\n")
