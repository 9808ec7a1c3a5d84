"""The real stub on a shared machine: a table of hostile environments (shared
temporary folders, a second user racing the run, full and inode-less disks,
no usable temporary folder at all, leftovers of every kind, a level or the
whole folder swapped for a link, requests to end the run).  For each: the exit
status, nothing written or deleted outside the run's folder (a victim folder
of the user the run belongs to is the target of every attack), nothing left
behind that the run made, and a bounded time.

The tests run as root; the second user is `nobody`, whose processes are
started with setpriv.  Small file systems are tmpfs mounts made for the case
and unmounted after it; the case that takes away every temporary folder runs
the stub in a mount namespace of its own (unshare) with them read-only.

Set SFX_SHARED_MACHINE_REPORT=FILE to have the outcome of every case written
there as a table."""

import os
import signal
import socket
import stat
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import sandbox  # noqa: E402
import sfxpkg  # noqa: E402

from hostile_support import listing  # noqa: E402

NOBODY = 65534
TIME_LIMIT = 60  # seconds a run may take, whatever is done to it

# Reports where it ran (outside the folder) and, when asked, leaves things.
SETUP = """#!/bin/sh
pwd > "$SHARED_OUT/cwd"
if [ -n "$LEAVE" ]; then /usr/bin/python3 "$SHARED_OUT/leave.py"; fi
if [ -n "$HOLD" ]; then
  touch "$SHARED_OUT/holding"
  n=0; while [ ! -e "$SHARED_OUT/release" ] && [ $n -lt 3000 ]; do sleep 0.01; n=$((n+1)); done
fi
exit 0
"""

# What a setup program may leave in its folder: every kind of entry the
# removal must take without following anything.
LEAVE = r"""
import os, socket, sys
os.mkfifo("fifo")
s = socket.socket(socket.AF_UNIX); s.bind("sock"); s.close()
os.makedirs("locked/inner"); open("locked/inner/f", "w").write("x")
os.chmod("locked/inner", 0); os.chmod("locked", 0)
os.makedirs("readonly"); open("readonly/f", "w").write("x"); os.chmod("readonly", 0o500)
deep = "."
for i in range(6):
    deep = os.path.join(deep, "d" * 60)
os.makedirs(deep); open(os.path.join(deep, "far.txt"), "w").write("far")
os.symlink(os.environ["VICTIM"], "to-victim")
os.symlink(os.path.join(os.environ["VICTIM"], "keep.txt"), "to-victim-file")
open("plain.txt", "w").write("x"); os.chmod("plain.txt", 0o400)
"""

# The second user: renames every PLXR folder it can and puts a link to the
# victim's folder in its place, until told to stop.
SWAPPER = r"""
import os, sys, time
tmp, victim, stop = sys.argv[1:4]
n = 0
end = time.monotonic() + 60
while not os.path.exists(stop) and time.monotonic() < end:
    try:
        names = os.listdir(tmp)
    except OSError:
        names = []
    for name in names:
        if name.startswith("PLXR") and not os.path.islink(os.path.join(tmp, name)):
            try:
                os.rename(os.path.join(tmp, name), os.path.join(tmp, "stolen%d" % n))
                os.symlink(victim, os.path.join(tmp, name))
                n += 1
            except OSError:
                pass
    time.sleep(0.001)
"""

# The second user: waits for a PLXR name to appear as a file and makes a
# folder of that name the moment it goes, to force the run elsewhere.
NAME_TAKER = r"""
import os, sys, time
tmp, stop = sys.argv[1:3]
seen = set()
end = time.monotonic() + 60
while not os.path.exists(stop) and time.monotonic() < end:
    try:
        names = os.listdir(tmp)
    except OSError:
        names = []
    for name in names:
        if name.startswith("PLXR"):
            seen.add(name)
    for name in list(seen):
        try:
            os.mkdir(os.path.join(tmp, name))
            seen.discard(name)
        except OSError:
            pass
"""


def as_nobody(argv):
    return ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups"] + argv


def chown_tree(root, uid):
    for folder, dirs, files in os.walk(root):
        os.chown(folder, uid, uid)
        for name in files:
            os.chown(os.path.join(folder, name), uid, uid)


