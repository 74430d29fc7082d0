#!/usr/bin/env python3
"""Applies one-line faults to src/ (and to the build) one at a time and runs
the whole suite (or the fault's own check) against each, to find what the
tests let through. Not part of CI.

    tools/mutants.py [--table tools/mutants.tsv] [--only ID ...] [--out FILE]

The table has one fault a line, tab-separated: id, file (from the top of the
tree), the exact text to replace (it must occur once in the file), the text
to put there, and what the fault stands for. In a field, \\n is a line break
(for context around the one changed line), \\t a tab and \\\\ a backslash.
Lines starting with # are comments.

A fault of the build (in CMakeLists.txt or debian/, say) has a sixth field:
the check that must fail, a shell command run from the top of the tree, such
as tools/check-package.sh. Such a fault is committed in a scratch clone of
the last commit, because the package is built from a commit, and the check
runs there; its last line is what it failed with. The tree itself is not
touched, and uncommitted work is not in the clone.

For each fault the file is changed, the tree is built in build/ (configured as
`make` does) and every test runs with IFREPORT_REQUIRE_FACILITIES=1, so none
may skip. A fault no test fails is built and run again in build-sanitize/ (as
`make test-sanitize` does) before it counts as having got through. The file is
always put back from the copy taken before the change; a tree with other
uncommitted work is left as it was.
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
BUILDS = {
    "build": ["-DCMAKE_BUILD_TYPE=Release", "-DIFREPORT_STATIC=ON"],
    "build-sanitize": ["-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DIFREPORT_SANITIZE=ON"],
}
JOBS = "8"
# Long enough for the slowest test on a loaded machine; a fault that hangs
# the program fails its tests by this.
TEST_TIMEOUT = "120"


def unescape(field):
    return re.sub(r"\\(.)", lambda m: {"n": "\n", "t": "\t"}.get(m.group(1), m.group(1)), field)


def read_table(path):
    faults = []
    for number, line in enumerate(path.read_text().splitlines(), 1):
        if not line.strip() or line.startswith("#"):
            continue
        fields = line.split("\t")
        if len(fields) not in (5, 6):
            sys.exit(f"{path}:{number}: expected 5 or 6 tab-separated fields, got {len(fields)}")
        fault = dict(zip(("id", "file", "old", "new", "what", "check"), map(unescape, fields)))
        fault.setdefault("check", "")
        faults.append(fault)
    ids = [f["id"] for f in faults]
    if len(ids) != len(set(ids)):
        sys.exit(f"{path}: an id is used twice")
    return faults


def configure(build):
    subprocess.run(["cmake", "-S", str(ROOT), "-B", str(ROOT / build), *BUILDS[build]],
                   check=True, stdout=subprocess.DEVNULL)


def build_tree(build):
    done = subprocess.run(["cmake", "--build", str(ROOT / build), "-j", JOBS],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return done.returncode == 0, done.stdout


FAILED_LINE = re.compile(r"^\s*\d+ - (\S+) \((.+)\)$")


def run_suite(build):
    """The names of the tests that failed, with how each ended."""
    environment = dict(os.environ, IFREPORT_REQUIRE_FACILITIES="1")
    done = subprocess.run(["ctest", "-j", JOBS, "--timeout", TEST_TIMEOUT, "--no-tests=error"],
                          cwd=ROOT / build, env=environment, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True)
    failed = []
    listing = False
    for line in done.stdout.splitlines():
        if line.startswith("The following tests FAILED:"):
            listing = True
            continue
        if listing:
            match = FAILED_LINE.match(line)
            if match:
                failed.append(f"{match.group(1)} ({match.group(2)})")
            elif line.strip():
                listing = False
    if done.returncode != 0 and not failed:
        failed.append("ctest failed without naming a test")
    return failed


def try_fault(build):
    """'stillborn', 'killed' or 'survived', and the failing tests."""
    ok, log = build_tree(build)
    if not ok:
        return "stillborn", [line for line in log.splitlines() if "error" in line][:3]
    failed = run_suite(build)
    return ("killed" if failed else "survived"), failed


def run_check(fault):
    """The fault committed in a scratch clone, and its check run there."""
    with tempfile.TemporaryDirectory(prefix=f"mutant-{fault['id']}-") as scratch:
        clone = Path(scratch) / "tree"
        subprocess.run(["git", "clone", "-q", str(ROOT), str(clone)], check=True)
        path = clone / fault["file"]
        text = path.read_text()
        count = text.count(fault["old"])
        if count != 1:
            return "bad-table", [f"old text found {count} times in {fault['file']}"], None
        path.write_text(text.replace(fault["old"], fault["new"]))
        subprocess.run(["git", "-C", str(clone), "-c", "user.name=mutants", "-c",
                        "user.email=mutants@localhost", "commit", "-q", "-a", "-m",
                        f"fault {fault['id']}: {fault['what']}"], check=True)
        environment = dict(os.environ, IFREPORT_REQUIRE_FACILITIES="1")
        done = subprocess.run(["sh", "-c", fault["check"]], cwd=clone, env=environment,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        lines = [line for line in done.stdout.splitlines() if line.strip()]
        if done.returncode == 0:
            return "survived", [], fault["check"]
        return "killed", lines[-1:] or [f"exit status {done.returncode}"], fault["check"]


def apply_and_run(fault, builds):
    if fault["check"]:
        return run_check(fault)
    path = ROOT / fault["file"]
    saved = path.read_bytes()
    text = saved.decode()
    count = text.count(fault["old"])
    if count != 1:
        return "bad-table", [f"old text found {count} times in {fault['file']}"], None
    try:
        path.write_text(text.replace(fault["old"], fault["new"]))
        outcome, failed = try_fault(builds[0])
        where = builds[0]
        if outcome == "survived" and len(builds) > 1:
            outcome, failed = try_fault(builds[1])
            where = builds[1]
        return outcome, failed, where
    finally:
        path.write_bytes(saved)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--table", type=Path, default=ROOT / "tools" / "mutants.tsv")
    parser.add_argument("--only", nargs="*", help="ids to run; all by default")
    parser.add_argument("--out", type=Path, default=ROOT / "build" / "mutants-results.tsv")
    parser.add_argument("--no-sanitize", action="store_true",
                        help="do not try survivors in the sanitizer build")
    args = parser.parse_args()

    faults = read_table(args.table)
    if args.only:
        unknown = set(args.only) - {f["id"] for f in faults}
        if unknown:
            sys.exit(f"unknown ids: {' '.join(sorted(unknown))}")
        faults = [f for f in faults if f["id"] in args.only]
    builds = ["build"] if args.no_sanitize else ["build", "build-sanitize"]
    if all(fault["check"] for fault in faults):
        builds = []
    for build in builds:
        configure(build)

    args.out.parent.mkdir(parents=True, exist_ok=True)
    with args.out.open("w") as out:
        out.write("id\tfile\tresult\twhere\ttests\twhat\n")
        for fault in faults:
            started = time.monotonic()
            outcome, failed, where = apply_and_run(fault, builds)
            seconds = time.monotonic() - started
            row = [fault["id"], fault["file"], outcome, where or "", "; ".join(failed),
                   fault["what"]]
            out.write("\t".join(row) + "\n")
            out.flush()
            print(f"{fault['id']:<12} {outcome:<9} {seconds:5.0f}s  {fault['what']}"
                  + (f"\n             {'; '.join(failed)[:300]}" if failed else ""), flush=True)
    # Leave both trees built from the unchanged sources.
    for build in builds:
        build_tree(build)


if __name__ == "__main__":
    main()
