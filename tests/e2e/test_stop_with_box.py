"""A request to end while a message box is open, and the X display going
away, the way a user meets them: the abort question of a slow extraction and
the question of a Cancel while the setup program runs, on a real X server
(Xvfb) and in a real terminal (tmux), ended by a signal or by the server
itself.  The box ends as its Cancel or No, the request goes on: the status is
128 + n (129 for the display gone, a hang-up), the folder is removed, and a
command that was not started never starts."""

import os
import shutil
import signal
import time
import unittest

import test_dialog_faults
import test_terminal
from test_dialog_faults import BIG, SLOW_DISK, WAITING_SETUP
from e2e_support import REPORTING_SETUP, own_tests

# Enough for the command's group to end and the folder to go; far below the
# three seconds a command that ignores the request would be given.
PROMPT = 5


@unittest.skipUnless(shutil.which("Xvfb") and shutil.which("xdotool"), "Xvfb and xdotool needed")
class X11StopTest(test_dialog_faults.DialogFaultsTest):
    def open_box(self, proc, window):
        """Esc on the dialog: a question box opens beside it."""
        self.assertEqual(self.xdotool("key", "--window", window, "Escape").returncode, 0)
        self.assertTrue(self.wait_for(lambda: len(self.visible_windows()) == 2, timeout=30),
                        "no question box: " + self.started_stderr())

    def assert_ended(self, proc, status, started):
        code = proc.wait(timeout=60)
        elapsed = time.monotonic() - started
        self.assertEqual(code, status, self.started_stderr())
        self.assertLess(elapsed, PROMPT, "the stop waited")
        self.assertEqual(self.temp_entries(), [], "the folder stayed")

    def stop_under_the_abort_question(self, stop, status):
        proc, window = self.start_extraction()
        self.open_box(proc, window)
        started = time.monotonic()
        stop(proc)
        self.assert_ended(proc, status, started)
        self.assertIsNone(self.out_file("cwd"), "the command ran after the stop")

    def test_sigterm_under_the_abort_question(self):
        self.stop_under_the_abort_question(lambda proc: proc.send_signal(signal.SIGTERM),
                                           128 + signal.SIGTERM)

    def test_the_x_server_ended_under_the_abort_question_is_a_hang_up(self):
        self.stop_under_the_abort_question(lambda proc: self.stop_xvfb(), 128 + signal.SIGHUP)

    def start_waiting_command(self):
        self.build_slow(WAITING_SETUP)
        proc = self.start_stub(ui="x11", DISPLAY=self.display)
        window = self.wait_for_dialog(proc)
        self.click_at_dialog_units(window, test_dialog_faults.SETUP_CENTRE)
        self.assertTrue(self.wait_for(lambda: self.out_file("cwd") is not None, timeout=60),
                        "the command did not start: " + self.started_stderr())
        return proc, window

    def test_the_cancel_question_while_the_command_runs_ends_with_the_request(self):
        proc, window = self.start_waiting_command()
        self.open_box(proc, window)
        started = time.monotonic()
        proc.send_signal(signal.SIGHUP)
        self.assert_ended(proc, 128 + signal.SIGHUP, started)

    def test_the_x_server_ended_while_the_command_runs_is_a_hang_up(self):
        proc, _ = self.start_waiting_command()
        started = time.monotonic()
        self.stop_xvfb()
        self.assert_ended(proc, 128 + signal.SIGHUP, started)


@unittest.skipUnless(shutil.which("tmux"), "tmux needed")
class TerminalStopTest(test_terminal.TerminalTest):
    def test_the_abort_question_ends_with_the_request(self):
        self.build({"setup.sh": (REPORTING_SETUP, 0o755), "big.bin": BIG, "readme.txt": "x"},
                   command="setup.sh")
        self.start(**SLOW_DISK)
        self.wait_screen(test_terminal.MAIN_CHOICES)
        self.keys("s")
        self.wait_screen("%  Unzipping big.bin")
        self.keys("C-c")
        self.wait_screen("Abort unzip operation?")
        os.kill(self.stub_pid(), signal.SIGTERM)
        self.assertEqual(self.exit_status(), 128 + signal.SIGTERM)
        self.assertIsNone(self.out_file("cwd"), "the command ran after the stop")
        self.assertEqual(self.temp_entries(), [])


def load_tests(loader, tests, pattern):
    return own_tests(loader, X11StopTest, TerminalStopTest)


if __name__ == "__main__":
    unittest.main()