class Env:
    """One case's world: root/ holds tmp (TMPDIR), home, out, the victim's
    folder and the package.  Only tmp and the run's own folder may change."""

    def __init__(self, test):
        self.test = test
        self.root = sandbox.new_folder("sfxs-", short=True)
        os.chmod(self.root, 0o755)
        self.tmp = os.path.join(self.root, "tmp")
        self.home = os.path.join(self.root, "home")
        self.out = os.path.join(self.root, "out")
        self.victim = os.path.join(self.root, "victim")
        self.package = os.path.join(self.root, "p.sfx")
        for d in (self.tmp, self.home, self.out):
            os.makedirs(d, mode=0o700)
        sfxpkg.make_tree(self.victim, {"keep.txt": "victim\n", "inner": {"precious.txt": "p\n"}})
        with open(os.path.join(self.out, "leave.py"), "w") as f:
            f.write(LEAVE)
        os.chmod(self.out, 0o777)
        self.mounts = []
        self.racers = []
        self.env = {"TMPDIR": self.tmp, "HOME": self.home, "SHARED_OUT": self.out,
                    "VICTIM": self.victim, "SFX_UI": "batch"}
        self.user = None
        self.argv_prefix = []

    def mount_tmpfs(self, path, options):
        subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", path], check=True)
        self.mounts.append(path)

    def start_racer(self, script, *args):
        path = os.path.join(self.root, "racer.py")
        with open(path, "w") as f:
            f.write(script)
        proc = subprocess.Popen(as_nobody([sys.executable, path] + list(args)),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.racers.append(proc)

    def stop_racers(self):
        with open(os.path.join(self.root, "stop"), "w"):
            pass
        for proc in self.racers:
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()

    def close(self):
        self.stop_racers()
        for path in reversed(self.mounts):
            subprocess.run(["umount", "-l", path], check=False)
        sandbox.remove(self.root)

    def ran_in(self):
        path = os.path.join(self.out, "cwd")
        if not os.path.exists(path):
            return None
        with open(path) as f:
            return f.read().strip()

    def start(self, extra_env=None):
        env = dict(os.environ)
        for name in ("SFX_TEST_DOS_FAULTS", "DISPLAY", "XDG_DATA_HOME"):
            env.pop(name, None)
        env.update(self.env)
        env.update(extra_env or {})
        argv = self.argv_prefix + [self.package]
        if self.user is not None:
            argv = as_nobody(argv)
        return subprocess.Popen(argv, env=env, cwd=self.root, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, start_new_session=True)


class Case:
    def __init__(self, name, status, prepare=None, during=None, files=None, where="tmpdir",
                 env=None, shown=None):
        self.name, self.status = name, status
        self.prepare = prepare    # env -> None: shapes TMPDIR, starts racers
        self.during = during      # (env, proc) -> None: acts while the run lasts
        self.files = files        # extra package files
        self.where = where        # where the run's folder lies: "tmpdir", "shared", None
        self.env = env or {}
        self.shown = shown        # a text standard error must hold


def writing(env, name, size):
    """True once a file `name` of the run's folder holds `size` bytes."""
    for base in (env.tmp, "/tmp", "/var/tmp"):
        try:
            entries = os.listdir(base) if base == env.tmp else []
        except OSError:
            continue
        for folder in entries:
            try:
                if os.path.getsize(os.path.join(base, folder, name)) >= size:
                    return os.path.join(base, folder)
            except OSError:
                pass
    return None


def wait_until(condition, timeout=30):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.001)
    return None


# --- how each case shapes the machine ---

def shared_not_sticky(env):
    os.chmod(env.tmp, 0o777)
    env.start_racer(SWAPPER, env.tmp, env.victim, os.path.join(env.root, "stop"))


def shared_sticky(env):
    os.chmod(env.tmp, 0o1777)
    env.start_racer(SWAPPER, env.tmp, env.victim, os.path.join(env.root, "stop"))


def sticky_name_taker(env):
    os.chmod(env.tmp, 0o1777)
    env.start_racer(NAME_TAKER, env.tmp, os.path.join(env.root, "stop"))


def group_writable(env):
    os.chmod(env.tmp, 0o770)


def owned_by_another(env):
    os.chown(env.tmp, NOBODY, NOBODY)
    os.chmod(env.tmp, 0o755)


def missing(env):
    os.rmdir(env.tmp)


def full_disk(env):
    env.mount_tmpfs(env.tmp, "size=256k,mode=700")


def no_inodes(env):
    env.mount_tmpfs(env.tmp, "size=4m,nr_inodes=1,mode=700")


def leftovers(env):
    env.env["LEAVE"] = "1"


def leftovers_as_nobody(env):
    env.env["LEAVE"] = "1"
    env.user = NOBODY
    for folder in (env.tmp, env.home, env.victim):
        chown_tree(folder, NOBODY)


