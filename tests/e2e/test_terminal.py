"""The terminal front end in a real terminal: the real stub run in a tmux pane
with no X display, driven with send-keys and read back with capture-pane.
Skipped when tmux is missing."""

import os
import shutil
import signal
import subprocess
import tempfile
import unittest

from e2e_support import PackageTest, REPORTING_SETUP
from test_dialog_faults import BIG, SLOW_DISK

TITLE_LINE = "== Corvane Self-Extractor [hello.sfx] =="
MAIN_CHOICES = "[S]etup  [C]ancel  [A]bout   Enter = Setup"


@unittest.skipUnless(shutil.which("tmux"), "tmux needed")
class TerminalTest(PackageTest):
    def setUp(self):
        super().setUp()
        self.new_server()

    def new_server(self):
        """A tmux server of this test's own, on a socket of its own."""
        self.socket = tempfile.mktemp(prefix="tmux", dir=self.root)
        socket = self.socket
        self.addCleanup(lambda: subprocess.run(["tmux", "-S", socket, "kill-server"],
                                               capture_output=True))

    def stub_pid(self):
        """The stub's process: the child of the pane's shell."""
        shell = self.tmux("list-panes", "-t", "t", "-F", "#{pane_pid}").stdout.split()[0]
        children = subprocess.run(["ps", "--ppid", shell, "-o", "pid="], capture_output=True,
                                  text=True).stdout.split()
        self.assertEqual(len(children), 1, children)
        return int(children[0])

    def tmux(self, *args):
        return subprocess.run(["tmux", "-S", self.socket] + list(args), capture_output=True,
                              text=True)

    def start(self, args="", then="", **env):
        """Runs the package in a new 100x30 pane; its status follows as
        "EXIT=n", then `then` runs in the same shell."""
        settings = dict(self.env(**env))
        exports = " ".join("%s='%s'" % item for item in settings.items())
        line = "env -u DISPLAY -u SFX_UI %s %s %s; echo EXIT=$?; %s sleep 60" % (
            exports, self.package, args, then)
        result = self.tmux("new-session", "-d", "-s", "t", "-x", "100", "-y", "30", line)
        self.assertEqual(result.returncode, 0, result.stderr)

    def screen(self):
        return self.tmux("capture-pane", "-p", "-t", "t").stdout

    def wait_screen(self, text, timeout=30):
        shown = []
        found = self.wait_for(lambda: shown.append(self.screen()) or text in shown[-1],
                              timeout=timeout)
        self.assertTrue(found, "%r not on the screen:\n%s" % (text, shown[-1]))
        return shown[-1]

    def keys(self, *keys):
        self.assertEqual(self.tmux("send-keys", "-t", "t", *keys).returncode, 0)

    def exit_status(self):
        screen = self.wait_screen("EXIT=")
        return int(screen.split("EXIT=")[1].split()[0])

    def test_the_dialog_as_text_and_enter_runs_the_default(self):
        self.build(command="setup.sh", description="Hello installer\nInstalls a greeting.")
        self.start()
        screen = self.wait_screen(MAIN_CHOICES)
        self.assertIn(TITLE_LINE, screen)
        self.assertIn("  Hello installer\n  Installs a greeting.", screen)
        self.keys("Enter")
        self.assertEqual(self.exit_status(), 0)
        cwd = self.assert_ran_in_fresh_folder()
        self.assertFalse(os.path.exists(cwd))

    def test_a_message_box_is_a_prompt_and_letters_choose(self):
        # A box's text is shown as it stands: its '&' marks no letter.
        self.build(command="setup.sh", about="Hello R&D 1.0")
        self.start()
        self.wait_screen(MAIN_CHOICES)
        self.keys("a")
        screen = self.wait_screen("[O]K   Enter = OK")
        self.assertIn("Hello R&D 1.0", screen)
        self.keys("Enter")
        self.wait_screen(MAIN_CHOICES)
        self.keys("c")
        self.assertEqual(self.exit_status(), 1)  # cancelled
        self.assertIsNone(self.out_file("cwd"), "Cancel ran the command")
        self.assertEqual(self.temp_entries(), [])

    def test_progress_line_and_ctrl_c_asks_the_abort_question(self):
        self.build({"setup.sh": (REPORTING_SETUP, 0o755), "big.bin": BIG, "readme.txt": "x"},
                   command="setup.sh")
        self.start(**SLOW_DISK)
        self.wait_screen(MAIN_CHOICES)
        self.keys("s")
        # The status line comes first; the bar joins it when the run's timer
        # shows the Meter.
        screen = self.wait_screen("%  Unzipping big.bin")
        line = [l for l in screen.splitlines() if "Unzipping big.bin" in l][0]
        self.assertRegex(line, r"^  \[[#.]{30}\] +\d+%  Unzipping big.bin$")
        self.assertIn("([S]etup)  [C]ancel  [A]bout", screen)  # Setup is greyed
        self.keys("C-c")
        screen = self.wait_screen("Abort unzip operation?")
        self.assertIn("[Y]es  [N]o   Enter = No", screen)
        self.keys("y")
        self.exit_status()
        self.assertIsNone(self.out_file("cwd"), "the command ran after the abort")
        self.assertEqual(self.temp_entries(), [])

    def test_the_terminal_is_restored_on_every_way_out(self):
        self.build(command="setup.sh")
        ways = [("Cancel", lambda: self.keys("c")),
                ("a signal", lambda: os.kill(self.stub_pid(), signal.SIGTERM)),
                ("an interrupt from outside", lambda: os.kill(self.stub_pid(), signal.SIGINT))]
        for name, leave in ways:
            with self.subTest(way=name):
                self.new_server()
                self.start(then="stty -a | tr ';' '\\n' | grep -wE 'icanon|echo|isig';")
                self.wait_screen(MAIN_CHOICES)
                leave()
                self.exit_status()
                screen = self.wait_screen("isig")
                for flag in ("icanon", "echo", "isig"):
                    self.assertRegex(screen, r"(^|\s)%s(\s|$)" % flag, screen)

    def test_pipes_and_no_terminal_stay_batch_and_terminal_by_name_is_refused(self):
        self.build(command="setup.sh")
        result = self.run_stub(ui=None, DISPLAY="")
        self.assertEqual(result.code, 0, self.stderr)
        self.assert_ran_in_fresh_folder()
        result = self.run_stub(ui="terminal")
        self.assertEqual(result.code, 2, self.stderr)
        self.assertIn("SFX_UI=terminal", self.stderr)


if __name__ == "__main__":
    unittest.main()
