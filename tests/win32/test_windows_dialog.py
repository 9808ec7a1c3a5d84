"""The dialog of a Windows package under Wine on an X server (Xvfb): the
package runs without /AUTO, the real dialog appears, found by its title with
its description and buttons, and a press on one of them (by click_driver.exe,
our own small driver program) has the dialog's effect: "&Setup" extracts the
package, runs its command (the probe) in the temporary folder and removes the
folder; "Cancel" ends with status 1 and extracts nothing; "&About" shows the
package's About text; a click on "Cancel" (or Esc) while the progress bar shows asks
"Abort unzip operation?": Yes ends the run with status 1, the command not run
and the folder removed; No lets the extraction go on to its end.

Environment: SFX_MKSFX, SFX_STUB, SFX_PROBE, SFX_CLICK_DRIVER, SFX_WINE_RUN
and SFX_WINE_PREFIX (a prefix of this test's own: every Wine program in it is
ended after each case).
"""

import os
import re
import struct
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
import sandbox  # noqa: E402
import sfxpkg  # noqa: E402

STUB = os.environ["SFX_STUB"]
TEST_STUB = os.environ["SFX_TEST_STUB"]
PROBE = os.environ["SFX_PROBE"]
DRIVER = os.environ["SFX_CLICK_DRIVER"]
WINE_RUN = os.environ["SFX_WINE_RUN"]
PREFIX = os.environ["SFX_WINE_PREFIX"]
RUN_TIMEOUT = 120
FIND_TIMEOUT_MS = 60000
DESCRIPTION = "Windows test\nA package for Windows."


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def linux_path(path):
    drive, rest = path[0].upper(), path[2:].replace("\\", "/")
    return rest if drive == "Z" else os.path.join(PREFIX, "drive_c") + rest


def temp_folders():
    found = set()
    for parent in ("users",):
        root = os.path.join(PREFIX, "drive_c", parent)
        for user in os.listdir(root) if os.path.isdir(root) else []:
            for temp in ("Temp", os.path.join("AppData", "Local", "Temp")):
                folder = os.path.join(root, user, temp)
                if os.path.isdir(folder):
                    found.update(os.path.join(folder, name) for name in os.listdir(folder))
    return found


def write_icon(path, bgra=(0x40, 0xC0, 0x20, 0xFF), side=16):
    """A one-colour 32-bit icon file with its AND mask."""
    pixels = bytes(bgra) * (side * side)
    mask = bytes(side * 4)
    image = struct.pack("<IiiHHIIiiII", 40, side, side * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    image += pixels + mask
    head = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32,
                                                      len(image), 22)
    with open(path, "wb") as f:
        f.write(head + image)


def end_wine():
    env = dict(os.environ, WINEPREFIX=PREFIX)
    subprocess.run(["wineserver", "-k"], env=env, capture_output=True, timeout=60)
    subprocess.run(["wineserver", "-w"], env=env, capture_output=True, timeout=60)


class XServer:
    """An Xvfb of the test's own, on a display number it picks itself."""

    def __init__(self):
        read, write = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            self.display = ":" + f.readline().strip()

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=30)


class OnXServer(unittest.TestCase):
    """Cases sharing one X server; no Wine program outlives the class."""

    @classmethod
    def setUpClass(cls):
        cls.x = XServer()

    @classmethod
    def tearDownClass(cls):
        end_wine()
        cls.x.stop()


