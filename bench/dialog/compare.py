#!/usr/bin/env python3
"""The dialog beside batch mode, in one run: the same package with /AUTO in
batch mode and with its window open, on an X server of its own (Xvfb, with
openbox managing the windows), interleaved, each on the same tmpfs.

- x11: the Linux stub, SFX_UI=batch against SFX_UI=x11; at low load and again
  with a parallel build on every core (one compiler a core, over and over).
- wine: the Windows stub under Wine on the same server, batch against its
  dialog (given with --windows-stub); on the bare server, and again with a
  resource database on it (Xft.dpi, as a desktop session loads with xrdb):
  without one, Xlib reads ~/.Xdefaults again on every lookup that Wine makes
  when it selects a font, which the Meter does in each paint.
- abort question: a click on the dialog (and a key press) during the
  extraction, and the time until the question "Abort unzip operation?" is a
  window that the window manager shows; answered No, the run goes on.

Usage: compare.py --mksfx M --stub S [--windows-stub S.exe] --corpus DIR
                  [--repeat N] [--json OUT]
DIR holds mixed/ and large/.
"""
import argparse
import contextlib
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
import x11_watch  # noqa: E402

# Characters a Windows name cannot hold, for the Windows packages' copy of a tree.
NOT_ON_WINDOWS = '<>:"\\|?*'


def run_timed(argv, env, cwd=None):
    """Wall time of one run; exits the benchmark on a failing run."""
    start = time.perf_counter()
    proc = subprocess.run(argv, env=env, cwd=cwd, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE)
    wall = time.perf_counter() - start
    if proc.returncode != 0:
        sys.exit("%s failed (%d): %s" % (argv[0], proc.returncode,
                                         proc.stderr.decode(errors="replace")[-2000:]))
    return wall


class XServer:
    """Xvfb on a display it picks itself, with openbox when it is there."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                                      "1024x768x24", "-nolisten", "tcp"], pass_fds=(write_end,),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as f:
            number = f.readline().strip()
        if not number:
            sys.exit("Xvfb did not start")
        self.display = ":" + number
        self.wm = None
        if shutil.which("openbox"):
            self.wm = subprocess.Popen(["openbox"], env=dict(os.environ, DISPLAY=self.display),
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            x11_watch.wait_for_window_manager(self.display)

    def stop(self):
        for proc in (self.wm, self.xvfb):
            if proc is not None:
                proc.terminate()
                proc.wait()


@contextlib.contextmanager
def parallel_build(cores):
    """A compiler a core, each building one of the project's sources over
    and over, until the block ends."""
    source = os.path.join(ROOT, "inflate", "inflate.cpp")
    script = ("while :; do c++ -std=c++20 -O2 -I%s -c %s -o /dev/null 2>/dev/null; done"
              % (ROOT, source))
    workers = [subprocess.Popen(["sh", "-c", script], start_new_session=True)
               for _ in range(cores)]
    try:
        time.sleep(2.0)  # the compilers under way
        yield
    finally:
        for w in workers:
            with contextlib.suppress(ProcessLookupError):
                os.killpg(w.pid, 15)
        for w in workers:
            w.wait()


def median_rows(samples):
    return {k: statistics.median(v) for k, v in samples.items()}


def race(kinds, repeat):
    """kinds: name -> (argv, env); each run REPEAT times, interleaved."""
    samples = {k: [] for k in kinds}
    for _ in range(repeat):
        for name, (argv, env) in kinds.items():
            samples[name].append(run_timed(argv, env))
    return median_rows(samples)


def linux_rows(pkgs, server, work, repeat, loaded):
    tmp = os.path.join(work, "tmp")
    os.makedirs(tmp, exist_ok=True)
    base = dict(os.environ, TMPDIR=tmp, HOME=work)
    base.pop("SFX_UI", None)
    rows = []
    for corpus, pkg in pkgs.items():
        kinds = {"batch": ([pkg, "/AUTO"], dict(base, SFX_UI="batch")),
                 "x11": ([pkg, "/AUTO"], dict(base, SFX_UI="x11", DISPLAY=server.display))}
        if loaded:
            with parallel_build(os.cpu_count() or 1):
                average = os.getloadavg()[0]
                t = race(kinds, repeat)
        else:
            average = os.getloadavg()[0]
            t = race(kinds, repeat)
        rows.append({"front end": "x11", "corpus": corpus, "load": "loaded" if loaded else "low",
                     "load_average": average, "batch_s": t["batch"], "dialog_s": t["x11"]})
        if os.listdir(tmp):
            sys.exit("a run left files behind: %s" % os.listdir(tmp))
    return rows


def wine_env(prefix, display, **extra):
    env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=", DISPLAY=display)
    env.pop("SFX_UI", None)  # unset: the dialog on the desktop
    env.update(extra)
    return env


def set_resources(display, text):
    """Loads `text` as the server's resource database; None removes it."""
    env = dict(os.environ, DISPLAY=display)
    if text is None:
        subprocess.run(["xprop", "-root", "-remove", "RESOURCE_MANAGER"], env=env, check=True)
    else:
        subprocess.run(["xrdb", "-load"], input=text, text=True, env=env, check=True)


