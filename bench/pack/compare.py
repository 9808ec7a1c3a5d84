#!/usr/bin/env python3
"""Packing, side by side in one run: mksfx (its defaults, and --zopfli when
asked) against zip -9 -r, 7z a -tzip -mx=9 and bsdtar --format zip on the
same tree.  Each is run REPEAT times, interleaved, each time into a fresh
file on tmpfs; the median wall time, CPU time and peak memory, and the size
of what it wrote, are reported.  Every archive is tested with unzip -tq once.

Usage: compare.py --mksfx M --stub S --corpus DIR [--repeat N] [--zopfli] [--json OUT]
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def run_measured(argv, cwd):
    with tempfile.NamedTemporaryFile("r", suffix=".time") as report:
        start = time.perf_counter()
        proc = subprocess.run(["/usr/bin/time", "-f", "%M %U %S", "-o", report.name] + argv,
                              cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        wall = time.perf_counter() - start
        if proc.returncode != 0:
            sys.exit("%s failed (%d): %s" % (argv[0], proc.returncode, proc.stderr[-2000:]))
        peak, user, system = report.read().split()[-3:]
    return wall, float(user) + float(system), int(peak)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--mksfx", required=True)
    ap.add_argument("--stub", required=True)
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--zopfli", action="store_true")
    ap.add_argument("--json")
    args = ap.parse_args()
    args.mksfx, args.stub = os.path.abspath(args.mksfx), os.path.abspath(args.stub)
    corpus = os.path.abspath(args.corpus)
    names = sorted(os.listdir(corpus))
    shm = "/dev/shm" if os.path.isdir("/dev/shm") else tempfile.gettempdir()
    work = tempfile.mkdtemp(prefix="sfxpack", dir=shm)
    tools = {
        "mksfx": lambda o: [args.mksfx, "-o", o, "--stub", args.stub, "--"] + names,
        "zip -9 -r": lambda o: ["zip", "-q", "-9", "-r", o] + names,
        "7z a -tzip -mx=9": lambda o: ["7z", "a", "-tzip", "-mx=9", o] + names,
        "bsdtar --format zip": lambda o: ["bsdtar", "--format", "zip", "-cf", o] + names,
    }
    if args.zopfli:
        tools["mksfx --zopfli"] = lambda o: [args.mksfx, "-o", o, "--stub", args.stub,
                                             "--zopfli", "--"] + names
    figures = {tool: [] for tool in tools}
    sizes = {}
    try:
        for _ in range(args.repeat):
            for tool, argv in tools.items():
                path = os.path.join(work, "%d.out" % len(sizes))
                if os.path.exists(path):
                    os.remove(path)
                figures[tool].append(run_measured(argv(path), corpus))
                sizes[tool] = os.path.getsize(path)
                subprocess.run(["unzip", "-tq", path], check=True, stdout=subprocess.DEVNULL)
                os.remove(path)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    stub_size = os.path.getsize(args.stub)
    rows = []
    zip_wall = statistics.median(w for w, _, _ in figures["zip -9 -r"])
    for tool, runs in figures.items():
        wall = statistics.median(w for w, _, _ in runs)
        size = sizes[tool] - (stub_size if tool.startswith("mksfx") else 0)
        rows.append(dict(tool=tool, wall_s=wall, cpu_s=statistics.median(c for _, c, _ in runs),
                         peak_kib=max(p for _, _, p in runs), archive_bytes=size,
                         zip9_over_this=zip_wall / wall))
    print("%-22s %8s %8s %9s %12s %8s" % ("tool", "wall s", "CPU s", "peak MiB", "bytes",
                                          "zip9/x"))
    for r in rows:
        print("%-22s %8.2f %8.2f %9.1f %12d %8.2f" % (r["tool"], r["wall_s"], r["cpu_s"],
                                                      r["peak_kib"] / 1024, r["archive_bytes"],
                                                      r["zip9_over_this"]))
    if args.json:
        with open(args.json, "w") as f:
            json.dump(dict(rows=rows, cores=os.cpu_count(),
                           load=os.getloadavg()[0]), f, indent=1)


if __name__ == "__main__":
    main()
