"""Tables of ranges over samples. Each SAMPLE folder holds the times-N.json
files of bench/rounds.py for one sample; per N, each command's median is
taken within a sample, and each cell is the lowest and highest over the
samples. A --column is worked out within each sample from that sample's
medians in ms, each command named in braces, such as
'{ip -br addr} / {ifreport}' or '{deb} - {noop}'. Commands are named without
the folder of the copied binaries. Then each command's peak memory, with any
--peak-column worked out the same way from each sample's peaks in KiB, and
with --plot a file of the medians (the median over the samples) for gnuplot.

    python3 ranges.py [--column EXPRESSION]... [--peak-column EXPRESSION]...
                      [--plot TSV] SAMPLE...
"""
import argparse
import glob
import json
import os
import re
import statistics

parser = argparse.ArgumentParser()
parser.add_argument("--column", action="append", default=[])
parser.add_argument("--peak-column", action="append", default=[])
parser.add_argument("--plot")
parser.add_argument("samples", nargs="+")
args = parser.parse_args()


def short(command):
    return command.rsplit("/", 1)[-1]


def load(sample):
    """{N: (medians in ms, peaks in KiB)} of one sample, by short name."""
    result = {}
    for path in glob.glob(os.path.join(sample, "times-*.json")):
        n = int(os.path.basename(path)[len("times-"):-len(".json")])
        with open(path) as f:
            data = json.load(f)
        result[n] = ({short(c): statistics.median(t) * 1000 for c, t in data["times"].items()},
                     {short(c): kib for c, kib in data["peak_kib"].items()})
    return result


def value(expression, medians):
    names = re.findall(r"\{([^}]*)\}", expression)
    if any(name not in medians for name in names):
        return None
    return eval(re.sub(r"\{([^}]*)\}", lambda m: repr(medians[m.group(1)]), expression))


def cell(values, digits):
    if any(v is None for v in values):
        return "–"
    low, high = (f"{v:.{digits}f}".replace("-", "−") for v in (min(values), max(values)))
    return low if low == high else f"{low} to {high}" if "−" in low else f"{low}–{high}"


def ms_digits(values):
    return 3 if max(values) < 10 else 2 if max(values) < 100 else 1


samples = [load(s) for s in args.samples]
sizes = sorted(set.intersection(*(set(s) for s in samples)))
commands = list(samples[0][sizes[0]][0])
head = ["links"] + [f"{c} ms" for c in commands] + [re.sub(r"[{}]", "", e) for e in args.column]
print("| " + " | ".join(head) + " |\n|" + "---|" * len(head))
for n in sizes:
    medians = [s[n][0] for s in samples]
    cells = [f"{n:,}"]
    for c in commands:
        times = [m.get(c) for m in medians]
        cells.append(cell(times, ms_digits([t for t in times if t is not None] or [0])))
    for e in args.column:
        cells.append(cell([value(e, m) for m in medians], 2 if "/" in e else 3))
    print("| " + " | ".join(cells) + " |")

peak_head = commands + [re.sub(r"[{}]", "", e) for e in args.peak_column]
print("\nPeak resident memory, KiB:\n\n| links | " + " | ".join(peak_head) + " |\n|"
      + "---|" * (len(peak_head) + 1))
for n in sizes:
    peaks = [s[n][1] for s in samples]
    cells = [cell([p.get(c) for p in peaks], 0) for c in commands]
    cells += [cell([value(e, p) for p in peaks], 2) for e in args.peak_column]
    print(f"| {n:,} | " + " | ".join(cells) + " |")

if args.plot:
    with open(args.plot, "w") as f:
        f.write("# links\t" + "\t".join(commands) + "\n")
        for n in sizes:
            row = [str(n)]
            for c in commands:
                times = [s[n][0][c] for s in samples if c in s[n][0]]
                row.append(f"{statistics.median(times):.4f}" if times else "NaN")
            f.write("\t".join(row) + "\n")
