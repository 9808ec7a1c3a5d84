"""What the end-to-end tests share: a private folder per test (its own TMPDIR,
HOME and an "outside" folder the package's command reports into), packages
built by mksfx from a file tree, and runs of the real stub."""

import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import sandbox  # noqa: E402
import sfxpkg  # noqa: E402

PROGRAM_TITLE = "Corvane Self-Extractor"

# The setup program of most tests: it records where it ran, what it found and
# the folder's mode into $E2E_OUT, which lies outside the temporary folder.
REPORTING_SETUP = """#!/bin/sh
out="$E2E_OUT"
pwd > "$out/cwd"
find . | sort > "$out/found"
stat -c %a . > "$out/mode"
"""


class PackageTest(sandbox.SandboxTest):
    """A fresh private folder per test: tmp/ (TMPDIR), home/ (HOME), out/
    (where the command reports) and pkg/ (the package's files)."""

    sandbox_prefix = "sfx-e2e-"

    def setUp(self):
        super().setUp()
        self.tmp, self.home, self.out, self.pkg = sandbox.subfolders(self.root, "tmp", "home",
                                                                      "out", "pkg")
        self.package = os.path.join(self.root, "hello.sfx")

    def env(self, **extra):
        env = {"TMPDIR": self.tmp, "HOME": self.home, "E2E_OUT": self.out}
        env.update(extra)
        return env

    def build(self, files=None, refused=None, **options):
        """Packages `files` (a make_tree spec; by default the reporting setup
        program and two files) with the given mksfx options.  With `refused`,
        mksfx must refuse the package with that text, and the package is
        assembled without it, as another tool would write it."""
        if files is None:
            files = {"setup.sh": (REPORTING_SETUP, 0o755), "readme.txt": "hello\n",
                     "docs": {"guide.txt": "guide\n"}}
        sfxpkg.make_tree(self.pkg, files)
        names = [os.path.join(self.pkg, n) for n in sorted(os.listdir(self.pkg))]
        options.setdefault("description", "Hello installer")
        made = sfxpkg.make_package(self.package, names, check=refused is None, **options)
        if refused is not None:
            self.assertEqual(made.code, 1, made.stderr)
            self.assertIn(refused.encode(), made.stderr)
            archive = os.path.join(self.root, "unchecked.zip")
            subprocess.run(["zip", "-qr", archive, "."], cwd=self.pkg, check=True)
            with open(archive, "rb") as f:
                sfxpkg.assemble_package(self.package, f.read(), command=options.get("command", ""),
                                        description=options["description"])
        return made

    def run_stub(self, ui="batch", args=(), timeout=120, **env):
        result = sfxpkg.run_stub(self.package, ui=ui, args=args, env=self.env(**env),
                                 timeout=timeout, cwd=self.root)
        self.stderr = result.stderr.decode(errors="replace")
        return result

    def start_stub(self, ui="batch", args=(), **env):
        """Starts the stub without waiting; its output goes to files."""
        run_env = dict(os.environ)
        run_env["SFX_UI"] = ui
        run_env.update(self.env(**env))
        self.stderr_path = os.path.join(self.root, "stderr.txt")
        self.stderr_file = open(self.stderr_path, "wb")
        proc = subprocess.Popen([self.package] + list(args), env=run_env, cwd=self.root,
                                stdout=subprocess.DEVNULL, stderr=self.stderr_file)
        self.addCleanup(self.stderr_file.close)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        return proc

    def started_stderr(self):
        with open(self.stderr_path) as f:
            return f.read()

    def out_file(self, name):
        path = os.path.join(self.out, name)
        if not os.path.exists(path):
            return None
        with open(path) as f:
            return f.read().strip()

    def wait_for(self, condition, timeout=30):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if condition():
                return True
            time.sleep(0.02)
        return condition()

    def temp_entries(self):
        return sorted(os.listdir(self.tmp))

    def assert_ran_in_fresh_folder(self):
        """The command ran in a new private folder under TMPDIR that held the
        package's files."""
        cwd = self.out_file("cwd")
        self.assertIsNotNone(cwd, "the command did not run")
        self.assertEqual(os.path.dirname(cwd), self.tmp)
        self.assertTrue(os.path.basename(cwd).startswith("PLXR"), cwd)
        self.assertEqual(self.out_file("mode"), "700")
        found = self.out_file("found").splitlines()
        for name in ("./setup.sh", "./readme.txt", "./docs", "./docs/guide.txt"):
            self.assertIn(name, found)
        return cwd

    def assert_box(self, text):
        """In batch mode every message box prints "caption: text"."""
        self.assertIn("%s: %s" % (PROGRAM_TITLE, text), self.stderr)


def own_tests(loader, *cases):
    """The tests each case class defines itself, not those it inherits from the
    suite whose helpers it takes (which that suite runs already)."""
    suite = unittest.TestSuite()
    for case in cases:
        for name in loader.getTestCaseNames(case):
            if name in vars(case):
                suite.addTest(case(name))
    return suite
