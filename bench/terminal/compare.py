#!/usr/bin/env python3
"""The terminal front end against batch mode on the same package, side by
side in one run: the stub with /AUTO in a real terminal (a pseudo-terminal
made by script(1), its output read and thrown away), once with SFX_UI=batch
and once with SFX_UI=terminal, interleaved REPEAT times; the median wall time
of each and their ratio.  With --strace, one run of each is counted by
strace -c -f as well (system calls per run).

Usage: compare.py --mksfx M --stub S --file F [--repeat N] [--strace] [--json OUT]
"""
import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def in_terminal(argv, env):
    """argv in a new pseudo-terminal of its own, as typed at a terminal."""
    command = " ".join("'%s'" % a for a in argv)
    return ["script", "-qec", command, "/dev/null"]


def timed(argv, env):
    start = time.perf_counter()
    proc = subprocess.run(in_terminal(argv, env), env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    if proc.returncode != 0:
        sys.exit("%s failed in a terminal (%d)" % (env.get("SFX_UI"), proc.returncode))
    return wall


def calls(argv, env, work):
    """{system call: count} of one run, the started command's included."""
    report = os.path.join(work, "strace.txt")
    subprocess.run(in_terminal(["strace", "-c", "-f", "-o", report] + argv, env), env=env,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True)
    counts = {}
    with open(report) as f:
        for line in f:
            m = re.match(r"\s*[\d.]+\s+[\d.]+\s+\d+\s+(\d+)\s+(?:\d+\s+)?(\w+)$", line)
            if m and m.group(2) != "total":
                counts[m.group(2)] = int(m.group(1))
    return counts


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--mksfx", required=True)
    ap.add_argument("--stub", required=True)
    ap.add_argument("--file", required=True, help="the file the package carries")
    ap.add_argument("--repeat", type=int, default=5)
    ap.add_argument("--strace", action="store_true")
    ap.add_argument("--json")
    args = ap.parse_args()
    if not shutil.which("script"):
        sys.exit("script(1) is needed")
    shm = "/dev/shm" if os.path.isdir("/dev/shm") else tempfile.gettempdir()
    work = tempfile.mkdtemp(prefix="sfxbench-term", dir=shm)
    try:
        package = os.path.join(work, "p.sfx")
        subprocess.run([args.mksfx, "-o", package, "--stub", args.stub, "--command", "true",
                        "--description", "Benchmark", args.file], check=True,
                       stdout=subprocess.DEVNULL)
        env = dict(os.environ, TMPDIR=work, HOME=work, TERM="xterm-256color")
        env.pop("DISPLAY", None)
        times = {"batch": [], "terminal": []}
        for _ in range(args.repeat):
            for ui in times:
                times[ui].append(timed([package, "/AUTO"], dict(env, SFX_UI=ui)))
        result = {ui: statistics.median(t) for ui, t in times.items()}
        result["ratio"] = result["terminal"] / result["batch"]
        result["bytes"] = os.path.getsize(args.file)
        if args.strace and shutil.which("strace"):
            for ui in ("batch", "terminal"):
                counts = calls([package, "/AUTO"], dict(env, SFX_UI=ui), work)
                result["calls_" + ui] = counts
        print("terminal front end / batch, %d MB in a pseudo-terminal: %.3f s / %.3f s = %.3f"
              % (result["bytes"] // 1000000, result["terminal"], result["batch"], result["ratio"]))
        for ui in ("batch", "terminal"):
            counts = result.get("calls_" + ui)
            if counts:
                top = sorted(counts.items(), key=lambda kv: -kv[1])[:6]
                print("  %s: %d system calls; %s" % (ui, sum(counts.values()),
                                                     ", ".join("%s %d" % kv for kv in top)))
        if args.json:
            with open(args.json, "w") as f:
                json.dump(result, f)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
