"""A request to end while a message box is open, and the X display going
away, the way a user meets them: every box the package shows (About, an
error, the abort question, the question of a Cancel while the setup program
runs, the "&Done" question) and the wait for "&Done", on a real X server
(Xvfb) and in a real terminal (tmux), ended by SIGTERM, SIGHUP, SIGINT or
the server itself.  The box ends as its Cancel or No and the request goes
on: the status is 128 + n (129 for the display gone, a hang-up), never the
command's own, the folder is removed, and a command that was not started
never starts.  Before "&Setup" nothing is made yet and a signal
ends the program as it ends any (the shell sees 128 + n too); an error found
first keeps its own status (65 for damage)."""

import os
import shutil
import signal
import sys
import time
import unittest

import test_dialog_faults
import test_terminal
import test_x11
from test_dialog_faults import BIG, SLOW_DISK, WAITING_SETUP
from e2e_support import REPORTING_SETUP, own_tests

# Enough for the command's group to end and the folder to go; far below the
# three seconds a command that ignores the request would be given.
PROMPT = 5
SIGNALS = (signal.SIGTERM, signal.SIGHUP, signal.SIGINT)
# The boxes: each with the status a stop under it ends with (None: that of
# the stop itself), and whether the setup command has run by then.
BOXES = [("About", None, False), ("an error", 65, False), ("the abort question", None, False),
         ("the Cancel question while the command runs", None, True),
         ('the "&Done" question', None, True), ('the "&Done" wait', None, True)]
# The command of the WAIT-mode packages fails, so that a stop's status cannot
# be taken for the command's.
FAILING_SETUP = REPORTING_SETUP + "exit 7\n"


def children_of(pid):
    """The processes whose parent is `pid`."""
    found = []
    for entry in os.listdir("/proc"):
        try:
            with open("/proc/%s/stat" % entry) as f:
                if int(f.read().rsplit(")", 1)[1].split()[1]) == pid:
                    found.append(int(entry))
        except (OSError, ValueError):
            pass
    return found


class BoxCases:
    """What the front ends share: the packages behind each box and what must
    hold once the stop has ended the package."""

    def build_for(self, box):
        if box == "an error":
            self.build({"setup.sh": (REPORTING_SETUP, 0o755), "a.txt": "the damaged entry\n"},
                       command="setup.sh")
            with open(self.package, "r+b") as f:
                data = f.read()
                f.seek(data.index(b"the damaged entry"))
                f.write(b"T")
        elif box == "the Cancel question while the command runs":
            self.build({"setup.sh": (WAITING_SETUP, 0o755)}, command="setup.sh")
        elif box.startswith('the "&Done"'):
            self.build({"setup.sh": (FAILING_SETUP, 0o755)}, command="setup.sh", wait=True)
        else:
            self.build({"setup.sh": (REPORTING_SETUP, 0o755), "big.bin": BIG},
                       command="setup.sh", about="About this package")

    def expected(self, box, stop):
        status = dict((b, s) for b, s, _ in BOXES)[box]
        return 128 + stop if status is None else status

    def clear_out(self):
        for name in os.listdir(self.out):
            os.remove(os.path.join(self.out, name))

    def assert_command(self, box):
        ran = dict((b, r) for b, _, r in BOXES)[box]
        if not ran:
            self.assertIsNone(self.out_file("cwd"), "the command ran after the stop")


