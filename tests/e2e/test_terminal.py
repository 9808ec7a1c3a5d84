"""The terminal front end in a real terminal, as a user meets it: the real stub
typed at an interactive shell with job control (bash -i) in a tmux pane with
no X display, driven with send-keys, read back with capture-pane (the screen
and its scrollback) and with the bytes the pane received.  Skipped when tmux
is missing."""

import os
import re
import shutil
import signal
import subprocess
import sys
import time
import unittest
import uuid

from e2e_support import PackageTest, REPORTING_SETUP
from test_dialog_faults import BIG, SLOW_DISK

TITLE_LINE = "== Corvane Self-Extractor [hello.sfx] =="
MAIN_CHOICES = "[S]etup  [C]ancel  [A]bout   Enter = Setup"
PROMPT = "sh$ "
# A setup program that asks for a line and reports it; its status is the
# package's.
READING_SETUP = REPORTING_SETUP + """
printf 'Your name? '
read name
echo "$name" > "$out/name"
exit 3
"""
# One that reports, then runs until $E2E_OUT/release appears.
WAITING_SETUP = REPORTING_SETUP + """
echo $$ > "$out/setup_pid"
while [ ! -e "$out/release" ]; do sleep 0.05; done
"""
# Runs the package with SIGHUP at its default and writes how it ended, while
# it does not end itself on a hang-up: the status of a package whose terminal
# is gone.
STATUS_KEEPER = """
import signal, subprocess, sys
signal.signal(signal.SIGHUP, signal.SIG_IGN)
code = subprocess.call(sys.argv[2:],
                       preexec_fn=lambda: signal.signal(signal.SIGHUP, signal.SIG_DFL))
open(sys.argv[1], "w").write(str(code if code >= 0 else 128 - code))
"""


