"""What the tables that run on both hosts share: a sandbox per case (the
package, a sentinel tree beside it that must stay as it is, the report file
of the package's command), packages whose command is the probe
(tests/support/probe.cpp, built for the host), runs of the shipped stub in
batch mode through the host (tests/support/hosts.py), and the checks every
run must pass.

A case that must end otherwise on one host says so in its row, with the
reason (HOST_DIFFERENCES collects them for the summary at the end).

Environment: SFX_HOST, SFX_MKSFX, SFX_STUB (the shipped stub of the host),
SFX_PROBE, and for Windows SFX_WINE_RUN and SFX_WINE_PREFIX."""

import os
import re
import shutil
import stat
import sys
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import hosts  # noqa: E402
import sandbox  # noqa: E402
import sfxpkg  # noqa: E402

TITLE = "Corvane Self-Extractor"
MSG = sfxpkg.messages()
HOST = hosts.current()
STUB = os.environ["SFX_STUB"]
PROBE = os.environ["SFX_PROBE"]
PROBE_NAME = "probe" + HOST.program_suffix
HEADER_CORRUPT = ("Corvane Self-Extractor header corrupt.  Possible cause:  bad disk or file "
                  "transfer error")

# mksfx refuses a command whose program is not in a Linux package; for a
# Windows package it only warns, since the program may be one of the system's.
NOT_IN_PACKAGE = {"posix": {"refused": "is not in the package"},
                  "win32": {"warned": "is not in the package; the target machine must have it"}}

# (table, case, host, what happens there, why): printed after the suites.
HOST_DIFFERENCES = []


def box(text):
    """What a message box prints in batch mode: the program's name once."""
    return text if text.startswith(TITLE) else "%s: %s" % (TITLE, text)


def message(name, *args):
    return box(MSG[name] % args if args else MSG[name])


def fnv(data):
    """The probe's hash of a file's bytes (FNV-1a, 64 bits)."""
    value = 0xcbf29ce484222325
    for byte in data:
        value = ((value ^ byte) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return "%016x" % value


def for_host(value):
    """A row's value, or its value on this host when it is a dict by host
    name ("posix", "win32")."""
    if isinstance(value, dict) and set(value) <= {"posix", "win32"} and value:
        return value[HOST.name]
    return value


def snapshot(root, skip=()):
    """Every entry under `root` but `skip`: relative path -> bytes, or None for a folder."""
    found = {}
    for folder, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if os.path.relpath(os.path.join(folder, d), root) not in skip]
        for name in dirs + files:
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, root)
            if rel in skip:
                continue
            if stat.S_ISREG(os.lstat(path).st_mode):
                with open(path, "rb") as f:
                    found[rel] = f.read()
            else:
                found[rel] = None
    return found


class Report:
    """What the probe wrote: its folder, the files it found (name -> (size,
    hash)), the folders, its arguments."""

    def __init__(self, path):
        self.cwd, self.files, self.folders, self.args = None, {}, set(), []
        with open(path, encoding="utf-8", errors="replace") as f:
            lines = f.read().splitlines()
        sizes = {}
        for line in lines:
            key, _, value = line.partition("=")
            if key == "cwd":
                self.cwd = value
            elif key == "file":
                name, _, size = value.partition(" size=")
                if size:
                    sizes[name] = int(size)
                else:
                    self.folders.add(name)
            elif key == "fnv":
                digest, _, name = value.partition(" ")
                self.files[name] = (sizes[name], digest)
            elif key == "arg":
                self.args.append(value)


