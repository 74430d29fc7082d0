"""Turns hyperfine's JSON and the peak-memory files of bench/run.sh into
results.tsv (for the plot) and table.md (for docs/performance.md)."""
import glob
import json
import os
import sys

out = sys.argv[1]
sizes = sorted(int(os.path.basename(p)[len("hyperfine-"):-len(".json")])
               for p in glob.glob(os.path.join(out, "hyperfine-*.json")))
# In the order bench/run.sh hands the commands to hyperfine.
run_order = ["ifreport", "floor", "ip -br addr", "ip addr", "ifconfig -a"]
names = ["ifreport", "ip -br addr", "ip addr", "ifconfig -a", "floor"]

rows = []
tsv = []
for n in sizes:
    with open(os.path.join(out, f"hyperfine-{n}.json")) as f:
        results = json.load(f)["results"]
    median = {run_order[i]: r["median"] * 1000 for i, r in enumerate(results)}
    peak = {}
    with open(os.path.join(out, f"peak-{n}.tsv")) as f:
        for line in f:
            _, name, kb = line.rstrip("\n").split("\t")
            peak[name] = int(kb)
    ours = median["ifreport"]
    cells = [str(n)]
    for name in names:
        ms = median[name]
        ratio = "" if name == "ifreport" else f" ({ms / ours:.2f}×)"
        cells.append(f"{ms:.2f}{ratio}")
    cells.append(f"{ours / median['floor']:.2f}")
    cells.append(" / ".join(str(peak[name]) for name in names))
    rows.append("| " + " | ".join(cells) + " |")
    tsv.append("\t".join([str(n)] + [f"{median[name]:.4f}" for name in names]))

header = ("| N | ifreport ms | ip -br addr ms (÷ ifreport) | ip addr ms (÷ ifreport) "
          "| ifconfig -a ms (÷ ifreport) | floor ms (÷ ifreport) | ifreport ÷ floor "
          "| peak RSS KiB (ifreport / ip -br / ip / ifconfig / floor) |")
rule = "|" + "---|" * 8
with open(os.path.join(out, "table.md"), "w") as f:
    f.write("\n".join([header, rule] + rows) + "\n")
with open(os.path.join(out, "results.tsv"), "w") as f:
    f.write("# N\t" + "\t".join(names) + "\n" + "\n".join(tsv) + "\n")
