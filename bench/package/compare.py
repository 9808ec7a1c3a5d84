#!/usr/bin/env python3
"""Whole-package extraction, side by side in one run: our stub in batch mode
(a command that exits at once) against unzip -qq, 7z x and bsdtar -xf on the
same ZIP, and cp -r of the uncompressed tree as the floor.  Every program
extracts into a fresh folder on tmpfs; each is run REPEAT times, interleaved,
and the median wall time, CPU time and peak memory are reported.  The results
of every program are compared with the source tree once.

With --stub-old, a second stub is packaged from the same archive and raced
in the same run as the row "ours (old)", so that a change is measured against
the stub it replaces.

Usage: compare.py --mksfx M --stub S [--stub-old S0] --corpus DIR [--repeat N] [--json OUT]
"""
import argparse
import filecmp
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def run_measured(argv, cwd=None, env=None):
    """Runs argv; returns (wall s, cpu s, peak RSS KiB, stderr).  GNU time
    reports the peak memory, since a child forked from this Python process
    would count the parent's pages too."""
    with tempfile.NamedTemporaryFile("r", suffix=".time") as report:
        start = time.perf_counter()
        proc = subprocess.Popen(["/usr/bin/time", "-f", "%M %U %S", "-o", report.name] + argv,
                                cwd=cwd, env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE)
        err = proc.communicate()[1].decode(errors="replace")
        wall = time.perf_counter() - start
        if proc.returncode != 0:
            sys.exit("%s failed (%d): %s" % (argv[0], proc.returncode, err[-2000:]))
        peak, user, system = report.read().split()[-3:]
    return wall, float(user) + float(system), int(peak), err


def same_tree(a, b):
    cmp = filecmp.dircmp(a, b)
    if cmp.left_only or cmp.right_only or cmp.diff_files or cmp.funny_files:
        return False
    _, mismatch, errors = filecmp.cmpfiles(a, b, cmp.common_files, shallow=False)
    if mismatch or errors:
        return False
    return all(same_tree(os.path.join(a, d), os.path.join(b, d)) for d in cmp.common_dirs)


REMOVAL = "rm -r (cp's copy)"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--mksfx", required=True)
    ap.add_argument("--stub", required=True)
    ap.add_argument("--stub-old", help="a second stub, raced in the same run")
    ap.add_argument("--corpus", required=True, help="folder whose contents are packaged")
    ap.add_argument("--repeat", type=int, default=5)
    ap.add_argument("--json")
    args = ap.parse_args()

    shm = "/dev/shm" if os.path.isdir("/dev/shm") else tempfile.gettempdir()
    work = tempfile.mkdtemp(prefix="sfxbench", dir=shm)
    try:
        corpus = os.path.abspath(args.corpus)
        name = os.path.basename(corpus)
        zip_path = os.path.join(work, name + ".zip")
        subprocess.run(["zip", "-qr", "-6", zip_path, "."], cwd=corpus, check=True)
        # The command reports where it ran, so the check below finds the extracted tree.
        probe = os.path.join(work, "probe.sh")
        with open(probe, "w") as f:
            f.write("#!/bin/sh\n[ -n \"$SFX_BENCH_KEEP\" ] && cp -r . \"$SFX_BENCH_KEEP\"\nexit 0\n")
        os.chmod(probe, 0o755)

        def package(stub, suffix):
            pkg = os.path.join(work, name + suffix + ".sfx")
            subprocess.run([args.mksfx, "-o", pkg, "--stub", stub, "--command", probe,
                            "--zip", zip_path], check=True, stderr=subprocess.DEVNULL)
            return pkg

        pkg = package(args.stub, "")
        pkg_old = package(args.stub_old, "-old") if args.stub_old else None

        tmp_for_stub = os.path.join(work, "tmp")
        os.makedirs(tmp_for_stub)
        env = dict(os.environ, SFX_UI="batch", TMPDIR=tmp_for_stub, HOME=work)

        def out_dir(tool, i):
            slug = "".join(c for c in tool.replace(" ", "-") if c.isalnum() or c == "-")
            d = os.path.join(work, "out-%s-%d" % (slug, i))
            os.makedirs(d)
            return d

        tools = {
            "ours": lambda d: ([pkg], None, env),
            "ours (old)": lambda d: ([pkg_old], None, env),
            "unzip -qq": lambda d: (["unzip", "-qq", zip_path, "-d", d], None, None),
            "7z x": lambda d: (["7z", "x", "-bd", "-y", "-o" + d, zip_path], None, None),
            "bsdtar -xf": lambda d: (["bsdtar", "-xf", zip_path, "-C", d], None, None),
            "cp -r (floor)": lambda d: (["cp", "-r", corpus + "/.", d], None, None),
            # What leaving nothing behind costs on top of the copy: the removal
            # of a tree that cp -r made, timed alone.
            REMOVAL: lambda d: (["rm", "-r", d], None, None),
        }
        untimed_setup = {REMOVAL: lambda d: subprocess.run(["cp", "-r", corpus + "/.", d], check=True)}
        stubs = ("ours", "ours (old)")
        if pkg_old is None:
            del tools["ours (old)"]
        available = {t: f for t, f in tools.items() if t in stubs or shutil.which(f("x")[0][0])}
        samples = {t: [] for t in available}
        for i in range(args.repeat):
            for tool, make in available.items():
                d = out_dir(tool, i)
                if tool in untimed_setup:
                    untimed_setup[tool](d)
                argv, cwd, e = make(d)
                samples[tool].append(run_measured(argv, cwd, e)[:3])
                shutil.rmtree(d, ignore_errors=True)
                if tool in stubs and os.listdir(tmp_for_stub):
                    sys.exit("the stub left files behind: %s" % os.listdir(tmp_for_stub))

        # Identical results: each tool's output against the source tree, once.
        checks = {}
        for tool, make in available.items():
            if tool in untimed_setup:
                continue
            d = out_dir("check-" + tool, 0)
            argv, cwd, e = make(d)
            if tool in stubs:
                e = dict(env, SFX_BENCH_KEEP=os.path.join(d, "tree"))
            run_measured(argv, cwd, e)
            root = os.path.join(d, "tree") if tool in stubs else d
            checks[tool] = same_tree(corpus, root)
            shutil.rmtree(d, ignore_errors=True)

        base = statistics.median(s[0] for s in samples["unzip -qq"]) if "unzip -qq" in samples else None
        rows = []
        for tool, s in samples.items():
            wall = statistics.median(x[0] for x in s)
            rows.append({
                "tool": tool,
                "wall_s": wall,
                "cpu_s": statistics.median(x[1] for x in s),
                "peak_kib": max(x[2] for x in s),
                "vs_unzip": wall / base if base else None,
                "identical": checks.get(tool),
            })
        print("%-18s %9s %9s %10s %9s %s" % ("tool", "wall s", "cpu s", "peak MiB", "x unzip", "same"))
        for r in rows:
            print("%-18s %9.3f %9.3f %10.1f %9s %s" % (
                r["tool"], r["wall_s"], r["cpu_s"], r["peak_kib"] / 1024,
                "%.2f" % r["vs_unzip"] if r["vs_unzip"] else "-",
                "-" if r["identical"] is None else r["identical"]))
        if args.json:
            with open(args.json, "w") as f:
                json.dump({"corpus": name, "rows": rows}, f, indent=1)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
