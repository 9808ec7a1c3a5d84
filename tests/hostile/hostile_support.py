"""What the hostile-package tests share: a sandbox per run (private TMPDIR and
HOME, a sentinel tree beside the package, an out/ folder the package's
command copies what it found into), the real stub run in batch mode under a
time limit with its peak memory measured, and the checks every run must pass.

The stub is $SFX_STUB (packages are built by $SFX_MKSFX).  Peak memory is
checked only for a stub built without the sanitizers ($SFX_STUB_SANITIZED=1,
or a stub that links the address sanitizer), whose figures mean nothing."""

import os
import signal
import stat
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import sandbox  # noqa: E402
import sfxpkg  # noqa: E402

TITLE = "Corvane Self-Extractor"
MEMORY_LIMIT_KB = 16 * 1024
TIME = "/usr/bin/time"  # GNU time
HEADER_CORRUPT = ("Corvane Self-Extractor header corrupt.  Possible cause:  bad disk or file "
                  "transfer error")
MSG = sfxpkg.messages()
# The messages after which the extraction has stopped and the folder must go.
STOPPING = ("MSG_CREATE_FILE_ERROR", "MSG_UNSUPPORTED_METHOD", "MSG_BAD_CRC",
            "MSG_INVALID_HEADER", "MSG_CREATE_FOLDER_ERROR", "MSG_WRITE_ERROR", "MSG_READ_ERROR",
            "MSG_IO_ERROR")

# The package's command: copies the extracted tree out (links as links) and
# says it ran.  Only /bin/sh and coreutils, so that the run's peak memory is
# the stub's own.
COPY_OUT_SETUP = b"""#!/bin/sh
cp -a . "$HOSTILE_OUT/tree" && touch "$HOSTILE_OUT/ran"
"""


# What a batch run says when it leaves the extracted files in place.
KEPT_LINE = "%s: the extracted files were kept in " % TITLE

# The exit status each reported failure ends the run with (README, "Exit status").
STATUS_OF_MESSAGE = [
    ("MSG_TEMP_FOLDER_FAILED", 73), ("MSG_CREATE_FILE_ERROR", 73), ("MSG_CREATE_FOLDER_ERROR", 73),
    ("MSG_WRITE_ERROR", 74), ("MSG_READ_ERROR", 74), ("MSG_IO_ERROR", 74),
    ("MSG_UNSUPPORTED_METHOD", 65), ("MSG_BAD_CRC", 65), ("MSG_INVALID_HEADER", 65),
    ("MSG_ZIP_DAMAGED", 65), ("MSG_COULD_NOT_RUN", 126),
]
# What a run reports (the entry's name first) when the archive's records
# disagree, before anything is written: each is damage, 65.
RECORD_FAULTS = ("the local header and the central record differ",
                 "a central record without a local header", "local headers, but only",
                 "its sizes and CRC-32 follow its data")


def record_fault_in(text):
    return any(fault in text for fault in RECORD_FAULTS)


def expected_status(stderr):
    """The status a batch run must end with, from the first failure it
    reported (its boxes are lines of standard error); 0 when it reported none."""
    first = None
    for n, status in STATUS_OF_MESSAGE:
        at = stderr.find(message_prefix(n))
        if at >= 0 and (first is None or at < first[0]):
            first = (at, status)
    at = stderr.find(HEADER_CORRUPT)
    if at >= 0 and (first is None or at < first[0]):
        first = (at, 65)
    if first is None and record_fault_in(stderr):
        return 65
    return first[1] if first else 0


def box(text):
    """What a message box prints in batch mode: the program's name once, before
    the text or as the text's own start."""
    return text if text.startswith(TITLE) else "%s: %s" % (TITLE, text)


def box_text(line):
    """The message a batch-mode line shows, or None for a line of no box
    (such as the one that says where kept files are)."""
    if line.startswith(KEPT_LINE):
        return None
    if line.startswith(box("")):
        return line[len(box("")):]
    return line if line.startswith(TITLE) else None


def message_prefix(name):
    """The fixed text of the message `name` (MSG_...) up to its first argument."""
    return box(MSG[name].split("%s")[0])


def stub_is_sanitized():
    flag = os.environ.get("SFX_STUB_SANITIZED")
    if flag is not None:
        return flag not in ("", "0", "OFF", "off")
    out = subprocess.run(["readelf", "-d", sfxpkg.find_stub()], capture_output=True, text=True)
    return "libasan" in out.stdout


def listing(root):
    """Every entry under `root`: relative path -> (kind, size, content for small files)."""
    found = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, root)
            info = os.lstat(path)
            if stat.S_ISDIR(info.st_mode):
                found[rel] = ("dir", 0, None)
            elif stat.S_ISREG(info.st_mode):
                content = None
                if info.st_size <= 1 << 16:
                    with open(path, "rb") as f:
                        content = f.read()
                found[rel] = ("file", info.st_size, content)
            else:
                found[rel] = ("other", 0, os.readlink(path) if stat.S_ISLNK(info.st_mode) else None)
    return found


class Run:
    """One finished stub run: exit code, output, peak memory (KB), wall time."""

    def __init__(self, code, stdout, stderr, maxrss_kb, seconds):
        self.code, self.stdout, self.stderr = code, stdout, stderr
        self.maxrss_kb, self.seconds = maxrss_kb, seconds


# Writing a program and starting one are done one at a time: a child forked
# while another thread has a program open for writing holds that descriptor
# until its own exec, and the program cannot be run meanwhile (ETXTBSY).
SPAWN_LOCK = threading.Lock()


