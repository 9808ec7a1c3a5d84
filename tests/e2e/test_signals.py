"""Runs of the real stub ended from outside: requests to end it (SIGINT,
SIGTERM, SIGHUP, SIGQUIT) at each phase, and its window closed during the
extraction; and the helper wait among unrelated programs.  The run always ends
by itself, in bounded time, with 128 + the signal number (1 for the window),
and leaves no folder and no setup program behind."""

import os
import shutil
import signal
import time

from e2e_support import PackageTest, REPORTING_SETUP

ZEROS = 400 << 20  # packs small, takes a while to write out

# Records its process id, says when it got SIGTERM, and runs on until told
# (or for a minute), with a child of its own in its process group.
TRAPPING_SETUP = REPORTING_SETUP + """
sleep 60 &
echo $! > "$out/child"
echo $$ > "$out/pid"
trap 'touch "$out/got-term"; kill $! 2>/dev/null; exit 7' TERM
n=0
while [ $n -lt 6000 ]; do sleep 0.01; n=$((n+1)); done
"""

# Ignores SIGTERM: only the kill after the grace period ends it.
STUBBORN_SETUP = REPORTING_SETUP + """
echo $$ > "$out/pid"
trap '' TERM INT HUP QUIT
n=0
while [ $n -lt 6000 ]; do sleep 0.01; n=$((n+1)); done
"""


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    # A zombie is gone for our purposes.
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().split(")")[-1].split()[0] != "Z"
    except OSError:
        return False


class SignalDuringWaitTest(PackageTest):
    def start_and_wait_for_setup(self, setup):
        self.build({"setup.sh": (setup, 0o755), "readme.txt": "x", "docs": {"guide.txt": "g"}},
                   command="setup.sh")
        proc = self.start_stub()
        # Read once written whole: the file exists a moment before its digits do.
        self.assertTrue(self.wait_for(lambda: (self.out_file("pid") or "").isdigit()),
                        "no setup ran")
        return proc, int(self.out_file("pid"))

    def test_each_signal_is_passed_to_the_setup_program(self):
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGQUIT):
            with self.subTest(signal=sig.name):
                for folder in (self.out, self.tmp):
                    shutil.rmtree(folder)
                    os.makedirs(folder)
                proc, pid = self.start_and_wait_for_setup(TRAPPING_SETUP)
                child = int(self.out_file("child"))
                started = time.monotonic()
                proc.send_signal(sig)
                self.assertEqual(proc.wait(timeout=30), 128 + sig, self.started_stderr())
                self.assertLess(time.monotonic() - started, 15)
                # Killed means gone within moments, not at once: give it those.
                self.assertTrue(self.wait_for(lambda: not alive(pid), timeout=5),
                                "the setup program runs on")
                self.assertTrue(self.wait_for(lambda: not alive(child), timeout=5),
                                "the setup program's child runs on")
                if sig == signal.SIGTERM:
                    self.assertIsNotNone(self.out_file("got-term"))
                self.assertEqual(self.temp_entries(), [], "the folder stayed")

    def test_a_setup_program_that_ignores_it_is_killed_after_a_grace_period(self):
        proc, pid = self.start_and_wait_for_setup(STUBBORN_SETUP)
        started = time.monotonic()
        proc.send_signal(signal.SIGTERM)
        self.assertEqual(proc.wait(timeout=60), 128 + signal.SIGTERM, self.started_stderr())
        elapsed = time.monotonic() - started
        self.assertGreater(elapsed, 1.0, "no grace period")
        self.assertLess(elapsed, 20)
        self.assertTrue(self.wait_for(lambda: not alive(pid), timeout=5))
        self.assertEqual(self.temp_entries(), [])


class SignalDuringExtractionTest(PackageTest):
    def test_each_signal_during_extraction_is_an_abort(self):
        self.build({"setup.sh": (REPORTING_SETUP, 0o755), "zeros.bin": b"\0" * ZEROS},
                   command="setup.sh")
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT):
            with self.subTest(signal=sig.name):
                proc = self.start_stub()
                self.assertTrue(self.wait_for(self.writing_zeros, timeout=60),
                                "the extraction was not seen")
                proc.send_signal(sig)
                self.assertEqual(proc.wait(timeout=60), 128 + sig, self.started_stderr())
                self.assertIsNone(self.out_file("cwd"), "the command ran")
                self.assertEqual(self.temp_entries(), [], "the partial folder stayed")

    def writing_zeros(self):
        for folder in self.temp_entries():
            try:
                if os.path.getsize(os.path.join(self.tmp, folder, "zeros.bin")) > (1 << 20):
                    return True
            except OSError:
                pass
        return False


class DialogEndsDuringExtractionTest(PackageTest):
    def test_closing_the_window_during_extraction_and_confirming_is_an_abort(self):
        self.build({"setup.sh": (REPORTING_SETUP, 0o755), "zeros.bin": b"\0" * ZEROS},
                   command="setup.sh")
        # The close asks the abort question; Yes ends the run as an abort.
        script = "wait-dialog; sleep 200; close; wait-dialog; key y"
        result = self.run_stub(ui="headless", args=["/AUTO"], SFX_HEADLESS_SCRIPT=script,
                               timeout=120)
        self.assertEqual(result.code, 1, self.stderr)
        self.assertIsNone(self.out_file("cwd"), "the command ran after the dialog had ended")
        self.assertEqual(self.temp_entries(), [])


class HelperAmongOtherProgramsTest(PackageTest):
    def test_a_program_of_that_name_started_earlier_is_not_the_helper(self):
        # A name of this run's own: tests running beside it start helpers of
        # their own, and those, started after the command, would count.
        name = "h%06d" % (os.getpid() % 1000000)
        unrelated = os.path.join(self.root, name)
        shutil.copy("/bin/sleep", unrelated)
        import subprocess
        other = subprocess.Popen([unrelated, "120"])
        self.addCleanup(lambda: (other.kill(), other.wait()))
        self.build(command="setup.sh", helper=name)
        started = time.monotonic()
        # The clock runs 50 times as fast: the helper's ten seconds pass in 0.2.
        result = self.run_stub(timeout=60, SFX_TEST_CLOCK_SPEED="50")
        self.assertEqual(result.code, 0, self.stderr)
        self.assertLess(time.monotonic() - started, 30)
        self.assertIsNone(other.poll(), "the unrelated program ended first")
        self.assert_ran_in_fresh_folder()
        self.assertEqual(self.temp_entries(), [])


if __name__ == "__main__":
    import unittest
    unittest.main()
