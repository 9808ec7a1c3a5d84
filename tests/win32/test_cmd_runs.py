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
# A program that runs for as long as it is told to: waiting for a dialog
# that never comes.
WAITER = os.environ["SFX_CLICK_DRIVER"]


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

    def package(self, command, name="pkg.exe", extra=None):
        tree = os.path.join(self.work, "tree")
        sfxpkg.make_tree(tree, dict({"a.txt": "alpha\n"}, **(extra or {})))
        shutil.copy(PROBE, os.path.join(tree, "probe.exe"))
        out = os.path.join(self.work, name)
        sfxpkg.make_package(out, [os.path.join(tree, n) for n in sorted(os.listdir(tree))],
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

    def test_words_for_a_batch_program_cannot_expand_or_run_anything(self):
        batch = "@probe.exe %s 0 %%*\r\n" % windows_path(self.report)
        pkg = self.package("setup.cmd", extra={"setup.cmd": batch})
        # Plain words reach the batch program, quoted.
        plain = ["plain", "two words", "C:\\Program Files\\x"]
        out = self.cmd(['"%s" /AUTO -- %s 2>&1' % (windows_path(pkg),
                                                  " ".join('"%s"' % w for w in plain)),
                        "echo status=%ERRORLEVEL%"])
        self.assertIn("status=0", out, out)
        with open(self.report, encoding="utf-8") as f:
            args = [l[4:] for l in f.read().splitlines() if l.startswith("arg=")]
        self.assertEqual(args[1:], plain)
        os.remove(self.report)
        # Words cmd.exe would expand or run: refused before anything is
        # extracted, saying why.
        for word in ("%PATH%", "a&echo pwned", "x|y", "up^", "!x!", 'q"&"', "<in", "line\nbreak"):
            with self.subTest(word=word):
                env = dict(os.environ, SFX_UI="batch")
                env.pop("DISPLAY", None)
                proc = subprocess.run([WINE_RUN, PREFIX, pkg, "/AUTO", "--", "plain", word],
                                      capture_output=True, env=env, timeout=120)
                self.assertEqual(proc.returncode, 2, proc.stderr)
                self.assertIn(b"for a batch program (.cmd, .bat) cannot hold", proc.stderr)
                self.assertFalse(os.path.exists(self.report), "the command ran")
    def test_the_setup_programs_output_reaches_redirected_files_without_a_console(self):
        """As in CI: no console, the package's output redirected; the setup
        program's lines arrive in the same files, in batch and --quiet."""
        setup = "@echo out from setup\r\n@echo err from setup 1>&2\r\n@exit /b 7\r\n"
        pkg = self.package("setup.cmd", extra={"setup.cmd": setup})
        out, err = os.path.join(self.work, "out.txt"), os.path.join(self.work, "err.txt")
        for switches in (["/AUTO"], ["--quiet", "/AUTO"]):
            with self.subTest(switches=switches):
                # Straight from a pipe-less shell, and from a batch file.
                env = dict(os.environ, SFX_UI="batch")
                env.pop("DISPLAY", None)
                with open(out, "wb") as o, open(err, "wb") as e:
                    proc = subprocess.run([WINE_RUN, PREFIX, pkg] + switches, stdout=o,
                                          stderr=e, stdin=subprocess.DEVNULL, env=env,
                                          timeout=120)
                self.assertEqual(proc.returncode, 7)
                with open(out, "rb") as o, open(err, "rb") as e:
                    self.assertIn(b"out from setup", o.read())
                    self.assertIn(b"err from setup", e.read())
                line = '"%s" %s > "%s" 2> "%s"' % (windows_path(pkg), " ".join(switches),
                                                  windows_path(out), windows_path(err))
                status = self.cmd([line, "echo status=%ERRORLEVEL%"])
                self.assertIn("status=7", status)
                with open(out, "rb") as o, open(err, "rb") as e:
                    self.assertIn(b"out from setup", o.read())
                    self.assertIn(b"err from setup", e.read())

    def test_extract_over_a_program_in_use_reports_it_and_fails(self):
        target = os.path.join(self.work, "target")
        os.makedirs(target)
        shutil.copy(WAITER, os.path.join(target, "held.exe"))
        tree = os.path.join(self.work, "tree")
        sfxpkg.make_tree(tree, {"a.txt": "alpha\n"})
        shutil.copy(WAITER, os.path.join(tree, "held.exe"))
        pkg = os.path.join(self.work, "pkg.exe")
        sfxpkg.make_package(pkg, [os.path.join(tree, "a.txt"), os.path.join(tree, "held.exe")],
                            stub=STUB, command="held.exe", description="in use")
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        held = subprocess.Popen([WINE_RUN, PREFIX, os.path.join(target, "held.exe"),
                                 "no such window", "30000", "cancel"], env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            # Until the program runs, its file is not in use.
            out = ""
            for _ in range(60):
                out = self.cmd(['"%s" --extract "%s" 2>&1' % (windows_path(pkg),
                                                              windows_path(target)),
                                "echo status=%ERRORLEVEL%"])
                if "in use" in out:
                    break
            self.assertIn("File %s" % windows_path(os.path.join(target, "held.exe"))
                          .replace("\\", "/").replace("Z:", "Z:"), out.replace("\\", "/"))
            self.assertIn("status=73", out)
            with open(os.path.join(target, "a.txt")) as f:
                self.assertEqual(f.read(), "alpha\n")  # the rest is extracted
        finally:
            held.kill()
            held.wait(timeout=60)

    def test_help_list_and_check_print_to_the_console_they_were_typed_in(self):
        pkg = self.package("probe.exe", extra={"Ελληνικά 日本語.txt": "text\n"})
        out = self.cmd(['"%s" --help' % windows_path(pkg), "echo status=%ERRORLEVEL%",
                        '"%s" --list' % windows_path(pkg), "echo status=%ERRORLEVEL%",
                        '"%s" --check' % windows_path(pkg), "echo status=%ERRORLEVEL%"])
        self.assertIn("Usage: pkg.exe [option...]", out)
        self.assertIn("  Ελληνικά 日本語.txt", out)  # the name as it is made, in UTF-8
        self.assertIn("the package is intact", out)
        self.assertEqual(re.findall(r"status=(\d+)", out), ["0", "0", "0"])
        # Each line in its place: the help's last line before the status.
        self.assertLess(out.index("Usage:"), out.index("status=0"))


if __name__ == "__main__":
    unittest.main()