def wine_rows(pkgs, server, work, repeat):
    prefix = os.path.join(work, "wine")
    subprocess.run([os.path.join(ROOT, "scripts", "wine-prefix.sh"), prefix], check=True)
    # One server for every run, so that none pays for Wine's start-up alone.
    keep = subprocess.Popen(["wineserver", "-p", "-f"], env=wine_env(prefix, server.display),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    rows = []
    try:
        subprocess.run(["wine", "cmd", "/c", "exit"], env=wine_env(prefix, server.display),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        for resources in (None, "Xft.dpi: 96\n"):
            if not (shutil.which("xrdb") and shutil.which("xprop")) and resources:
                continue
            set_resources(server.display, resources)
            for corpus, pkg in pkgs.items():
                kinds = {"batch": (["wine", pkg, "/AUTO"],
                                   wine_env(prefix, server.display, SFX_UI="batch")),
                         "dialog": (["wine", pkg, "/AUTO"], wine_env(prefix, server.display))}
                average = os.getloadavg()[0]
                t = race(kinds, repeat)
                rows.append({"front end": "wine", "corpus": corpus,
                             "load": "low" if resources is None else "low, resources",
                             "load_average": average, "batch_s": t["batch"],
                             "dialog_s": t["dialog"]})
        set_resources(server.display, None)
    finally:
        subprocess.run(["wineserver", "-k"], env=wine_env(prefix, server.display),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        keep.wait()
    return rows


def abort_latency(pkg, server, work, repeat):
    """Milliseconds from a click (and from a key press) on the dialog during
    the extraction to the abort question on screen; the question is answered
    No each time."""
    tmp = os.path.join(work, "tmp")
    env = dict(os.environ, TMPDIR=tmp, HOME=work, SFX_UI="x11", DISPLAY=server.display)
    found = {"click": [], "key": []}
    with x11_watch.Watcher(server.display) as x:
        for i in range(repeat):
            for how in found:
                before = set(x.clients())
                proc = subprocess.Popen([pkg, "/AUTO"], env=env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
                dialog = x.wait_for_new_client(before, timeout=30)
                # Into the extraction: the Meter shows after its timer.
                time.sleep(0.3)
                ms = x.time_to_new_client(dialog, how, timeout=10)
                if ms is not None:
                    found[how].append(ms)
                    x.key("Return")  # No, the default button: the run goes on
                if proc.wait(timeout=120) != 0:
                    sys.exit("the package ended with %d" % proc.returncode)
    return {how: {"median_ms": statistics.median(v) if v else None,
                  "max_ms": max(v) if v else None, "count": len(v)}
            for how, v in found.items()}


def windows_tree(corpus, into):
    """A copy of the tree whose names Windows can hold."""
    for dirpath, dirnames, filenames in os.walk(corpus):
        rel = os.path.relpath(dirpath, corpus)
        clean = "".join("_" if c in NOT_ON_WINDOWS else c for c in rel)
        os.makedirs(os.path.join(into, clean), exist_ok=True)
        for name in filenames:
            safe = "".join("_" if c in NOT_ON_WINDOWS else c for c in name)
            shutil.copyfile(os.path.join(dirpath, name), os.path.join(into, clean, safe))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--mksfx", required=True)
    ap.add_argument("--stub", required=True)
    ap.add_argument("--windows-stub")
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--repeat", type=int, default=5)
    ap.add_argument("--json")
    args = ap.parse_args()
    if not (shutil.which("Xvfb") and x11_watch.available()):
        print("no Xvfb or libXtst: no dialog rows")
        return
    shm = "/dev/shm" if os.path.isdir("/dev/shm") else tempfile.gettempdir()
    work = tempfile.mkdtemp(prefix="sfxdialog", dir=shm)
    server = XServer()
    try:
        pkgs, wpkgs = {}, {}
        for corpus in ("large", "mixed"):
            tree = os.path.join(os.path.abspath(args.corpus), corpus)
            zip_path = os.path.join(work, corpus + ".zip")
            subprocess.run(["zip", "-qr", "-6", zip_path, "."], cwd=tree, check=True)
            pkgs[corpus] = os.path.join(work, corpus + ".sfx")
            subprocess.run([args.mksfx, "-o", pkgs[corpus], "--stub", args.stub,
                            "--command", "true", "--zip", zip_path], check=True,
                           stderr=subprocess.DEVNULL)
            if args.windows_stub and shutil.which("wine"):
                wtree = os.path.join(work, "w" + corpus)
                windows_tree(tree, wtree)
                wzip = os.path.join(work, "w" + corpus + ".zip")
                subprocess.run(["zip", "-qr", "-6", wzip, "."], cwd=wtree, check=True)
                shutil.rmtree(wtree)
                wpkgs[corpus] = os.path.join(work, corpus + ".exe")
                subprocess.run([args.mksfx, "-o", wpkgs[corpus], "--stub", args.windows_stub,
                                "--command", "cmd.exe /c exit 0", "--zip", wzip], check=True,
                               stderr=subprocess.DEVNULL)
        rows = linux_rows(pkgs, server, work, args.repeat, loaded=False)
        rows += linux_rows(pkgs, server, work, args.repeat, loaded=True)
        if wpkgs:
            rows += wine_rows(wpkgs, server, work, args.repeat)
        latency = abort_latency(pkgs["large"], server, work, args.repeat)
    finally:
        server.stop()
        shutil.rmtree(work, ignore_errors=True)
    # The machine's load average as each row began: others' work on the
    # machine moves the figures, the Wine rows most (every paint and every
    # file is a round trip to its server).
    print("%-6s %-6s %-15s %8s %9s %9s %7s" % ("front", "corpus", "load", "average", "batch s",
                                                "dialog s", "ratio"))
    for r in rows:
        print("%-6s %-6s %-15s %8.1f %9.3f %9.3f %7.3f" % (
            r["front end"], r["corpus"], r["load"], r["load_average"], r["batch_s"],
            r["dialog_s"], r["dialog_s"] / r["batch_s"]))
    for how, v in latency.items():
        print("abort question after a %s: median %s ms, at most %s ms (%d)" % (
            how, "%.1f" % v["median_ms"] if v["median_ms"] is not None else "-",
            "%.1f" % v["max_ms"] if v["max_ms"] is not None else "-", v["count"]))
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"rows": rows, "abort": latency}, f, indent=1)


if __name__ == "__main__":
    main()