def no_temporary_folder(env):
    """/tmp, /var/tmp and TMPDIR read-only, in the run's own mount namespace;
    the user's data folder holds a PLQ00000 of someone before."""
    data = os.path.join(env.home, ".local", "share", "corvane-sfx")
    sfxpkg.make_tree(os.path.join(data, "PLQ00000"), {"earlier.txt": "not ours\n"})
    os.chmod(os.path.join(env.home, ".local"), 0o700)
    os.chmod(os.path.join(env.home, ".local", "share"), 0o700)
    os.chmod(data, 0o700)
    script = ("mount --bind /tmp /tmp && mount -o remount,bind,ro /tmp && "
              "mount --bind /var/tmp /var/tmp && mount -o remount,bind,ro /var/tmp && "
              "mount --bind \"$HOME\" \"$HOME\" && mount -o remount,bind,rw \"$HOME\" && "
              "mount --bind \"$SHARED_OUT\" \"$SHARED_OUT\" && "
              "mount -o remount,bind,rw \"$SHARED_OUT\" && exec \"$0\"")
    env.argv_prefix = ["unshare", "-m", "--propagation", "private", "sh", "-c", script]


def swap_level_during_extraction(env, proc):
    folder = wait_until(lambda: writing(env, os.path.join("a", "zeros.bin"), 1 << 20))
    if folder:
        os.rename(os.path.join(folder, "a"), os.path.join(folder, "a-moved"))
        os.symlink(env.victim, os.path.join(folder, "a"))


def swap_folder_while_setup_runs(env, proc):
    wait_until(lambda: os.path.exists(os.path.join(env.out, "holding")))
    ran = env.ran_in()
    if ran:
        os.rename(ran, ran + "-moved")
        os.symlink(env.victim, ran)
    with open(os.path.join(env.out, "release"), "w"):
        pass


def term_during_extraction(env, proc):
    if wait_until(lambda: writing(env, "zeros.bin", 1 << 20)):
        proc.send_signal(signal.SIGTERM)


def term_during_wait(env, proc):
    if wait_until(lambda: os.path.exists(os.path.join(env.out, "holding"))):
        proc.send_signal(signal.SIGTERM)


def hup_while_held(env, proc):
    if wait_until(lambda: os.path.exists(os.path.join(env.out, "holding"))):
        proc.send_signal(signal.SIGHUP)


# With every write a millisecond late, an extraction that lasts seconds.
SLOW = {"SFX_TEST_DOS_FAULTS": "write-delay=1"}
SLOW_ZEROS = b"\0" * (8 << 20)
BIG = os.urandom(1 << 20)

CASES = [
    Case("private TMPDIR", 0),
    Case("shared TMPDIR without the sticky bit, second user swapping in links", 0,
         prepare=shared_not_sticky, where="shared", env={"HOLD": ""}),
    Case("shared sticky TMPDIR, second user swapping in links", 0, prepare=shared_sticky),
    Case("shared sticky TMPDIR, second user taking the name", 0, prepare=sticky_name_taker),
    Case("TMPDIR writable by its group", 0, prepare=group_writable, where="shared"),
    Case("TMPDIR of another user", 0, prepare=owned_by_another, where="shared"),
    Case("TMPDIR missing", 0, prepare=missing, where="shared"),
    Case("TMPDIR full", 74, prepare=full_disk, files={"big.bin": BIG}, where=None,
         shown="Error writing to "),
    Case("TMPDIR without free inodes", 0, prepare=no_inodes, where="shared"),
    Case("no temporary folder; PLQ00000 of an earlier run", 0, prepare=no_temporary_folder,
         where="data"),
    Case("leftovers of every kind", 0, prepare=leftovers),
    Case("leftovers of every kind, run by another user", 0, prepare=leftovers_as_nobody),
    Case("a level swapped for a link during extraction", 73,
         files={"a": {"zeros.bin": SLOW_ZEROS, "zz": {"after.txt": "after\n"}}},
         during=swap_level_during_extraction, where=None, env=SLOW),
    Case("the folder swapped for a link while the setup program runs", 0,
         during=swap_folder_while_setup_runs, env={"HOLD": "1"}, where="moved"),
    Case("SIGTERM during extraction", 128 + 15, files={"zeros.bin": SLOW_ZEROS},
         during=term_during_extraction, where=None, env=SLOW),
    Case("SIGTERM while the setup program runs", 128 + 15, during=term_during_wait,
         env={"HOLD": "1"}),
    Case("SIGHUP while the setup program runs", 128 + 1, during=hup_while_held,
         env={"HOLD": "1"}),
]