class WindowsDialogTest(OnXServer):

    def setUp(self):
        self.work = sandbox.folder(self, "sfx-windlg-")
        # Nothing of a case outlives it, whatever became of its programs.
        self.addCleanup(end_wine)
        self.report = os.path.join(self.work, "report.txt")

    def package(self, stub=STUB, big=False, **options):
        root = os.path.join(self.work, "tree")
        sfxpkg.make_tree(root, {"a.txt": "alpha\n", "sub": {"b.txt": "beta beta\n"}})
        if big:
            with open(os.path.join(root, "sub", "data.bin"), "wb") as f:
                f.write(os.urandom(3000000))
        shutil.copy(PROBE, os.path.join(root, "probe.exe"))
        out = os.path.join(self.work, "pkg.exe")
        sfxpkg.make_package(out, [os.path.join(root, n) for n in ("a.txt", "sub", "probe.exe")],
                            stub=stub, command="probe.exe %s 0" % windows_path(self.report),
                            description=DESCRIPTION, **options)
        return out

    def env(self, **extra):
        env = dict(os.environ, DISPLAY=self.x.display, **extra)
        env.pop("SFX_UI", None)  # unset: the dialog on the desktop
        return env

    def press(self, pkg, title, action, **stub_env):
        """Runs the package and the driver beside it; returns the package's
        exit status and the driver's report lines."""
        stub = subprocess.Popen([WINE_RUN, PREFIX, pkg], env=self.env(**stub_env),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            driver = subprocess.run([WINE_RUN, PREFIX, DRIVER, title, str(FIND_TIMEOUT_MS), action],
                                    env=self.env(), capture_output=True, text=True,
                                    timeout=RUN_TIMEOUT)
            self.assertEqual(driver.returncode, 0, "driver: " + driver.stdout + driver.stderr)
            _, err = stub.communicate(timeout=RUN_TIMEOUT)
        finally:
            if stub.poll() is None:
                end_wine()
                stub.wait(timeout=60)
        return stub.returncode, driver.stdout.splitlines(), err

    def assert_dialog(self, lines):
        self.assertIn("description=" + DESCRIPTION.replace("\n", "\\n"), lines)
        for button in ("&Setup", "Cancel", "&About"):
            self.assertIn("button=" + button, lines)

    def test_setup_runs_the_command_in_the_temporary_folder_and_removes_it(self):
        pkg = self.package()
        before = temp_folders()
        code, lines, err = self.press(pkg, "Corvane Self-Extractor [pkg.exe]", "setup")
        self.assert_dialog(lines)
        self.assertEqual(code, 0, err)
        with open(self.report, encoding="utf-8") as f:
            report = f.read().splitlines()
        cwd = report[0].partition("=")[2]
        self.assertRegex(cwd, r"\\Temp\\PLXR[0-9A-F]{8}$")
        self.assertIn("file=sub/b.txt size=10", report)
        self.assertFalse(os.path.exists(linux_path(cwd)), "the temporary folder is removed")
        self.assertEqual(temp_folders(), before, "nothing is left in the temporary folder")

    def test_the_packages_icon_shows_on_the_dialog(self):
        for with_icon in (True, False):
            with self.subTest(with_icon=with_icon):
                icon = os.path.join(self.work, "package.ico")
                write_icon(icon)
                pkg = self.package(icon=icon if with_icon else None)
                code, lines, err = self.press(pkg, "Corvane Self-Extractor [pkg.exe]", "cancel")
                self.assertIn("icon=shown" if with_icon else "icon=none", lines)
                self.assertEqual(code, 1, err)
                end_wine()

    def test_cancel_ends_with_status_1_and_extracts_nothing(self):
        pkg = self.package(title="Install the test")
        before = temp_folders()
        code, lines, err = self.press(pkg, "Install the test", "cancel")
        self.assert_dialog(lines)
        self.assertEqual(code, 1, err)
        self.assertFalse(os.path.exists(self.report), "the command never ran")
        self.assertEqual(temp_folders(), before, "nothing was extracted")

    def test_about_shows_the_package_about_text(self):
        pkg = self.package(about="Made for the About test.")
        code, lines, err = self.press(pkg, "Corvane Self-Extractor [pkg.exe]", "about")
        about = [l for l in lines if l.startswith("about=")]
        self.assertEqual(len(about), 1, lines)
        # The package's text, a blank, two line feeds and a blank, then the program.
        self.assertTrue(about[0].startswith("about=Made for the About test. \\n\\n Corvane "
                                            "Self-Extractor"), about[0])
        self.assertEqual(code, 1, err)  # closed with Cancel after the box

    def test_in_wait_mode_done_ends_the_run_after_the_command(self):
        pkg = self.package(wait=True)
        before = temp_folders()
        code, lines, err = self.press(pkg, "Corvane Self-Extractor [pkg.exe]", "done")
        self.assertIn("button=&Done", lines)
        questions = [l for l in lines if l.startswith("question=")]
        self.assertEqual(len(questions), 1, lines)
        self.assertTrue(questions[0].startswith(
            "question=Are you sure that the SETUP program has completed?"), questions[0])
        self.assertEqual(code, 0, err)
        self.assertTrue(os.path.exists(self.report), "the command ran before Done")
        self.assertEqual(temp_folders(), before, "the folder is removed after Done")

    def test_a_click_or_a_key_during_the_extraction_asks_and_yes_aborts(self):
        for action in ("abort", "abort-key"):
            with self.subTest(action=action):
                # The test stub's slow disk makes the extraction last.
                pkg = self.package(stub=TEST_STUB, big=True)
                before = temp_folders()
                code, lines, err = self.press(pkg, "Corvane Self-Extractor [pkg.exe]", action,
                                              SFX_TEST_DOS_FAULTS="write-delay=15")
                self.assertIn("meter=shown", lines)
                self.assertIn("question=Abort unzip operation?", lines)
                self.assertEqual(code, 1, err)
                self.assertFalse(os.path.exists(self.report), "the command never ran")
                self.assertEqual(temp_folders(), before, "what was extracted is removed")
                end_wine()

    def test_no_to_the_abort_question_lets_the_extraction_go_on(self):
        pkg = self.package(stub=TEST_STUB, big=True)
        before = temp_folders()
        # Slow enough to be clicked in, short enough to be waited for.
        code, lines, err = self.press(pkg, "Corvane Self-Extractor [pkg.exe]", "abort-no",
                                      SFX_TEST_DOS_FAULTS="write-delay=3")
        self.assertIn("question=Abort unzip operation?", lines)
        self.assertEqual(code, 0, err)
        with open(self.report, encoding="utf-8") as f:
            self.assertIn("file=sub/data.bin size=3000000", f.read().splitlines())
        self.assertEqual(temp_folders(), before, "the folder is removed after the command")


class InterfaceChoiceTest(unittest.TestCase):
    """SFX_UI on Windows, without an X server: the interfaces of other hosts
    are refused as usage errors; unset, a desktop that can show no window
    (Wine without a display) leaves the package to run unattended."""

    def setUp(self):
        self.work = sandbox.folder(self, "sfx-winui-")
        self.addCleanup(end_wine)
        self.report = os.path.join(self.work, "report.txt")
        self.pkg = os.path.join(self.work, "pkg.exe")
        shutil.copy(PROBE, os.path.join(self.work, "probe.exe"))
        sfxpkg.make_package(self.pkg, [os.path.join(self.work, "probe.exe")], stub=STUB,
                            command="probe.exe %s 0" % windows_path(self.report),
                            description=DESCRIPTION)

    def run_package(self, ui, *args):
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        env.pop("SFX_UI", None)
        if ui is not None:
            env["SFX_UI"] = ui
        return subprocess.run([WINE_RUN, PREFIX, self.pkg] + list(args), env=env,
                              capture_output=True, timeout=RUN_TIMEOUT)

    def test_other_hosts_interfaces_are_usage_errors(self):
        for ui in ("x11", "terminal"):
            with self.subTest(ui=ui):
                result = self.run_package(ui, "/AUTO")
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(b"SFX_UI=%s is not offered on Windows" % ui.encode(), result.stderr)
                self.assertFalse(os.path.exists(self.report), "nothing ran")

    def test_without_a_desktop_the_package_runs_unattended(self):
        result = self.run_package(None)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(os.path.exists(self.report), "the command ran")


if __name__ == "__main__":
    unittest.main()