@unittest.skipUnless(shutil.which("tmux"), "tmux needed")
class TerminalTest(PackageTest):
    def setUp(self):
        super().setUp()
        self.server = None

    def shell(self, width=100, height=30):
        """A tmux server of this test's own running an interactive shell with
        job control in a pane of the given size."""
        if self.server:
            self.tmux("kill-server")
        self.server = "sfx-%d-%s" % (os.getpid(), uuid.uuid4().hex[:8])
        server = self.server
        self.addCleanup(lambda: subprocess.run(["tmux", "-L", server, "kill-server"],
                                               capture_output=True))
        self.raw_path = os.path.join(self.root, "raw-%s" % server)
        shell = ("env -u DISPLAY -u SFX_UI PS1='%s' TERM=xterm-256color "
                 "bash --norc --noprofile -i" % PROMPT)
        result = self.tmux("-f", "/dev/null", "new-session", "-d", "-s", "t", "-x", str(width),
                           "-y", str(height), shell)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.tmux("set-option", "-g", "history-limit", "5000")
        self.wait_screen(PROMPT.strip())
        self.tmux("pipe-pane", "-t", "t", "-o", "cat >> '%s'" % self.raw_path)

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.server] + list(args), capture_output=True,
                              text=True)

    def type_line(self, line):
        self.keys("-l", line)
        self.keys("Enter")

    def start(self, args="", width=100, height=30, wrap=None, **env):
        """Types the package's command line at the shell of a new pane; its
        status follows as "EXIT=n".  TERM and LANG are the test's
        (xterm-256color and C.UTF-8 unless named; None unsets)."""
        self.shell(width, height)
        settings = {"TERM": "xterm-256color", "LANG": "C.UTF-8"}
        settings.update(self.env(**env))
        exports = " ".join("%s='%s'" % (k, v) for k, v in settings.items() if v is not None)
        unset = " ".join("-u %s" % k for k, v in settings.items() if v is None)
        command = "%s %s" % (self.package, args)
        if wrap:
            command = wrap + " " + command
        self.type_line("env %s %s %s; echo EXIT=$?" % (unset, exports, command))

    def screen(self, escapes=False, history=False):
        args = ["capture-pane", "-p", "-t", "t"]
        if escapes:
            args.append("-e")
        if history:
            args += ["-S", "-"]
        return self.tmux(*args).stdout

    def raw(self):
        with open(self.raw_path, "rb") as f:
            return f.read()

    def wait_screen(self, text, timeout=30):
        shown = []
        found = self.wait_for(lambda: shown.append(self.screen()) or text in shown[-1],
                              timeout=timeout)
        self.assertTrue(found, "%r not on the screen:\n%s" % (text, shown[-1]))
        return shown[-1]

    def keys(self, *keys):
        self.assertEqual(self.tmux("send-keys", "-t", "t", *keys).returncode, 0)

    def exit_status(self, name="EXIT"):
        pattern = r"%s=(\d+)" % name
        shown = []
        found = self.wait_for(lambda: shown.append(self.screen()) or re.search(pattern, shown[-1]))
        self.assertTrue(found, "no %s status on the screen:\n%s" % (name, shown[-1]))
        return int(re.search(pattern, shown[-1]).group(1))

    def fg_status(self):
        return self.exit_status("FG")

    def stub_pids(self):
        """The processes running the package's own file."""
        pids = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                if os.readlink("/proc/%s/exe" % entry) == self.package:
                    pids.append(int(entry))
            except OSError:
                pass
        return pids

    def stub_pid(self):
        found = self.wait_for(lambda: len(self.stub_pids()) == 1, timeout=10)
        self.assertTrue(found, self.stub_pids())
        return self.stub_pids()[0]

    def stub_state(self, pid):
        """The process's state letter, "X" once it is gone (it may end
        between a look at /proc and the read)."""
        try:
            with open("/proc/%d/stat" % pid) as f:
                return f.read().rsplit(")", 1)[1].split()[0]
        except FileNotFoundError:
            return "X"

    def build_big(self, setup=REPORTING_SETUP, **options):
        self.build({"setup.sh": (setup, 0o755), "readme.txt": "hello\n",
                    "docs": {"guide.txt": "guide\n"}, "big.bin": BIG}, command="setup.sh",
                   **options)

    # --- the main paths ---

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
        # The dialog is not drawn again below the command's output.
        self.assertEqual(self.screen(history=True).count(TITLE_LINE), 1)

    def test_an_interactive_setup_reads_its_line_and_its_status_is_the_packages(self):
        self.build(files={"setup.sh": (READING_SETUP, 0o755), "readme.txt": "hello\n",
                          "docs": {"guide.txt": "guide\n"}}, command="setup.sh")
        self.start()
        self.wait_screen(MAIN_CHOICES)
        self.keys("s")
        self.wait_screen("Your name?")
        self.type_line("Bob")
        self.assertEqual(self.exit_status(), 3)
        self.assertEqual(self.out_file("name"), "Bob")
        self.assertNotIn("command not found", self.screen(history=True))
        self.assertEqual(self.temp_entries(), [])

    def test_a_command_that_cannot_start_leaves_the_terminal_to_the_package(self):
        # Its start fails after the child has taken the terminal: the error
        # is shown and answered at once, without a stop as a background job.
        self.build(files={"setup.sh": ("#!/bin/sh\nexit 0\n", 0o644)}, command="setup.sh",
                   refused="executable bit")
        self.start()
        self.wait_screen(MAIN_CHOICES)
        self.keys("s")
        shown = []
        self.assertTrue(self.wait_for(lambda: shown.append(self.screen()) or "[O]K" in shown[-1]
                                      or "Stopped" in shown[-1]), shown[-1])
        self.assertNotIn("Stopped", shown[-1])
        self.keys("Enter")
        self.assertNotEqual(self.exit_status(), 0)
        self.assertNotIn("Stopped", self.screen(history=True))

    def test_keys_typed_while_the_command_runs_are_not_the_dialogs(self):
        self.build(files={"setup.sh": (WAITING_SETUP, 0o755), "readme.txt": "hello\n",
                          "docs": {"guide.txt": "guide\n"}}, command="setup.sh")
        self.start()
        self.wait_screen(MAIN_CHOICES)
        self.keys("s")
        self.assertTrue(self.wait_for(lambda: self.out_file("setup_pid")))
        self.keys("c", "x", "Escape", "Enter")
        open(os.path.join(self.out, "release"), "w").close()
        self.assertEqual(self.exit_status(), 0)
        screen = self.screen(history=True)
        self.assertNotIn("Cancel while", screen)
        self.assertNotIn("command not found", screen)
        self.assertEqual(self.temp_entries(), [])

    def test_a_message_box_is_a_prompt_and_letters_choose(self):
        # A box's text is shown as it stands: its '&' marks no letter.
        self.build(command="setup.sh", about="Hello R&D 1.0")
        self.start()
        self.wait_screen(MAIN_CHOICES)
        self.keys("a")
        screen = self.wait_screen("[O]K   Enter = OK")
        self.assertIn("Hello R&D 1.0", screen)
        self.keys("Enter")
        # The focus stayed on About, so Enter would press it now.
        self.wait_screen("[S]etup  [C]ancel  [A]bout   Enter = About")
        self.keys("c")
        self.assertEqual(self.exit_status(), 1)  # cancelled
        self.assertIsNone(self.out_file("cwd"), "Cancel ran the command")
        self.assertEqual(self.temp_entries(), [])

    def test_progress_line_and_ctrl_c_asks_the_abort_question_esc_answers_no(self):
        self.build_big()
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
        self.keys("Escape")  # No: the extraction goes on
        self.wait_for(lambda: "Abort unzip" not in self.screen())
        self.keys("C-c")
        self.wait_screen("Abort unzip operation?")
        self.keys("y")
        self.assertEqual(self.exit_status(), 1)
        self.assertIsNone(self.out_file("cwd"), "the command ran after the abort")
        self.assertEqual(self.temp_entries(), [])

    def test_the_terminal_is_restored_on_every_way_out(self):
        # Checked by a plain sh right after the package: an interactive bash
        # puts its own modes back after a job a signal ended, and would hide
        # a package that left the terminal raw.
        check = ("sh -c '\"$0\" \"$@\"; echo RC=$?; stty -a | tr \";\" \"\\n\" | "
                 "grep -wE \"icanon|echo|isig\"; echo STTY-$((1+1))'")
        self.build_big()
        kill = lambda sig: lambda: os.kill(self.stub_pid(), sig)
        ways = [("Cancel", "the dialog", lambda: self.keys("c"), 1),
                ("SIGTERM", "the dialog", kill(signal.SIGTERM), 143),
                ("SIGINT", "the dialog", kill(signal.SIGINT), 130),
                ("SIGUSR1", "the dialog", kill(signal.SIGUSR1), 138),
                ("SIGALRM", "the extraction", kill(signal.SIGALRM), 142),
                ("SIGUSR2", "the extraction", kill(signal.SIGUSR2), 140)]
        for name, phase, leave, status in ways:
            with self.subTest(way=name, phase=phase):
                self.start(wrap=check, **SLOW_DISK)
                self.wait_screen(MAIN_CHOICES)
                if phase == "the extraction":
                    self.keys("s")
                    self.wait_screen("Unzipping")
                leave()
                screen = self.wait_screen("STTY-2")
                self.assertIn("RC=%d" % status, screen)
                for flag in ("icanon", "echo", "isig"):
                    self.assertRegex(screen, r"(^|\s)%s(\s|$)" % flag, screen)
                raw = self.raw()
                # The cursor shown again after it was last hidden.
                self.assertGreater(raw.rfind(b"\x1b[?25h"), raw.rfind(b"\x1b[?25l"))
                self.assertEqual(self.temp_entries(), [])

    # --- job control ---

    def test_ctrl_z_and_fg_at_every_phase(self):
        phases = ["the dialog", "the extraction", "the command"]
        for phase in phases:
            with self.subTest(phase=phase):
                for name in ("release", "setup_pid", "name", "cwd"):
                    if os.path.exists(os.path.join(self.out, name)):
                        os.remove(os.path.join(self.out, name))
                setup = READING_SETUP if phase == "the command" else REPORTING_SETUP
                self.build_big(setup=setup)
                self.start(**SLOW_DISK)
                self.wait_screen(MAIN_CHOICES)
                if phase != "the dialog":
                    self.keys("s")
                    self.wait_screen("Your name?" if phase == "the command" else "Unzipping")
                self.keys("C-z")
                # The shell saw its job stop (status 128 + SIGTSTP) and went on.
                self.assertEqual(self.exit_status(), 148)
                self.wait_screen("Stopped")
                pid = self.stub_pid()
                self.assertEqual(self.stub_state(pid), "T")
                # Stopped, the shell has its own terminal back: it echoes.
                self.type_line("fg; echo FG=$?")
                if phase == "the command":
                    self.type_line("Bob")
                    self.assertEqual(self.fg_status(), 3)
                    self.assertEqual(self.out_file("name"), "Bob")
                    continue
                # Continued, the dialog is drawn again and keys work at once.
                self.assertTrue(self.wait_for(lambda: self.screen().rstrip().endswith(
                    "Enter = Setup" if phase == "the dialog" else "Enter = Cancel")), self.screen())
                # Drawn once below the shell's lines, not once more after that.
                after_fg = self.screen().split("FG=$?")[-1]
                self.assertEqual(after_fg.count("== Corvane"), 1, self.screen())
                self.keys("c" if phase == "the dialog" else "C-c")
                if phase == "the extraction":
                    self.wait_screen("Abort unzip operation?")
                    self.keys("y")
                self.assertEqual(self.fg_status(), 1)
                self.assertEqual(self.temp_entries(), [])

    def assert_shell_modes(self):
        """The shell's terminal has its line modes: what is typed is echoed
        and Enter ends a line."""
        self.type_line("stty -a | tr ' ' '\\n' | grep -x -e icanon -e echo -e icrnl | sort | "
                       "tr '\\n' ' '; echo MODES")
        self.wait_screen("echo icanon icrnl MODES")

    def test_setup_after_ctrl_z_and_fg_gets_the_terminal_every_time(self):
        # The setup reads as soon as it starts: were the terminal handed to it
        # only after it had started, its read would stop it as a background
        # job (and the package with it, as the shell's job).  Repeated, since
        # that depends on which of the two processes runs first.
        setup = "#!/bin/sh\nprintf 'Name? '\nread name\necho \"$name\" >> \"$E2E_OUT/names\"\nexit 3\n"
        self.build(files={"setup.sh": (setup, 0o755)}, command="setup.sh")
        self.shell()
        exports = " ".join("%s='%s'" % item for item in self.env(TERM="xterm-256color").items())
        # Under load, where either process may wait for a processor at any
        # point: the spinners are this test's own and end with it.
        for _ in range(2 * (os.cpu_count() or 2)):
            spinner = subprocess.Popen(["nice", "-n", "5", "sh", "-c", "while :; do :; done"])
            self.addCleanup(spinner.wait)
            self.addCleanup(spinner.kill)
        rounds = 40
        for n in range(rounds):
            self.keys("C-l")
            self.tmux("clear-history", "-t", "t")
            self.type_line("env %s %s; echo EXIT%d=$?" % (exports, self.package, n))
            self.wait_screen(MAIN_CHOICES)
            self.keys("C-z")
            self.assertEqual(self.exit_status("EXIT%d" % n), 148)
            self.type_line("jobs -l > /dev/null; fg; echo FG%d=$?" % n)
            self.wait_screen(MAIN_CHOICES)
            self.keys("s")
            self.wait_screen("Name?")
            self.type_line("Bob%d" % n)
            # Its end, or the package stopped a second time.
            shown = []
            self.assertTrue(self.wait_for(lambda: shown.append(self.screen()) or re.search(
                r"FG%d=\d+" % n, shown[-1]) or shown[-1].count("Stopped") > 1), shown[-1])
            self.assertEqual(shown[-1].count("Stopped"), 1, "round %d:\n%s" % (n, shown[-1]))
            self.assertEqual(self.exit_status("FG%d" % n), 3)
        self.assertEqual(self.out_file("names").split(), ["Bob%d" % n for n in range(rounds)])
        self.assertEqual(self.temp_entries(), [])

    def test_bg_after_ctrl_z_during_the_command_runs_it_in_the_background(self):
        # As the rest of a job: sent on with bg, the command goes on too, and
        # when it wants the terminal the job stops again until fg.
        setup = WAITING_SETUP + 'echo on > "$out/ran"\n' + READING_SETUP.split("\n", 5)[5]
        self.build(files={"setup.sh": (setup, 0o755)}, command="setup.sh")
        self.start()
        self.wait_screen(MAIN_CHOICES)
        self.keys("s")
        self.assertTrue(self.wait_for(lambda: self.out_file("setup_pid")))
        self.keys("C-z")
        self.assertEqual(self.exit_status(), 148)
        self.type_line("bg")
        open(os.path.join(self.out, "release"), "w").close()
        self.assertTrue(self.wait_for(lambda: self.out_file("ran"), timeout=10),
                        "the command was not continued by bg")
        # Its read stops it, and the package with it, as the shell's job.
        pid = self.stub_pid()
        self.assertTrue(self.wait_for(lambda: self.stub_state(pid) == "T", timeout=10))
        self.type_line("jobs")
        self.assertTrue(self.wait_for(lambda: self.screen().count("Stopped") == 2), self.screen())
        self.type_line("fg; echo FG=$?")
        self.wait_screen("Your name?")
        self.type_line("Bob")
        self.assertEqual(self.fg_status(), 3)
        self.assertEqual(self.out_file("name"), "Bob")
        self.assert_shell_modes()

    def test_started_in_the_background_it_waits_for_fg(self):
        # Started with '&', the shell's line editor has the terminal in its
        # own raw mode while the package starts: the command still gets the
        # terminal's line modes once the package is brought to the front.
        for choice in ("c", "s"):
            with self.subTest(choice=choice):
                self.build(files={"setup.sh": (READING_SETUP, 0o755)}, command="setup.sh")
                self.shell()
                exports = " ".join("%s='%s'" % item
                                   for item in self.env(TERM="xterm-256color").items())
                self.type_line("env %s %s &" % (exports, self.package))
                pid = self.stub_pid()
                # Stopped by the terminal as a background job that wants it,
                # before drawing anything.
                self.assertTrue(self.wait_for(lambda: self.stub_state(pid) == "T"))
                self.assertNotIn("== Corvane", self.screen())
                self.type_line("fg; echo FG=$?")
                self.wait_screen(MAIN_CHOICES)
                self.keys(choice)
                if choice == "s":
                    self.wait_screen("Your name?")
                    self.type_line("Bob")
                    self.assertEqual(self.fg_status(), 3)
                    self.assertEqual(self.out_file("name"), "Bob")
                else:
                    self.assertEqual(self.fg_status(), 1)
                self.assertEqual(self.screen(history=True).count("== Corvane"), 1)
                self.assert_shell_modes()

    def test_a_hang_up_ends_the_package_within_a_second_in_every_phase(self):
        keeper = os.path.join(self.root, "keeper.py")
        with open(keeper, "w") as f:
            f.write(STATUS_KEEPER)
        status_path = os.path.join(self.out, "status")
        for phase in ["the dialog", "the extraction", "the command", "the command, stopped"]:
            with self.subTest(phase=phase):
                for name in ("status", "setup_pid"):
                    if os.path.exists(os.path.join(self.out, name)):
                        os.remove(os.path.join(self.out, name))
                self.build_big(setup=WAITING_SETUP)
                self.start(wrap="%s %s %s" % (sys.executable, keeper, status_path), **SLOW_DISK)
                self.wait_screen(MAIN_CHOICES)
                if phase == "the extraction":
                    self.keys("s")
                    self.wait_screen("Unzipping")
                if phase.startswith("the command"):
                    self.keys("s")
                    self.assertTrue(self.wait_for(lambda: self.out_file("setup_pid")))
                pid = self.stub_pid()
                if phase == "the command, stopped":
                    self.keys("C-z")
                    self.assertTrue(self.wait_for(lambda: self.stub_state(pid) == "T"))
                self.tmux("kill-server")
                gone = time.monotonic()
                self.assertTrue(self.wait_for(lambda: not os.path.exists("/proc/%d" % pid) or
                                              self.stub_state(pid) == "Z", timeout=5))
                self.assertLess(time.monotonic() - gone, 1.5)
                self.assertTrue(self.wait_for(lambda: self.out_file("status"), timeout=5))
                self.assertEqual(self.out_file("status"), "129")
                self.assertEqual(self.temp_entries(), [])
                if phase.startswith("the command"):
                    setup = int(self.out_file("setup_pid"))
                    self.assertTrue(self.wait_for(lambda: not os.path.exists("/proc/%d" % setup)))

    # --- the terminal's size ---

    def test_small_and_large_terminals_and_a_resize(self):
        long_text = " ".join(["word%d" % i for i in range(35)])
        self.build_big(description="Hello installer\n" + long_text)
        for width, height in [(40, 10), (80, 24), (200, 50)]:
            with self.subTest(size="%dx%d" % (width, height)):
                self.start(width=width, height=height)
                screen = self.wait_screen("[A]bout")
                lines = screen[screen.index("== Corvane"):].splitlines()
                self.assertTrue(all(len(l) < width for l in lines), screen)
                self.assertEqual(screen.count("== Corvane"), 1, screen)
                if height >= 24:
                    self.assertIn("word33 word34", screen.replace("\n  ", " "))
                else:
                    self.assertIn("\u2026", screen)  # the description cut, with a mark
                # The progress drawn over and over stays within the screen.
                self.keys("s")
                self.assertEqual(self.exit_status(), 0)
                history = self.screen(history=True)
                self.assertEqual(history.count("== Corvane"), 1, history)
        # A resize redraws at the new size, with no lines of the old drawing.
        self.start(width=100, height=30)
        self.wait_screen(MAIN_CHOICES)
        self.tmux("resize-window", "-t", "t", "-x", "50", "-y", "20")
        self.assertTrue(self.wait_for(lambda: all(len(l) < 50 for l in self.screen().splitlines())))
        self.wait_screen("Enter = Setup")
        self.assertEqual(self.screen().count("== Corvane"), 1, self.screen())
        self.tmux("resize-window", "-t", "t", "-x", "120", "-y", "30")
        self.wait_for(lambda: "word0 word1 word2 word3 word4 word5 word6 word7 word8 word9 word10"
                      in self.screen())
        self.assertEqual(self.screen().count("== Corvane"), 1, self.screen())
        self.keys("c")
        self.assertEqual(self.exit_status(), 1)

    def test_the_done_screen_after_the_command_keeps_the_description(self):
        self.build(command="setup.sh", description="Hello installer\nInstalls a greeting.")
        self.start(args="/WAIT")
        self.wait_screen(MAIN_CHOICES)
        self.keys("s")
        screen = self.wait_screen("[D]one")
        done = screen.split(TITLE_LINE)[-1]
        self.assertIn("  Hello installer\n  Installs a greeting.", done)
        self.keys("d")
        self.wait_screen("[Y]es  [N]o")
        self.keys("y")
        self.assertEqual(self.exit_status(), 0)

    def test_a_key_after_the_last_answer_starts_nothing(self):
        # Each removal of a file takes a while, so the folder's removal after
        # the Done question lasts seconds and the key arrives during it.
        setup = REPORTING_SETUP + 'echo run >> "$out/runs"\n'
        files = {"setup.sh": (setup, 0o755)}
        files.update({"f%02d.txt" % n: "file %d\n" % n for n in range(20)})
        for key in ["Enter", "s", "c", "a"]:
            with self.subTest(key=key):
                if os.path.exists(os.path.join(self.out, "runs")):
                    os.remove(os.path.join(self.out, "runs"))
                self.build(files=files, command="setup.sh")
                self.start(args="/WAIT", SFX_TEST_DOS_FAULTS="after=0x4100:150")
                self.wait_screen(MAIN_CHOICES)
                self.keys("s")
                self.wait_screen("[D]one")
                self.keys("d")
                self.wait_screen("[Y]es  [N]o")
                self.keys("y")
                self.keys(key)
                self.assertEqual(self.exit_status(), 0)
                self.assertEqual(self.out_file("runs"), "run")
                self.assertEqual(self.temp_entries(), [])

    def test_a_message_box_shows_its_whole_text(self):
        self.build(command="setup.sh")
        self.start(args="/WAIT", width=40, height=12)
        self.wait_screen("[A]bout")
        self.keys("s")
        self.wait_screen("[D]one")
        self.keys("d")
        screen = self.wait_screen("[Y]es  [N]o")
        text = " ".join(l.strip() for l in screen.splitlines())
        self.assertIn("Are you sure that the SETUP program has completed?", text)
        self.assertIn("to continue waiting.", text)
        self.keys("C-c")  # No: the wait goes on
        self.assertTrue(self.wait_for(lambda: "[Y]es" not in self.screen()))
        self.wait_screen("[D]one")
        self.keys("d")
        self.wait_screen("[Y]es  [N]o")
        self.keys("y")
        self.assertEqual(self.exit_status(), 0)

    # --- keys ---

    def test_a_burst_of_keys_acts_as_slow_typing_and_a_paste_is_no_choice(self):
        self.build(command="setup.sh")
        self.start()
        self.wait_screen(MAIN_CHOICES)
        self.tmux("set-buffer", "s\r")
        self.tmux("paste-buffer", "-p", "-t", "t")
        self.keys("Tab")
        self.wait_screen("[S]etup  [C]ancel  [A]bout   Enter = Cancel")
        self.keys("BTab", "Tab", "Space")  # back to Setup, on to Cancel, pressed
        self.assertEqual(self.exit_status(), 1)
        self.assertIsNone(self.out_file("cwd"), "the paste or the burst ran Setup")

    def test_a_paste_without_its_end_does_not_swallow_every_key(self):
        # A paste cut off before its end marker (or a stray start marker): the
        # interrupt and suspend keys still act, and after a pause any key.
        self.build(command="setup.sh", about="Hello about box")
        for way_out in ("C-c", "C-z", "a pause"):
            with self.subTest(way_out=way_out):
                self.start()
                self.wait_screen(MAIN_CHOICES)
                self.keys("-l", "\x1b[200~s\ra")
                if way_out == "a pause":
                    time.sleep(1.5)  # the pause itself, no bytes sent
                    self.keys("c")
                    self.assertEqual(self.exit_status(), 1)
                else:
                    self.keys(way_out)
                    if way_out == "C-z":
                        self.assertEqual(self.exit_status(), 148)
                        self.type_line("fg; echo FG=$?")
                        self.wait_screen(MAIN_CHOICES)
                        self.keys("c")
                        self.assertEqual(self.fg_status(), 1)
                    else:
                        self.assertEqual(self.exit_status(), 1)
                self.assertIsNone(self.out_file("cwd"), "the pasted text ran Setup")
                self.assertNotIn("Hello about box", self.screen(history=True))

    def test_memory_stays_bounded_whatever_the_terminal_sends(self):
        self.build(command="setup.sh")
        self.start()
        self.wait_screen(MAIN_CHOICES)
        pid = self.stub_pid()

        def resident_kib():
            try:
                with open("/proc/%d/status" % pid) as f:
                    return int(re.search(r"VmRSS:\s+(\d+)", f.read()).group(1))
            except (OSError, AttributeError):
                return 0  # gone

        before = resident_kib()
        flood = os.path.join(self.root, "flood.txt")
        with open(flood, "w") as f:
            f.write("x" * (4 << 20))  # no choice's letter
        self.tmux("load-buffer", flood)
        self.tmux("paste-buffer", "-t", "t")  # typed, as a flood of keys
        self.tmux("paste-buffer", "-p", "-t", "t")  # and as one bracketed paste
        self.keys("c")
        peak = []
        self.assertTrue(self.wait_for(lambda: peak.append(resident_kib()) or peak[-1] == 0,
                                      timeout=60))
        # A sanitizer build keeps freed memory back on purpose (its quarantine):
        # there the bound is the sanitizer's, not the program's.
        with open(os.environ["SFX_STUB"], "rb") as f:
            sanitized = b"__asan_init" in f.read()
        if not sanitized:
            self.assertLess(max(peak) - before, 4096, "grew from %d KiB to %d" % (before, max(peak)))
        self.assertEqual(self.exit_status(), 1)
        self.assertIsNone(self.out_file("cwd"))

    # --- terminals and locales ---

    def test_terminals_without_escapes_and_locales_without_utf8(self):
        text = "Caf\u00e9 \u65e5\u672c"
        self.build(command="setup.sh", description=text)
        cases = [("dumb", "C.UTF-8"), (None, "C.UTF-8"), ("vt100", "C.UTF-8"),
                 ("xterm-256color", "C"), ("unknown-terminal", "C.UTF-8")]
        for term, lang in cases:
            with self.subTest(term=term, lang=lang):
                self.start(TERM=term, LANG=lang)
                self.wait_screen("[S]etup  [C]ancel")
                self.keys("s")
                self.assertEqual(self.exit_status(), 0)
                raw = self.raw()
                start = raw.index(b"== Corvane")
                drawn = raw[start:start + re.search(rb"EXIT=\d", raw[start:]).start()]
                if term in ("dumb", None, "unknown-terminal"):
                    self.assertNotIn(b"\x1b", drawn)
                if term == "vt100":
                    self.assertIn(b"\x1b[J", drawn)
                    self.assertNotIn(b"\x1b[?25l", drawn)  # vt100 has no civis
                    self.assertNotIn(b"$<", drawn)
                if lang == "C":
                    self.assertTrue(all(b < 0x80 for b in drawn), drawn)
                    self.assertIn(b"Cafe", drawn)
                else:
                    self.assertIn(text.encode(), drawn)
        # Characters shown by their number wrap by what is printed: every
        # number whole on its line, and a redraw leaves no copy above.
        cjk = "\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8\u6f22\u5b57"
        self.build(command="setup.sh", description="CJK " + cjk)
        self.start(width=80, height=24, LANG="C")
        screen = self.wait_screen(MAIN_CHOICES)
        self.assertEqual(len(re.findall(r"<U\+[0-9A-F]{4}>", screen)), len(cjk), screen)
        self.keys("a")
        self.wait_screen("[O]K")
        self.keys("Enter")
        self.assertTrue(self.wait_for(lambda: "[O]K" not in self.screen()))
        self.wait_screen("[S]etup  [C]ancel  [A]bout")
        self.assertEqual(self.screen(history=True).count(TITLE_LINE), 1, self.screen(history=True))
        self.keys("c")
        self.assertEqual(self.exit_status(), 1)

    def test_colours_and_cursor_from_the_terminals_entry(self):
        self.build(command="setup.sh")
        self.start()
        self.wait_screen(MAIN_CHOICES)
        self.assertIn(b"\x1b[?25l", self.raw())  # the cursor hidden while the dialog is up
        self.assertIn(b"\x1b[?2004h", self.raw())  # pasted text marked
        self.assertIn(TITLE_LINE, self.screen(escapes=True))
        self.keys("c")
        self.exit_status()
        self.assertIn(b"\x1b[?2004l", self.raw())

    def test_pipes_and_no_terminal_stay_batch_and_terminal_by_name_is_refused(self):
        self.build(command="setup.sh")
        result = self.run_stub(ui=None, DISPLAY="")
        self.assertEqual(result.code, 0, self.stderr)
        self.assert_ran_in_fresh_folder()
        result = self.run_stub(ui="terminal")
        self.assertEqual(result.code, 2, self.stderr)
        self.assertIn("SFX_UI=terminal, but standard input and standard error are not a terminal",
                      self.stderr)
        # At a terminal with standard error sent to a file, the message says which.
        errors = os.path.join(self.root, "errors.txt")
        self.start(wrap="env SFX_UI=terminal", args="2> '%s'" % errors)
        self.assertEqual(self.exit_status(), 2)
        with open(errors) as f:
            self.assertIn("SFX_UI=terminal, but standard error is not a terminal", f.read())