def write_program(path, data):
    with SPAWN_LOCK:
        with open(path, "wb") as f:
            f.write(data)
        os.chmod(path, 0o755)


def run_measured(argv, env, cwd, timeout, out_dir):
    """Runs `argv` in its own session under GNU time, which reports the peak
    memory of the program alone (a child forked from this Python process
    would carry Python's own pages into its figure), its output into files in
    `out_dir`.  Past `timeout` seconds the whole session is killed and
    TimeoutError raised.  A program ended by a signal has code -signal."""
    paths = {k: os.path.join(out_dir, "." + k) for k in ("stdout", "stderr", "usage")}
    started = time.monotonic()
    with SPAWN_LOCK, open(paths["stdout"], "wb") as so, open(paths["stderr"], "wb") as se:
        proc = subprocess.Popen([TIME, "-f", "%x %M", "-o", paths["usage"]] + list(argv), env=env,
                                cwd=cwd, stdout=so, stderr=se, stdin=subprocess.DEVNULL,
                                start_new_session=True)
    try:
        proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()
        raise TimeoutError("%s ran past %s s" % (argv[0], timeout))
    finally:
        # Whatever the command left running in the background goes too.
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    seconds = time.monotonic() - started
    output = {}
    for key, path in paths.items():
        with open(path, "rb") as f:
            output[key] = f.read()
        os.unlink(path)
    usage = output["usage"].decode().splitlines()
    code, maxrss = (int(v) for v in usage[-1].split())
    for line in usage:
        if line.startswith("Command terminated by signal"):
            code = -int(line.split()[-1])
    return Run(code, output["stdout"], output["stderr"].decode(errors="replace"), maxrss, seconds)


class Sandbox:
    """A private folder for one run: tmp/ (TMPDIR), home/ (HOME), out/ (where
    the command copies the tree), sentinel/ (must stay as it is) and the
    package.  A short path, so that deep names still fit the stub's buffers."""

    def __init__(self):
        self.root = sandbox.new_folder("sfxh-", short=True)
        self.tmp = os.path.join(self.root, "tmp")
        self.home = os.path.join(self.root, "home")
        self.out = os.path.join(self.root, "out")
        self.sentinel = os.path.join(self.root, "sentinel")
        for d in (self.tmp, self.home, self.out):
            os.makedirs(d)
        sfxpkg.make_tree(self.sentinel, {"keep.txt": "sentinel\n",
                                         "inner": {"precious.txt": "precious\n"}})
        self.package = os.path.join(self.root, "p.sfx")
        self.before = None

    def remove(self):
        sandbox.remove(self.root)

    def env(self, **extra):
        env = dict(os.environ)
        for name in ("SFX_TEST_DOS_FAULTS", "DISPLAY", "XDG_DATA_HOME"):
            env.pop(name, None)
        env.update({"SFX_UI": "batch", "TMPDIR": self.tmp, "HOME": self.home,
                    "HOSTILE_OUT": self.out})
        env.update(extra)
        return env

    def outside(self):
        """Everything in the sandbox but the package, tmp/, home/ and out/."""
        found = listing(self.root)
        return {k: v for k, v in found.items()
                if k.split(os.sep)[0] not in ("tmp", "home", "out", "p.sfx")}

    def run(self, timeout=120, args=(), **env):
        if self.before is None:
            self.before = self.outside()
        return run_measured([self.package] + list(args), self.env(**env), self.root, timeout,
                            self.root)

    def tree(self):
        """What the command found in the folder, or None when it did not run."""
        if not os.path.exists(os.path.join(self.out, "ran")):
            return None
        return listing(os.path.join(self.out, "tree"))

    def temp_entries(self):
        return sorted(os.listdir(self.tmp))

    def home_problems(self):
        """HOME may hold the stub's private (empty) folder chain and nothing else."""
        allowed = {".local", os.path.join(".local", "share"),
                   os.path.join(".local", "share", "corvane-sfx")}
        return sorted(set(listing(self.home)) - allowed)


class HostileTestCase(unittest.TestCase):
    """Checks that every run must pass."""

    sanitized = None

    @classmethod
    def setUpClass(cls):
        if HostileTestCase.sanitized is None:
            HostileTestCase.sanitized = stub_is_sanitized()

    def sandbox(self):
        box_ = Sandbox()
        self.addCleanup(box_.remove)
        return box_

    def assert_clean_run(self, sb, run, label="", statuses=None):
        """The exit status of what the run reported, no crash, nothing changed outside, HOME clean, memory
        bounded, and the folder gone after a stopped extraction."""
        where = "%s: %s" % (label, run.stderr[-2000:])
        if statuses is None:
            statuses = (expected_status(run.stderr),)
        self.assertIn(run.code, statuses, where)
        self.assertNotIn("Sanitizer", run.stderr, where)
        self.assertNotIn("runtime error", run.stderr, where)
        self.assertEqual(sb.outside(), sb.before, "changed outside the folder: " + where)
        self.assertEqual(sb.home_problems(), [], where)
        if not self.sanitized:
            self.assertLess(run.maxrss_kb, MEMORY_LIMIT_KB, where)
        if any(message_prefix(n) in run.stderr for n in STOPPING):
            self.assertEqual(sb.temp_entries(), [], "a stopped extraction left its folder: " + where)
        for name in sb.temp_entries():
            # Only the run's own folder may stay (kept files), never anything else.
            self.assertTrue(name.startswith("PLXR"), name)