class BothHostsTest(sandbox.SandboxTest):
    """A sandbox per case: root/ holds the package, sentinel/ (must not
    change), pkg/ (the files packed) and report.txt (the probe's)."""

    sandbox_prefix = "sfxb-"
    sandbox_short = True

    def setUp(self):
        super().setUp()
        self.env = HOST.private_env(self.root)
        sfxpkg.make_tree(os.path.join(self.root, "sentinel"),
                         {"keep.txt": "sentinel\n", "inner": {"precious.txt": "precious\n"}})
        self.package = os.path.join(self.root, "hello" + HOST.package_suffix)
        self.report_path = os.path.join(self.root, "report.txt")
        self.temp_before = HOST.temp_entries(self.root)

    @classmethod
    def setUpClass(cls):
        HOST.open()

    @classmethod
    def tearDownClass(cls):
        HOST.close()

    def probe_command(self, status=0, extra=""):
        """The package's command: the probe, reporting to the sandbox."""
        command = "%s %s %d" % (PROBE_NAME, HOST.path(self.report_path), status)
        return command + (" " + extra if extra else "")

    def files(self, extra=None):
        """The probe and two files, one in a folder, as a make_tree spec."""
        with open(PROBE, "rb") as f:
            tree = {PROBE_NAME: (f.read(), 0o755), "readme.txt": "hello\n",
                    "docs": {"guide.txt": "guide\n" * 300}}
        tree.update(extra or {})
        return tree

    def build(self, files=None, command=None, refused=None, warned=None, **options):
        """Packs `files` with mksfx (the probe's command by default).  With
        `refused`, mksfx must refuse the package with that text, and the
        package is assembled without it, as another tool would write it; with
        `warned`, mksfx must make it and give that warning."""
        pkg = os.path.join(self.root, "pkg")
        shutil.rmtree(pkg, ignore_errors=True)
        sfxpkg.make_tree(pkg, files if files is not None else self.files())
        names = [os.path.join(pkg, n) for n in sorted(os.listdir(pkg))]
        options.setdefault("description", "Both hosts")
        command = command if command is not None else self.probe_command()
        made = sfxpkg.make_package(self.package, names, stub=STUB, command=command,
                                   check=refused is None, **options)
        if warned is not None:
            self.assertIn(warned.encode(), made.stderr)
        if refused is not None:
            self.assertEqual(made.code, 1, made.stderr)
            self.assertIn(refused.encode(), made.stderr)
            archive = os.path.join(self.root, "unchecked.zip")
            with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
                for folder, _, found in os.walk(pkg):
                    for name in sorted(found):
                        path = os.path.join(folder, name)
                        z.write(path, os.path.relpath(path, pkg))
            with open(archive, "rb") as f:
                self.assemble(f.read(), command=command)

    def assemble(self, archive_bytes, command=None):
        """The package as another tool would write it, without mksfx's checks."""
        sfxpkg.assemble_package(self.package, archive_bytes, stub=STUB,
                                command=command if command is not None else self.probe_command(),
                                description="Both hosts")

    def outside(self):
        return snapshot(self.root, skip={"report.txt", "tmp", "home",
                                         os.path.basename(self.package)})

    def run_package(self, args=(), timeout=120, **env):
        """One batch run; checks that nothing beside the package changed."""
        before = self.outside()
        run_env = dict(self.env, SFX_UI="batch")
        run_env.update(env)
        result = HOST.run([self.package] + list(args), env=run_env, cwd=self.root,
                          timeout=timeout)
        self.stderr = result.stderr.decode(errors="replace")
        self.assertNotIn("Sanitizer", self.stderr)
        self.assertNotIn("runtime error", self.stderr)
        self.assertEqual(self.outside(), before, "changed beside the package: " + self.stderr)
        return result

    def report(self):
        """The probe's report, or None when the command did not run."""
        if not os.path.exists(self.report_path):
            return None
        return Report(self.report_path)

    def new_temp_entries(self):
        return sorted(set(HOST.temp_entries(self.root)) - set(self.temp_before))

    def assert_folder_removed(self):
        self.assertEqual(self.new_temp_entries(), [], "the run left its folder")

    def assert_ran_in_fresh_folder(self, report):
        """The command ran in a new folder PLXR... in the temporary folder."""
        self.assertIsNotNone(report, "the command did not run: " + self.stderr)
        folder = HOST.local_path(report.cwd)
        self.assertEqual(os.path.realpath(os.path.dirname(folder)),
                         os.path.realpath(HOST.temp_folder(self.root)))
        self.assertRegex(os.path.basename(folder), r"^PLXR[0-9A-F]{8}$")

    def in_run_folder(self, name):
        """A pattern for the path of `name` (with '/') in the run's folder, as
        the stub's messages give it."""
        sep = re.escape(HOST.sep)
        return (re.escape(HOST.stub_temp_folder(self.root)) + sep + "PLXR[0-9A-F]{8}" + sep
                + sep.join(re.escape(part) for part in name.split("/")))

    def note_difference(self, table, case, outcome, why):
        HOST_DIFFERENCES.append((table, case, HOST.name, outcome, why))


def print_differences():
    if HOST_DIFFERENCES:
        sys.stderr.write("\ncases that end otherwise on this host (%s):\n" % HOST.name)
        for table, case, host, outcome, why in HOST_DIFFERENCES:
            sys.stderr.write("  %s / %s: %s (%s)\n" % (table, case, outcome, why))
