"""The shipped stub against its test build: the shipped one holds none of the
test machinery (no symbol of it, no name of a test setting) and runs as it
always does whatever test settings the environment carries; the test build,
which does honour them, shows that each check would catch the machinery."""

import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
import sandbox  # noqa: E402
import sfxpkg  # noqa: E402

SHIPPED = os.environ.get("SFX_STUB")
TEST_BUILD = os.environ.get("SFX_TEST_STUB")

# Symbols of the test doubles, of the test table of host services and of the
# layers' test-control entries.
TEST_SYMBOLS = re.compile(r"ForTest|TestControl|DosFault|FaultyDosCall|ClassicDosCall|MemoryDos"
                          r"|Headless|TestHost|ApplyDosFaults|WritePng")
TEST_SETTINGS = (b"SFX_TEST_", b"SFX_HEADLESS_", b"headless")

SETUP = b"""#!/bin/sh
mkdir -p "$SHIPPED_OUT/tree" && cp -R . "$SHIPPED_OUT/tree" && touch "$SHIPPED_OUT/ran"
"""
FILES = {"setup.sh": (SETUP, 0o755), "readme.txt": "read me\n",
         "docs": {"guide.txt": "x" * 70000}}


def symbols(path):
    """The symbols of a stub: a stripped one keeps them beside it in .debug."""
    if os.path.isfile(path + ".debug"):
        path += ".debug"
    out = subprocess.run(["nm", "-C", path], capture_output=True, check=True).stdout
    found = out.decode(errors="replace").splitlines()
    if not any(" WinMain(" in s for s in found):
        raise AssertionError("no symbols of the program in %s" % path)
    return found


def read_tree(root):
    found = {}
    for folder, dirs, files in os.walk(root):
        for d in dirs:
            found[os.path.relpath(os.path.join(folder, d), root)] = None
        for f in files:
            with open(os.path.join(folder, f), "rb") as fh:
                found[os.path.relpath(os.path.join(folder, f), root)] = fh.read()
    return found


@unittest.skipUnless(SHIPPED and TEST_BUILD, "needs SFX_STUB and SFX_TEST_STUB")
class NoTestMachinery(unittest.TestCase):

    def test_no_symbol_of_the_test_machinery(self):
        shipped = [s for s in symbols(SHIPPED) if TEST_SYMBOLS.search(s)]
        self.assertEqual(shipped, [])
        # The names are ones the test build really has.
        in_test_build = {m.group(0) for s in symbols(TEST_BUILD) for m in [TEST_SYMBOLS.search(s)] if m}
        self.assertGreaterEqual(in_test_build,
                                {"ForTest", "TestControl", "FaultyDosCall", "Headless", "TestHost"})

    def test_no_name_of_a_test_setting(self):
        with open(SHIPPED, "rb") as f:
            shipped = f.read()
        with open(TEST_BUILD, "rb") as f:
            test_build = f.read()
        for name in TEST_SETTINGS:
            self.assertNotIn(name, shipped)
            self.assertIn(name, test_build)


@unittest.skipUnless(SHIPPED and TEST_BUILD, "needs SFX_STUB and SFX_TEST_STUB")
class IgnoresTestSettings(unittest.TestCase):

    def setUp(self):
        self.dir = sandbox.folder(self, "shipped-")
        self.source = sfxpkg.make_tree(os.path.join(self.dir, "source"), FILES)

    def package(self, stub, name):
        path = os.path.join(self.dir, name)
        names = [os.path.join(self.source, n) for n in sorted(os.listdir(self.source))]
        sfxpkg.make_package(path, names, stub=stub, command="setup.sh", description="shipped")
        return path

    def run_package(self, package, out, env, ui="batch"):
        """Runs unattended, with no X server to fall back on."""
        os.makedirs(out)
        run_env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        run_env.update({"SHIPPED_OUT": out, "TMPDIR": self.dir, "SFX_UI": ui})
        run_env.update(env)
        proc = subprocess.run([package, "/AUTO"], capture_output=True, env=run_env, timeout=120)
        return proc

    def test_dos_faults_change_nothing(self):
        faults = {"SFX_TEST_DOS_FAULTS": "classic,mkdir-fail,write-error,read-limit=4096:30",
                  "SFX_TEST_CLOCK_SPEED": "1000", "SFX_TEST_NO_DISPLAY_LIBS": "1"}
        shipped = self.package(SHIPPED, "shipped.run")
        out = os.path.join(self.dir, "out-shipped")
        run = self.run_package(shipped, out, faults)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertTrue(os.path.exists(os.path.join(out, "ran")), run.stderr)
        self.assertEqual(read_tree(os.path.join(out, "tree")), read_tree(self.source))
        # The same settings stop the test build before its command runs.
        test_build = self.package(TEST_BUILD, "test.run")
        control = os.path.join(self.dir, "out-test")
        run = self.run_package(test_build, control, faults)
        self.assertFalse(os.path.exists(os.path.join(control, "ran")), run.stderr)

    def test_headless_is_no_display_of_the_shipped_stub(self):
        # To the shipped stub "headless" is a value SFX_UI does not take: a
        # usage error before anything is extracted.
        for stub, name, status in ((SHIPPED, "shipped", 2), (TEST_BUILD, "test", 0)):
            with self.subTest(stub=name):
                package = self.package(stub, name + ".run")
                snapshot = os.path.join(self.dir, name + ".png")
                script = {"SFX_HEADLESS_SCRIPT": "wait-dialog; snapshot %s" % snapshot,
                          "SFX_HEADLESS_TIMEOUT": "20"}
                out = os.path.join(self.dir, "out-" + name)
                run = self.run_package(package, out, script, ui="headless")
                self.assertEqual(run.returncode, status, run.stderr)
                self.assertEqual(os.path.exists(snapshot), status == 0, run.stderr)
                self.assertEqual(os.path.exists(os.path.join(out, "ran")), status == 0, run.stderr)


if __name__ == "__main__":
    unittest.main()
