"""Windows packages run as a Windows user runs them, from cmd.exe under Wine:
the setup program's exit code reaches %ERRORLEVEL% whole, all 32 bits of it
(a crash's 0xC0000005, -1, 65536), and a failure never reads 0.

Environment: SFX_MKSFX, SFX_STUB, SFX_PROBE, SFX_WINE_RUN, SFX_WINE_PREFIX.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
import sfxpkg  # noqa: E402

STUB = os.environ["SFX_STUB"]
PROBE = os.environ["SFX_PROBE"]
WINE_RUN = os.environ["SFX_WINE_RUN"]
PREFIX = os.environ["SFX_WINE_PREFIX"]


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def signed32(code):
    """An exit code as cmd.exe shows it: a signed 32-bit number."""
    return code - (1 << 32) if code >= 1 << 31 else code


class CmdRunTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="sfx-cmd-")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.report = os.path.join(self.work, "report.txt")

    def package(self, command, name="pkg.exe"):
        tree = os.path.join(self.work, "tree")
        sfxpkg.make_tree(tree, {"a.txt": "alpha\n"})
        shutil.copy(PROBE, os.path.join(tree, "probe.exe"))
        out = os.path.join(self.work, name)
        sfxpkg.make_package(out, [os.path.join(tree, "a.txt"), os.path.join(tree, "probe.exe")],
                            stub=STUB, command=command, description="cmd runs")
        return out

    def cmd(self, lines, env=None):
        """Runs a batch file of `lines` with cmd /c; returns its output, the
        lines cmd printed."""
        script = os.path.join(self.work, "run.cmd")
        with open(script, "w", newline="\r\n") as f:
            f.write("@echo off\n" + "\n".join(lines) + "\n")
        run_env = dict(os.environ, SFX_UI="batch")
        run_env.pop("DISPLAY", None)
        run_env.update(env or {})
        proc = subprocess.run([WINE_RUN, PREFIX, "cmd", "/c", windows_path(script)],
                              capture_output=True, env=run_env, timeout=180)
        return proc.stdout.decode("utf-8", "replace").replace("\r\n", "\n")

    def errorlevel(self, pkg, *args):
        words = " ".join(['"%s"' % windows_path(pkg)] + list(args))
        out = self.cmd([words, "echo status=%ERRORLEVEL%"])
        found = re.findall(r"status=(-?\d+)", out)
        self.assertEqual(len(found), 1, out)
        return int(found[0])

    def test_the_setup_programs_exit_code_is_passed_on_whole(self):
        for code in (0, 3, 255, 256, 65536, 0xFFFFFFFF, 0xFFFFFFFE, 0xC0000005, 0x7FFFFFFF):
            with self.subTest(code=hex(code)):
                pkg = self.package("probe.exe %s %d" % (windows_path(self.report), code))
                self.assertEqual(self.errorlevel(pkg, "/AUTO"), signed32(code))
                self.assertTrue(os.path.exists(self.report), "the command ran")
                os.remove(self.report)

    def test_the_packages_own_failures_are_never_zero(self):
        pkg = self.package("missing.exe")
        self.assertEqual(self.errorlevel(pkg, "/AUTO"), 126)
        self.assertEqual(self.errorlevel(pkg, "--no-such-option"), 2)
        with open(pkg, "r+b") as f:
            f.seek(sfxpkg.package_info(pkg)["config_offset"] + 2)
            byte = f.read(1)
            f.seek(-1, 1)
            f.write(bytes([byte[0] ^ 0x40]))
        self.assertEqual(self.errorlevel(pkg, "/AUTO"), 65)


if __name__ == "__main__":
    unittest.main()