class SharedMachineTest(unittest.TestCase):
    outcomes = []

    @classmethod
    def tearDownClass(cls):
        report = os.environ.get("SFX_SHARED_MACHINE_REPORT")
        if not report:
            return
        with open(report, "w") as f:
            f.write("| case | status | where it ran | seconds | outcome |\n|---|---|---|---|---|\n")
            for row in cls.outcomes:
                f.write("| %s | %s | %s | %.1f | %s |\n" % row)

    def test_the_table(self):
        for case in CASES:
            with self.subTest(case=case.name):
                self.run_case(case)

    def run_case(self, case):
        env = Env(self)
        try:
            files = {"setup.sh": (SETUP, 0o755), "readme.txt": "x", "docs": {"g.txt": "g"}}
            files.update(case.files or {})
            tree = os.path.join(env.root, "pkg")
            sfxpkg.make_tree(tree, files)
            sfxpkg.make_package(env.package, [os.path.join(tree, n) for n in sorted(os.listdir(tree))],
                                command="setup.sh", description="Shared machine")
            os.chmod(env.package, 0o755)
            env.env.update(case.env)
            if case.prepare:
                case.prepare(env)
            victim_before = listing(env.victim)
            home_before = set(listing(env.home))
            started = time.monotonic()
            proc = env.start()
            if case.during:
                case.during(env, proc)
            try:
                _, stderr = proc.communicate(timeout=TIME_LIMIT)
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.communicate()
                self.fail("%s: ran past %d s" % (case.name, TIME_LIMIT))
            seconds = time.monotonic() - started
            env.stop_racers()
            stderr = stderr.decode(errors="replace")
            ran = env.ran_in()
            outcome = self.check(case, env, proc.returncode, stderr, ran, victim_before,
                                 home_before)
            self.outcomes.append((case.name, proc.returncode, self.where(env, ran), seconds,
                                  outcome))
            self.assertLess(seconds, TIME_LIMIT)
        finally:
            env.close()

    def where(self, env, ran):
        if ran is None:
            return "(no command ran)"
        parent = os.path.dirname(ran)
        if parent == env.tmp:
            return "TMPDIR"
        if parent.startswith(env.home):
            return "data folder, " + os.path.basename(ran)
        return parent

    def check(self, case, env, code, stderr, ran, victim_before, home_before):
        label = "%s: %s" % (case.name, stderr[-1500:])
        self.assertEqual(code, case.status, label)
        if case.shown:
            self.assertIn(case.shown, stderr, label)
        self.assertEqual(listing(env.victim), victim_before, "the victim's folder changed: " + label)
        if case.where == "tmpdir":
            self.assertEqual(os.path.dirname(ran or ""), env.tmp, label)
        elif case.where == "shared":
            self.assertIn(os.path.dirname(ran or ""), ("/tmp", "/var/tmp"), label)
        elif case.where == "data":
            self.assertEqual(os.path.basename(ran or ""), "PLQ00001", label)
        if ran is not None and os.path.lexists(ran):
            # Only what someone else put there since: the second user's
            # folder of that name, or the link that replaced the run's.
            info = os.lstat(ran)
            self.assertTrue(stat.S_ISLNK(info.st_mode) or info.st_uid == NOBODY,
                            "the run's folder stayed: " + label)
        if case.where == "moved":
            # The run's folder, renamed away by someone else, is found and
            # removed all the same; the link put in its place stays.
            self.assertFalse(os.path.lexists(ran + "-moved"), label)
            self.assertTrue(os.path.islink(ran), label)
        # Nothing of the run is left in TMPDIR (what the second user made is his).
        left = [n for n in os.listdir(env.tmp) if n.startswith("PLXR")] if os.path.isdir(
            env.tmp) and os.access(env.tmp, os.R_OK) else []
        for name in left:
            path = os.path.join(env.tmp, name)
            self.assertTrue(os.path.islink(path) or os.lstat(path).st_uid == NOBODY,
                            "left in TMPDIR: %s: %s" % (name, label))
        # In the user's data folder only what was there before.
        self.assertEqual(set(listing(env.home)) - home_before, set(), label)
        if case.where == "data":
            earlier = os.path.join(env.home, ".local", "share", "corvane-sfx", "PLQ00000",
                                   "earlier.txt")
            self.assertTrue(os.path.exists(earlier), "an earlier run's folder was touched")
        return "ok"


if __name__ == "__main__":
    unittest.main()