@unittest.skipUnless(shutil.which("screen"), "GNU screen needed")
class ScreenTest(PackageTest):
    """The main path once in GNU screen, whose terminal is another."""

    def test_the_main_path_in_gnu_screen(self):
        self.build(command="setup.sh")
        session = "sfx-%d-%s" % (os.getpid(), uuid.uuid4().hex[:8])
        status = os.path.join(self.out, "status")
        exports = " ".join("%s='%s'" % item for item in self.env().items())
        line = "env -u DISPLAY -u SFX_UI %s %s; echo $? > %s" % (exports, self.package, status)
        subprocess.run(["screen", "-dmS", session, "bash", "--norc", "-c", line], check=True)
        self.addCleanup(lambda: subprocess.run(["screen", "-S", session, "-X", "quit"],
                                               capture_output=True))
        copy = os.path.join(self.root, "hardcopy")

        def hardcopy():
            subprocess.run(["screen", "-S", session, "-X", "hardcopy", copy], capture_output=True)
            if not os.path.exists(copy):
                return ""
            with open(copy, errors="replace") as f:
                return f.read()

        self.assertTrue(self.wait_for(lambda: MAIN_CHOICES in hardcopy()), hardcopy())
        subprocess.run(["screen", "-S", session, "-X", "stuff", "\r"], check=True)
        self.assertTrue(self.wait_for(lambda: self.out_file("status")))
        self.assertEqual(self.out_file("status"), "0")
        self.assert_ran_in_fresh_folder()
        self.assertEqual(self.temp_entries(), [])


if __name__ == "__main__":
    unittest.main()