@unittest.skipUnless(shutil.which("Xvfb") and shutil.which("xdotool"), "Xvfb and xdotool needed")
class X11StopTest(test_dialog_faults.DialogFaultsTest, BoxCases):
    def open_box(self, box):
        """Starts the package and opens `box`; returns the process."""
        self.build_for(box)
        slow = SLOW_DISK if box == "the abort question" else {}
        proc = self.start_stub(ui="x11", DISPLAY=self.display, **slow)
        window = self.wait_for_dialog(proc)
        if box == "About":
            self.click_at_dialog_units(window, test_x11.ABOUT_CENTRE)
        else:
            self.click_at_dialog_units(window, test_x11.SETUP_CENTRE)
        if box == "the abort question":
            self.assertTrue(self.wait_for(lambda: any(
                os.path.exists(os.path.join(self.tmp, d, "big.bin"))
                for d in os.listdir(self.tmp))), "the extraction did not start")
        if box == "the Cancel question while the command runs":
            self.assertTrue(self.wait_for(lambda: self.out_file("cwd") is not None, timeout=60))
        if box.startswith('the "&Done"'):
            # The command has reported and ended: "&Done" is awaited.
            self.assertTrue(self.wait_for(lambda: self.out_file("mode") is not None and
                                          not children_of(proc.pid), timeout=60))
            if box == 'the "&Done" wait':
                return proc
        if box in ("the abort question", "the Cancel question while the command runs",
                   'the "&Done" question'):
            self.assertEqual(self.xdotool("key", "--window", window, "Escape").returncode, 0)
        self.assertTrue(self.wait_for(lambda: len(self.visible_windows()) == 2, timeout=30),
                        "no box for %s: %s" % (box, self.started_stderr()))
        return proc

    def test_every_box_ends_with_the_stop(self):
        stops = [(signal.Signals(n).name, n) for n in SIGNALS] + [("the X server ended", 0)]
        for box, _, _ in BOXES:
            for stop_name, stop in stops:
                with self.subTest(box=box, stop=stop_name):
                    self.clear_out()
                    if self.xvfb.poll() is not None:
                        self.start_xvfb()
                    proc = self.open_box(box)
                    started = time.monotonic()
                    if stop == 0:
                        self.stop_xvfb()
                    else:
                        proc.send_signal(stop)
                    code = proc.wait(timeout=60)
                    self.assertLess(time.monotonic() - started, PROMPT, "the stop waited")
                    expected = self.expected(box, stop or signal.SIGHUP)
                    # Before "&Setup" a signal ends the program as it ends any.
                    allowed = (expected, -stop) if box == "About" and stop else (expected,)
                    self.assertIn(code, allowed, self.started_stderr())
                    self.assertEqual(self.temp_entries(), [], "the folder stayed")
                    self.assert_command(box)

    def test_the_x_server_ended_while_the_command_runs_is_a_hang_up(self):
        self.build_for("the Cancel question while the command runs")
        proc = self.start_stub(ui="x11", DISPLAY=self.display)
        window = self.wait_for_dialog(proc)
        self.click_at_dialog_units(window, test_x11.SETUP_CENTRE)
        self.assertTrue(self.wait_for(lambda: self.out_file("cwd") is not None, timeout=60))
        started = time.monotonic()
        self.stop_xvfb()
        self.assertEqual(proc.wait(timeout=60), 128 + signal.SIGHUP, self.started_stderr())
        self.assertLess(time.monotonic() - started, PROMPT, "the stop waited")
        self.assertEqual(self.temp_entries(), [], "the folder stayed")

    def test_the_x_server_ended_before_setup_is_a_hang_up(self):
        self.build_for("About")
        proc = self.start_stub(ui="x11", DISPLAY=self.display)
        self.wait_for_dialog(proc)
        self.stop_xvfb()
        self.assertEqual(proc.wait(timeout=60), 128 + signal.SIGHUP, self.started_stderr())
        self.assertIsNone(self.out_file("cwd"))
        self.assertEqual(self.temp_entries(), [])


@unittest.skipUnless(shutil.which("tmux"), "tmux needed")
class TerminalStopTest(test_terminal.TerminalTest, BoxCases):
    def open_box(self, box, status_path):
        """Types the package's line at the shell, through a keeper that
        writes its status to `status_path`, and opens `box`."""
        self.build_for(box)
        slow = SLOW_DISK if box == "the abort question" else {}
        self.start(wrap="%s %s %s" % (sys.executable, self.keeper, status_path), **slow)
        self.wait_screen(test_terminal.MAIN_CHOICES)
        if box == "About":
            self.keys("a")
            self.wait_screen("About this package")
            return
        self.keys("s")
        if box == "an error":
            self.wait_screen("Bad CRC")
        elif box == "the abort question":
            self.wait_screen("%  Unzipping big.bin")
            self.keys("C-c")
            self.wait_screen("Abort unzip operation?")
        else:
            self.assertTrue(self.wait_for(lambda: self.out_file("mode") is not None and
                                          not children_of(self.stub_pid())))
            self.wait_screen("[D]one")
            if box == 'the "&Done" wait':
                return
            self.keys("d")
            self.wait_screen("Are you sure that the SETUP program has completed?")

    def test_every_box_ends_with_the_stop(self):
        self.keeper = os.path.join(self.root, "keeper.py")
        with open(self.keeper, "w") as f:
            f.write(test_terminal.STATUS_KEEPER)
        # The terminal is the command's while it runs: no Cancel question there.
        boxes = [b for b, _, _ in BOXES if b != "the Cancel question while the command runs"]
        for box in boxes:
            for stop in SIGNALS:
                with self.subTest(box=box, stop=signal.Signals(stop).name):
                    self.clear_out()
                    status_path = os.path.join(self.root, "status-%d-%d" % (boxes.index(box),
                                                                            stop))
                    self.open_box(box, status_path)
                    started = time.monotonic()
                    os.kill(self.stub_pid(), stop)
                    self.assertTrue(self.wait_for(lambda: os.path.exists(status_path) and
                                                  open(status_path).read(), timeout=PROMPT))
                    self.assertLess(time.monotonic() - started, PROMPT, "the stop waited")
                    with open(status_path) as f:
                        self.assertEqual(int(f.read()), self.expected(box, stop), self.screen())
                    self.assertEqual(self.temp_entries(), [], "the folder stayed")
                    self.assert_command(box)


def load_tests(loader, tests, pattern):
    return own_tests(loader, X11StopTest, TerminalStopTest)


if __name__ == "__main__":
    unittest.main()
