#!/usr/bin/env python3
"""mksfx installed like a tool: `cmake --install` into a temporary prefix,
the prefix moved elsewhere, a package made there without --stub and run; the
.deb that `cpack -G DEB` makes, unpacked with dpkg-deb into a scratch root,
doing the same; and both manual pages rendered by `man -l`, saying what
--help says.

Needs SFX_BUILD_DIR (a configured and built tree), SFX_MKSFX and SFX_STUB."""

import filecmp
import os
import re
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import sandbox  # noqa: E402
import sfxpkg  # noqa: E402

BUILD = os.environ["SFX_BUILD_DIR"]
SETUP = "#!/bin/sh\necho \"installed into $PWD\"\n"


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, **kw)


def options_of(help_text):
    """The options --help names, such as --zip-as-is and -L."""
    return set(re.findall(r"(?<![\w-])(--?[A-Za-z][\w-]*|/[A-Z]{3,})", help_text))


class InstalledToolTest(unittest.TestCase):

    def setUp(self):
        self.dir = sandbox.folder(self, "sfx-install-")
        self.files = sfxpkg.make_tree(os.path.join(self.dir, "files"), {
            "setup.sh": (SETUP, 0o755), "docs": {"read me.txt": "hello\n"}})

    def pack_and_run(self, mksfx):
        """Packs with `mksfx` and no --stub, runs the package; returns what
        the package's command printed."""
        out = os.path.join(self.dir, "hello.sfx")
        made = run([mksfx, "-o", out, "--command", "setup.sh", "--",
                    os.path.join(self.files, "setup.sh"), os.path.join(self.files, "docs")])
        self.assertEqual(made.returncode, 0, made.stderr)
        env = dict(os.environ, SFX_UI="batch", TMPDIR=self.dir)
        ran = subprocess.run([out, "/AUTO"], capture_output=True, text=True, env=env,
                             timeout=120)
        self.assertEqual(ran.returncode, 0, ran.stderr)
        os.remove(out)
        return ran.stdout

    def assert_layout(self, root):
        """The files of an installed prefix, the stub the very one built."""
        self.assertTrue(os.access(os.path.join(root, "bin", "mksfx"), os.X_OK))
        stub = os.path.join(root, "libexec", "corvane-sfx", "sfxstub")
        self.assertTrue(filecmp.cmp(stub, os.environ["SFX_STUB"], shallow=False))
        for page in ("mksfx.1", "sfxstub.1"):
            self.assertTrue(os.path.isfile(os.path.join(root, "share", "man", "man1", page)))

    def test_a_moved_prefix_packs_and_runs(self):
        first = os.path.join(self.dir, "prefix")
        installed = run(["cmake", "--install", BUILD, "--prefix", first])
        self.assertEqual(installed.returncode, 0, installed.stderr)
        moved = os.path.join(self.dir, "elsewhere", "tools")
        os.makedirs(os.path.dirname(moved))
        os.rename(first, moved)
        self.assert_layout(moved)
        self.assertIn("installed into ", self.pack_and_run(os.path.join(moved, "bin", "mksfx")))
        # Without a stub anywhere, the message names where it looked.
        os.rename(os.path.join(moved, "libexec"), os.path.join(moved, "gone"))
        missing = run([os.path.join(moved, "bin", "mksfx"), "-o",
                       os.path.join(self.dir, "x.sfx"), os.path.join(self.files, "setup.sh")])
        self.assertEqual(missing.returncode, 1)
        self.assertIn("sfxstub", missing.stderr)

    def test_the_debian_package_installs_and_runs(self):
        if not shutil.which("dpkg-deb"):
            self.skipTest("no dpkg-deb")
        packages = os.path.join(self.dir, "deb")
        made = run(["cpack", "-G", "DEB", "--config", os.path.join(BUILD, "CPackConfig.cmake"),
                    "-B", packages])
        self.assertEqual(made.returncode, 0, made.stdout + made.stderr)
        deb, = [os.path.join(packages, n) for n in os.listdir(packages) if n.endswith(".deb")]
        fields = run(["dpkg-deb", "-f", deb, "Package", "Depends"]).stdout
        self.assertIn("Package: corvane-sfx", fields)
        self.assertIn("libc6", fields)
        root = os.path.join(self.dir, "root")
        self.assertEqual(run(["dpkg-deb", "-x", deb, root]).returncode, 0)
        self.assert_layout(os.path.join(root, "usr"))
        self.assertIn("installed into ",
                      self.pack_and_run(os.path.join(root, "usr", "bin", "mksfx")))

    def test_the_manual_pages_say_what_help_says(self):
        if not shutil.which("man"):
            self.skipTest("no man")
        prefix = os.path.join(self.dir, "prefix")
        self.assertEqual(run(["cmake", "--install", BUILD, "--prefix", prefix]).returncode, 0)
        programs = {"mksfx": os.environ["SFX_MKSFX"], "sfxstub": os.environ["SFX_STUB"]}
        for page, program in programs.items():
            with self.subTest(page=page):
                path = os.path.join(prefix, "share", "man", "man1", page + ".1")
                env = dict(os.environ, MANWIDTH="100", MAN_KEEP_FORMATTING="")
                rendered = run(["man", "-l", path], env=env)
                self.assertEqual(rendered.returncode, 0, rendered.stderr)
                # groff's complaints about the page, not the locale's.
                self.assertNotRegex(rendered.stderr, r"(?i)troff|warning|error", rendered.stderr)
                text = re.sub(r".\x08", "", rendered.stdout)
                self.assertIn(page.upper() + "(1)", text)
                help_text = run([program, "--help"]).stdout
                self.assertEqual(options_of(help_text) - options_of(text), set())
                # Every line of --help is in the page, word for word (the
                # page hyphenates nothing).
                words = " ".join(text.split())
                for line in help_text.splitlines()[1:]:
                    said = " ".join(line.split("  ")[-1].split()).rstrip(":")
                    if said and not said.startswith("usage:"):
                        self.assertIn(said, words, line)

if __name__ == "__main__":
    unittest.main()
