#!/usr/bin/env python3
"""Runs every benchmark side by side and writes bench/results/:
results.md (the tables) and results.png (a plot made with gnuplot).

  run_all.py --corpus DIR [--repeat N] [--out DIR]

DIR holds mixed/ and large/ (bench/corpus/make_corpus.py makes them).
Binaries come from build/release/bin (stub, mksfx) and build/bench/bin.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import json

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
REL = os.path.join(ROOT, "build", "release", "bin")
BENCH = os.path.join(ROOT, "build", "bench", "bin")


def run(argv, **kw):
    print("+", " ".join(argv), flush=True)
    return subprocess.run(argv, check=True, text=True, stdout=subprocess.PIPE, **kw).stdout


def measured(argv, env=None):
    """(wall s, peak RSS KiB, exit code), the peak as GNU time reports it."""
    with tempfile.NamedTemporaryFile("r", suffix=".time") as report:
        start = time.perf_counter()
        proc = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name] + argv, env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wall = time.perf_counter() - start
        return wall, int(report.read().split()[-1]), proc.returncode


def package_rows(corpus, repeat, name):
    out = os.path.join(tempfile.gettempdir(), "sfx-bench-%s.json" % name)
    text = run([sys.executable, os.path.join(ROOT, "bench", "package", "compare.py"),
                "--mksfx", os.path.join(REL, "mksfx"), "--stub", os.path.join(REL, "sfxstub"),
                "--corpus", corpus, "--repeat", str(repeat), "--json", out])
    print(text)
    with open(out) as f:
        return json.load(f)["rows"]


def packing_rows(corpus, repeat):
    out = os.path.join(tempfile.gettempdir(), "sfx-bench-pack.json")
    text = run([sys.executable, os.path.join(ROOT, "bench", "pack", "compare.py"),
                "--mksfx", os.path.join(REL, "mksfx"), "--stub", os.path.join(REL, "sfxstub"),
                "--corpus", corpus, "--repeat", str(repeat), "--json", out])
    print(text)
    with open(out) as f:
        return json.load(f)


def startup_figures(repeat):
    """Start to a dialog ready (headless), and the window run's extra memory."""
    work = tempfile.mkdtemp(prefix="sfx-bench-start")
    try:
        src = os.path.join(work, "pkg")
        os.makedirs(src)
        with open(os.path.join(src, "readme.txt"), "w") as f:
            f.write("hello\n")
        pkg = os.path.join(work, "p.sfx")
        # The headless display is in the test build of the stub only.
        run([os.path.join(REL, "mksfx"), "-o", pkg, "--stub", os.path.join(REL, "sfxstub-test"),
             "--command", "true",
             "--description", "Benchmark", os.path.join(src, "readme.txt")])
        env = dict(os.environ, TMPDIR=work, HOME=work, SFX_UI="headless",
                   SFX_HEADLESS_SCRIPT="wait-dialog; close")
        samples = [measured([pkg], env) for _ in range(repeat * 4)]
        batch = [measured([pkg], dict(env, SFX_UI="batch")) for _ in range(repeat)]
        figures = {
            "headless_to_dialog_s": statistics.median(s[0] for s in samples),
            "headless_peak_kib": max(s[1] for s in samples),
            "batch_run_s": statistics.median(s[0] for s in batch),
            "batch_peak_kib": max(s[1] for s in batch),
        }
        xvfb = shutil.which("Xvfb")
        if xvfb:
            # The server picks a free display itself: others may run theirs.
            read_end, write_end = os.pipe()
            server = subprocess.Popen([xvfb, "-displayfd", str(write_end), "-screen", "0",
                                       "1024x768x24", "-nolisten", "tcp"], pass_fds=(write_end,),
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            os.close(write_end)
            with os.fdopen(read_end) as f:
                number = f.readline().strip()
            try:
                xenv = dict(env, SFX_UI="x11", DISPLAY=":" + number)
                x11 = [measured([pkg, "/AUTO"], xenv) for _ in range(repeat)]
                figures["x11_auto_run_s"] = statistics.median(s[0] for s in x11)
                figures["x11_peak_kib"] = max(s[1] for s in x11)
            finally:
                server.terminate()
                server.wait()
        return figures
    finally:
        shutil.rmtree(work, ignore_errors=True)


def terminal_figures(corpus, repeat):
    """The terminal front end beside batch mode on the large package, both in a
    pseudo-terminal, interleaved; the system calls of one run of each."""
    out = os.path.join(tempfile.gettempdir(), "sfx-bench-terminal.json")
    text = run([sys.executable, os.path.join(ROOT, "bench", "terminal", "compare.py"),
                "--mksfx", os.path.join(REL, "mksfx"), "--stub", os.path.join(REL, "sfxstub"),
                "--file", os.path.join(corpus, "large", "large.bin"), "--repeat", str(repeat),
                "--strace", "--json", out])
    print(text)
    with open(out) as f:
        figures = json.load(f)
    section = ["## The terminal front end, large corpus (in a pseudo-terminal)", "",
               "| interface | wall s | system calls |", "|---|---|---|"]
    for ui in ("batch", "terminal"):
        calls = figures.get("calls_" + ui)
        section.append("| %s | %.3f | %s |" % (ui, figures[ui],
                                                sum(calls.values()) if calls else "-"))
    goal = ("| large package: terminal front end / batch | %.3f s / %.3f s | %.3f | <= 1.10 | %s |"
            % (figures["terminal"], figures["batch"], figures["ratio"],
               "yes" if figures["ratio"] <= 1.1 else "NO"))
    return section + [""], [goal]


def dialog_figures(corpus, repeat):
    """The X11 dialog and the Windows dialog under Wine beside batch mode, and
    the time to the abort question (bench/dialog/compare.py)."""
    out = os.path.join(tempfile.gettempdir(), "sfx-bench-dialog.json")
    argv = [sys.executable, os.path.join(ROOT, "bench", "dialog", "compare.py"),
            "--mksfx", os.path.join(REL, "mksfx"), "--stub", os.path.join(REL, "sfxstub"),
            "--corpus", corpus, "--repeat", str(repeat), "--json", out]
    windows_stub = os.path.join(ROOT, "build", "windows", "bin", "sfxstub.exe")
    if os.path.exists(windows_stub):
        argv += ["--windows-stub", windows_stub]
    if os.path.exists(out):
        os.remove(out)
    text = run(argv)
    print(text)
    if not os.path.exists(out):
        return None, text
    with open(out) as f:
        return json.load(f), text


def dialog_goal_lines(dialog):
    """The front ends' goals: each dialog over batch mode of the same stub
    and package in the same run, and the abort question's delay."""
    limits = {("x11", "low"): 1.15, ("x11", "loaded"): 1.3, ("wine", "low"): 1.15,
              ("wine", "low, resources"): 1.15}
    lines = []
    for r in dialog["rows"]:
        limit = limits[(r["front end"], r["load"])]
        value = r["dialog_s"] / r["batch_s"]
        name = {"x11": "X11 dialog (Xvfb + openbox)", "wine": "Windows dialog under Wine"}
        load = {"low": "low load", "loaded": "a compiler on every core",
                "low, resources": "low load, a resource database on the server"}[r["load"]]
        lines.append("| %s, %s, %s: dialog / batch | %.3f s / %.3f s | %.3f | <= %.2f | %s |" % (
            name[r["front end"]], r["corpus"], load, r["dialog_s"], r["batch_s"], value, limit,
            "yes" if value <= limit else "NO"))
    for how, v in dialog["abort"].items():
        if v["max_ms"] is None:
            lines.append("| abort question after a %s | none appeared | - | <= 100 ms | NO |" % how)
            continue
        lines.append("| abort question after a %s during the extraction | median %.1f ms of %d"
                     " | %.1f ms (slowest) | <= 100 ms | %s |" % (
                         how, v["median_ms"], v["count"], v["max_ms"],
                         "yes" if v["max_ms"] <= 100 else "NO"))
    return lines


def wall(rows, tool):
    return next(r["wall_s"] for r in rows if r["tool"] == tool)


def goal_lines(inflate, rows, start, stub_bytes, dialog=None):
    """The performance goals as ratios of this run's figures, each with its
    limit, so that nobody has to work them out from the tables."""
    goals = []  # (figure, how it is made, value, limit text, met)

    def ratio(figure, how, value, at_least=None, at_most=None):
        # Three places, so that a ratio next to its limit shows which side it is on.
        limit = "-"
        met = "-"
        if at_least is not None:
            limit, met = ">= %.2f" % at_least, "yes" if value >= at_least else "NO"
        if at_most is not None:
            limit, met = "<= %.2f" % at_most, "yes" if value <= at_most else "NO"
        goals.append((figure, how, "%.3f" % value, limit, met))

    floor = {c: wall(rows[c], "cp -r (floor)") for c in rows}
    ours = {c: wall(rows[c], "ours") for c in rows}
    ratio("mixed package: ours / cp -r", "%.3f s / %.3f s" % (ours["mixed"], floor["mixed"]),
          ours["mixed"] / floor["mixed"], at_most=1.3)
    # cp -r leaves its copy; the package's run removes its folder as well.
    for corpus in ("mixed", "large"):
        removal = wall(rows[corpus], "rm -r (cp's copy)")
        # A run makes and removes every file: on the mixed tree it should cost
        # little more than copying and removing the same tree.
        ratio("%s package: ours / (cp -r + rm -r)" % corpus,
              "%.3f s / (%.3f s + %.3f s)" % (ours[corpus], floor[corpus], removal),
              ours[corpus] / (floor[corpus] + removal),
              at_most=1.15 if corpus == "mixed" else None)
    decode = inflate["large"]["inflate_s"]["ours"]
    ratio("large package: ours / (our decode + cp -r)",
          "%.3f s / (%.3f s + %.3f s)" % (ours["large"], decode, floor["large"]),
          ours["large"] / (decode + floor["large"]), at_most=1.1)
    for corpus in ("mixed", "large"):
        t = inflate[corpus]["inflate_s"]
        # libdeflate is a reference only: its tables are not the ones kept here.
        ratio("inflate, %s: ours / libdeflate (speed)" % corpus,
              "%.4f s / %.4f s" % (t["libdeflate"], t["ours"]), t["libdeflate"] / t["ours"])
        ratio("inflate, %s: ours / zlib (speed)" % corpus,
              "%.4f s / %.4f s" % (t["zlib"], t["ours"]), t["zlib"] / t["ours"], at_least=1.7)
    kinds = (("whole", "whole streams"), ("pieces", "2048-byte pieces"),
             ("in_cache", "2048-byte pieces in cache"))
    for corpus in ("mixed", "large"):
        for key, name in kinds:
            ours_s, zlib_s, libdeflate_s = inflate[corpus]["crc_s"][key]
            ratio("CRC-32, %s, %s: ours / zlib (speed)" % (corpus, name),
                  "%.4f s / %.4f s" % (zlib_s, ours_s), zlib_s / ours_s, at_least=2.5)
            ratio("CRC-32, %s, %s: ours / libdeflate (speed)" % (corpus, name),
                  "%.4f s / %.4f s" % (libdeflate_s, ours_s), libdeflate_s / ours_s)
    lines = ["## The goals as ratios", "",
             "Speeds as the other's time over ours (above 1: ours is faster); times as ours",
             "over the other's (below 1: ours takes less).", "",
             "| figure | from | ratio | goal | met |", "|---|---|---|---|---|"]
    lines += ["| %s | %s | %s | %s | %s |" % g for g in goals]
    if dialog:
        lines += dialog_goal_lines(dialog)
    lines += ["| shipped stub, stripped | %d bytes | - | <= 400,000 bytes | %s |"
              % (stub_bytes, "yes" if stub_bytes <= 400000 else "NO")]
    peak = start["batch_peak_kib"] * 1024
    lines += ["| peak memory of the batch run | %d bytes | - | <= 4,000,000 bytes | %s |"
              % (peak, "yes" if peak <= 4000000 else "NO")]
    return lines


def plot(rows_by_corpus, out_png):
    gnuplot = shutil.which("gnuplot")
    if not gnuplot:
        print("gnuplot missing: no plot")
        return
    data = os.path.join(tempfile.gettempdir(), "sfx-bench-plot.dat")
    tools = [r["tool"] for r in next(iter(rows_by_corpus.values()))]
    with open(data, "w") as f:
        f.write("tool " + " ".join(rows_by_corpus) + "\n")
        for t in tools:
            vals = []
            for rows in rows_by_corpus.values():
                r = next(x for x in rows if x["tool"] == t)
                vals.append("%.4f" % r["vs_unzip"])
            f.write('"%s" %s\n' % (t, " ".join(vals)))
    script = """
set terminal pngcairo size 900,480 noenhanced
set output '%s'
set title 'Whole-package extraction, wall time relative to unzip -qq (lower is faster)'
set style data histogram
set style histogram cluster gap 1
set style fill solid 0.8 border -1
set boxwidth 0.9
set yrange [0:*]
set grid ytics
set key top left
plot for [i=2:%d] '%s' using i:xtic(1) title columnheader(i)
""" % (out_png, 1 + len(rows_by_corpus), data)
    try:
        subprocess.run([gnuplot], input=script, text=True, check=True)
    except subprocess.CalledProcessError:
        subprocess.run([gnuplot], input=script.replace("pngcairo", "png"), text=True, check=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--repeat", type=int, default=5)
    ap.add_argument("--out", default=os.path.join(ROOT, "bench", "results"))
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)
    load_at_start = os.getloadavg()[0]
    large_file = os.path.join(args.corpus, "large", "large.bin")

    inflate_json = os.path.join(tempfile.gettempdir(), "sfx-bench-inflate.json")
    inflate_text = run([os.path.join(BENCH, "inflate_bench"), "--large", large_file,
                        "--mixed", os.path.join(args.corpus, "mixed"),
                        "--repeat", str(args.repeat), "--json", inflate_json])
    print(inflate_text)
    with open(inflate_json) as f:
        inflate = json.load(f)
    rows = {c: package_rows(os.path.join(args.corpus, c), args.repeat, c) for c in ("mixed", "large")}
    start = startup_figures(args.repeat)
    packing = packing_rows(os.path.join(args.corpus, "mixed"), args.repeat)
    terminal_section, terminal_goal = terminal_figures(args.corpus, args.repeat)
    dialog, dialog_text = dialog_figures(args.corpus, args.repeat)

    lines = ["# Benchmark results", "",
             "Made by `scripts/bench.sh` on one machine in one run (%s, %d cores); medians of %d runs."
             % (time.strftime("%Y-%m-%d"), os.cpu_count(), args.repeat),
             "Load average %.1f at the start, %.1f at the end: figures move with the machine's load,"
             % (load_at_start, os.getloadavg()[0]),
             "so compare them only within one run.", "",
             "## Inflate and CRC-32, memory to memory", "", "```", inflate_text.strip(), "```", ""]
    for corpus, rs in rows.items():
        lines += ["## Whole package, %s corpus (extraction into tmpfs)" % corpus, "",
                  "| tool | wall s | CPU s | peak MiB | x unzip | identical |",
                  "|---|---|---|---|---|---|"]
        for r in rs:
            lines.append("| %s | %.3f | %.3f | %.1f | %.2f | %s |" % (
                r["tool"], r["wall_s"], r["cpu_s"], r["peak_kib"] / 1024, r["vs_unzip"] or 0,
                "-" if r["identical"] is None else "yes" if r["identical"] else "NO"))
        lines.append("")
    lines += ["Ours is the whole run of the package in batch mode: start-up checks, extraction,",
              "a command that exits at once, and the removal of the folder. cp -r leaves its",
              "copy behind; rm -r is the removal of such a copy, timed alone.", "",
              "## Packing, mixed corpus (into tmpfs, %d cores, load average %.1f at the end)"
              % (packing["cores"], packing["load"]), "",
              "| tool | wall s | CPU s | peak MiB | archive bytes | zip -9 time / this |",
              "|---|---|---|---|---|---|"]
    for r in packing["rows"]:
        lines.append("| %s | %.2f | %.2f | %.1f | %d | %.2f |" % (
            r["tool"], r["wall_s"], r["cpu_s"], r["peak_kib"] / 1024, r["archive_bytes"],
            r["zip9_over_this"]))
    lines += ["", "mksfx's bytes are its package less the stub: archive and configuration.", "",
              "## Start-up", "", "| figure | value |", "|---|---|"]
    for k, v in start.items():
        lines.append("| %s | %s |" % (k, "%.1f MiB" % (v / 1024) if k.endswith("kib") else "%.3f s" % v))
    lines += terminal_section
    lines += ["", "## The dialog beside batch mode (Xvfb + openbox; Wine on the same server)", "",
              "The same package with /AUTO, batch mode and the window open, interleaved;",
              "loaded: a compiler on every core throughout.", "", "```", dialog_text.strip(),
              "```", ""]
    lines += [""] + goal_lines(inflate, rows, start, os.path.getsize(os.path.join(REL, "sfxstub")),
                               dialog)
    lines += terminal_goal
    lines += ["", "![plot](results.png)", ""]
    with open(os.path.join(args.out, "results.md"), "w") as f:
        f.write("\n".join(lines))
    plot(rows, os.path.join(args.out, "results.png"))
    print("\n".join(lines))


if __name__ == "__main__":
    main()
