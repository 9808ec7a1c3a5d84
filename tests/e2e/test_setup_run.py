"""The Setup run end to end: real packages from mksfx, the real stub in batch
mode (message boxes print to standard error and take their default answer) or
on the headless display driven by a script."""

import os
import shutil
import subprocess
import time
import unittest
import zipfile

from e2e_support import PROGRAM_TITLE, PackageTest, REPORTING_SETUP, sfxpkg

MSG_DONE_QUESTION = ("Are you sure that the SETUP program has completed?  Click Yes to exit, "
                     "or No to continue waiting.")
MSG_NO_FOLDER = "Unable to create a temporary folder to extract to."
MSG_NO_COMMAND = "Error, no command has been defined."

# A setup program that reports, then runs until $E2E_OUT/release appears.
WAITING_SETUP = REPORTING_SETUP + """
n=0
while [ ! -e "$out/release" ] && [ $n -lt 3000 ]; do sleep 0.01; n=$((n+1)); done
touch "$out/ended"
"""


class CompleteRunTest(PackageTest):
    def test_batch_run_extracts_runs_and_removes_the_folder(self):
        self.build(command="setup.sh")
        result = self.run_stub()
        self.assertEqual(result.code, 0, self.stderr)
        cwd = self.assert_ran_in_fresh_folder()
        self.assertFalse(os.path.exists(cwd))
        self.assertEqual(self.temp_entries(), [])
        self.assertEqual(self.stderr, "")

    def test_auto_switch_runs_without_a_click(self):
        self.build(command="setup.sh")
        # Headless, with no script: nobody presses anything.
        result = self.run_stub(ui="headless", args=["/AUTO"], SFX_HEADLESS_TIMEOUT="20")
        self.assertEqual(result.code, 0, self.stderr)
        cwd = self.assert_ran_in_fresh_folder()
        self.assertFalse(os.path.exists(cwd))
        self.assertEqual(self.temp_entries(), [])

    def test_command_arguments_reach_the_program_unchanged_without_a_shell(self):
        script = REPORTING_SETUP + 'printf "%s\\n" "$@" > "$out/args"\n'
        self.build({"setup.sh": (script, 0o755), "readme.txt": "x", "docs": {"guide.txt": "g"}},
                   command='setup.sh "two words" $HOME;touch pwned')
        result = self.run_stub()
        self.assertEqual(result.code, 0, self.stderr)
        self.assertEqual(self.out_file("args").splitlines(), ["two words", "$HOME;touch", "pwned"])
        self.assertFalse(os.path.exists(os.path.join(self.root, "pwned")))


class WaitModeTest(PackageTest):
    def test_done_answered_no_keeps_waiting_then_yes_cleans_up(self):
        self.build(command="setup.sh", wait=True)
        awaited = os.path.join(self.out, "done-awaited.png")
        script = "\n".join([
            "wait-text 1 &Done",   # the command has ended
            "snapshot " + awaited,
            "sleep 800",
            "click 1",             # Done: MSG_DONE_QUESTION
            "click 7",             # No: the run goes on waiting
            "wait-text 1 &Done",
            "click 1",
            "click 6",             # Yes: clean-up
        ])
        proc = self.start_stub(ui="headless", args=["/AUTO"], SFX_HEADLESS_SCRIPT=script,
                               SFX_HEADLESS_TIMEOUT="30")
        # The command has ended; the run waits for Done with the folder in place.
        self.assertTrue(self.wait_for(lambda: os.path.exists(awaited)), "no \"&Done\" shown")
        cwd = self.out_file("cwd")
        self.assertIsNone(proc.poll())
        self.assertTrue(os.path.isdir(cwd))
        self.assertEqual(proc.wait(timeout=60), 0)
        self.assertEqual(self.started_stderr(), "")  # every script step was met
        self.assertFalse(os.path.exists(cwd))

    def test_batch_confirms_done_at_once(self):
        self.build(command="setup.sh", wait=True)
        result = self.run_stub(timeout=60)
        self.assertEqual(result.code, 0, self.stderr)
        self.assert_box(MSG_DONE_QUESTION)
        self.assertEqual(self.temp_entries(), [])


class HelperTest(PackageTest):
    HELPER = """#!/bin/sh
touch "$E2E_OUT/helper-started"
n=0
while [ ! -e "$E2E_OUT/release" ] && [ $n -lt 3000 ]; do sleep 0.01; n=$((n+1)); done
touch "$E2E_OUT/helper-ended"
"""

    def test_helper_found_within_the_window_is_waited_for(self):
        # A name of this run's own: the stub looks for the helper among all of
        # the user's programs, and other runs of this test may be under way.
        helper = "_h%06d" % (os.getpid() % 1000000)
        setup = (REPORTING_SETUP + 'echo $$ > "$E2E_OUT/setup-pid"\n' +
                 './%s.sh >/dev/null 2>&1 </dev/null &\n' % helper)
        self.build({"setup.sh": (setup, 0o755), helper + ".sh": (self.HELPER, 0o755),
                    "readme.txt": "x", "docs": {"guide.txt": "g"}},
                   command="setup.sh", helper=helper)
        proc = self.start_stub()
        self.assertTrue(self.wait_for(lambda: self.out_file("helper-started") is not None))
        cwd = self.out_file("cwd")
        # The command has ended and the stub has taken its exit status (its
        # process is gone, not a zombie); the helper runs: the stub waits for it.
        command = "/proc/" + self.out_file("setup-pid")
        self.assertTrue(self.wait_for(lambda: not os.path.exists(command)), "the command runs on")
        self.assertIsNone(proc.poll())
        self.assertTrue(os.path.isdir(cwd))
        open(os.path.join(self.out, "release"), "w").close()
        self.assertEqual(proc.wait(timeout=60), 0)
        self.assertIsNotNone(self.out_file("helper-ended"))
        self.assertFalse(os.path.exists(cwd))

    def test_helper_never_found_cleans_up_after_the_window(self):
        self.build(command="setup.sh", helper="nohelper")
        started = time.monotonic()
        # The clock runs ten times as fast: the 10-second window takes one.
        result = self.run_stub(SFX_TEST_CLOCK_SPEED="10")
        elapsed = time.monotonic() - started
        self.assertEqual(result.code, 0, self.stderr)
        cwd = self.assert_ran_in_fresh_folder()
        self.assertFalse(os.path.exists(cwd))
        self.assertGreaterEqual(elapsed, 0.95)


class CancelTest(PackageTest):
    def test_cancel_confirmed_while_the_command_runs_keeps_the_folder(self):
        self.build({"setup.sh": (WAITING_SETUP, 0o755), "readme.txt": "x",
                    "docs": {"guide.txt": "g"}}, command="setup.sh")
        script = "\n".join(["wait-dialog", "sleep 1000", "click 2", "click 6"])
        # The command shares the stub's standard streams, so the stub's end is
        # watched, not the end of its output.
        proc = self.start_stub(ui="headless", args=["/AUTO"], SFX_HEADLESS_SCRIPT=script)
        self.assertEqual(proc.wait(timeout=60), 1)
        self.assertEqual(self.started_stderr(), "")
        cwd = self.assert_ran_in_fresh_folder()
        # The command still runs; the folder stays, as MSG_CANCEL_WHILE_RUNNING said.
        self.assertIsNone(self.out_file("ended"))
        self.assertTrue(os.path.isfile(os.path.join(cwd, "readme.txt")))
        open(os.path.join(self.out, "release"), "w").close()
        self.assertTrue(self.wait_for(lambda: self.out_file("ended") is not None))

    def test_cancel_answered_no_lets_the_run_finish(self):
        self.build({"setup.sh": (WAITING_SETUP, 0o755), "readme.txt": "x",
                    "docs": {"guide.txt": "g"}}, command="setup.sh")
        # The snapshot is taken once the stub has dealt with the No and waits
        # for input again.
        answered = os.path.join(self.out, "answered.png")
        script = "\n".join(["wait-dialog", "sleep 1000", "click 2", "click 7",
                             "snapshot " + answered])
        proc = self.start_stub(ui="headless", args=["/AUTO"], SFX_HEADLESS_SCRIPT=script)
        self.assertTrue(self.wait_for(lambda: self.out_file("mode") is not None))
        self.assertTrue(self.wait_for(lambda: os.path.exists(answered)), "No was not answered")
        self.assertIsNone(proc.poll())
        open(os.path.join(self.out, "release"), "w").close()
        self.assertEqual(proc.wait(timeout=60), 0)
        self.assertEqual(self.temp_entries(), [])


class DisplayLostTest(PackageTest):
    def test_display_gone_while_the_command_runs_still_cleans_up(self):
        self.build({"setup.sh": (WAITING_SETUP, 0o755), "readme.txt": "x",
                    "docs": {"guide.txt": "g"}}, command="setup.sh")
        gone = os.path.join(self.out, "display-gone")
        script = "\n".join(["wait-dialog", "sleep 500", "quit " + gone])
        proc = self.start_stub(ui="headless", args=["/AUTO"], SFX_HEADLESS_SCRIPT=script)
        self.assertTrue(self.wait_for(lambda: self.out_file("mode") is not None))
        # The stub has taken the display's end; the command still runs.
        self.assertTrue(self.wait_for(lambda: os.path.exists(gone)), "the display did not go")
        self.assertIsNone(proc.poll())
        open(os.path.join(self.out, "release"), "w").close()
        self.assertEqual(proc.wait(timeout=60), 0)
        self.assertIsNotNone(self.out_file("ended"))
        self.assertEqual(self.temp_entries(), [])

    def test_display_gone_in_wait_mode_confirms_done_by_itself(self):
        # Nobody is left to press "&Done": the run confirms it and cleans up
        # instead of waiting for ever.
        self.build(command="setup.sh", wait=True)
        script = "\n".join(["wait-text 1 &Done", "quit"])
        result = self.run_stub(ui="headless", args=["/AUTO"], SFX_HEADLESS_SCRIPT=script,
                               timeout=60)
        self.assertEqual(result.code, 0, self.stderr)
        self.assert_box(MSG_DONE_QUESTION)
        cwd = self.assert_ran_in_fresh_folder()
        self.assertFalse(os.path.exists(cwd))


class CommandFailureTest(PackageTest):
    def kept_folder(self):
        entries = self.temp_entries()
        self.assertEqual(len(entries), 1, entries)
        folder = os.path.join(self.tmp, entries[0])
        self.assertTrue(entries[0].startswith("PLXR"))
        self.assertTrue(os.path.isfile(os.path.join(folder, "readme.txt")))
        # Nobody sees a window here: one line on standard error says where.
        kept = [line for line in self.stderr.splitlines() if "were kept in" in line]
        self.assertEqual(kept, ["%s: the extracted files were kept in %s" % (PROGRAM_TITLE, folder)])
        return folder

    def test_empty_command_shows_no_command_and_keeps_the_files(self):
        # mksfx warns with the status the run then ends with, and the run says
        # the package only extracts, then where the files are.
        made = self.build()
        self.assertIn(b"only extract its files", made.stderr)
        self.assertIn(b"end with status 126", made.stderr)
        result = self.run_stub()
        self.assertEqual(result.code, 126, self.stderr)
        self.assert_box(MSG_NO_COMMAND + "  This package only extracts its files: they are kept "
                        "in its folder.")
        self.kept_folder()

    def test_missing_program_shows_could_not_run(self):
        self.build(command="no-such-setup --quiet", refused="is not in the package")
        result = self.run_stub()
        self.assertEqual(result.code, 126, self.stderr)
        self.assert_box("Could not run no-such-setup --quiet.")
        self.kept_folder()

    def test_program_without_execute_permission_could_not_run(self):
        self.build({"setup.sh": (REPORTING_SETUP, 0o644), "readme.txt": "x"}, command="setup.sh",
                   refused="without an executable bit")
        result = self.run_stub()
        self.assertEqual(result.code, 126, self.stderr)
        self.assert_box("Could not run setup.sh.")
        self.assertIsNone(self.out_file("cwd"))
        self.kept_folder()


class ExtractionFailureTest(PackageTest):
    def test_failure_at_the_first_entry_removes_the_folder(self):
        archive = os.path.join(self.root, "bad.zip")
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_STORED) as z:
            z.writestr("a/first.txt", "first entry data " * 50)
            setup = zipfile.ZipInfo("setup.sh", (2024, 1, 1, 0, 0, 0))
            setup.external_attr = 0o100755 << 16
            z.writestr(setup, REPORTING_SETUP)
        sfxpkg.make_package(self.package, zip_as_is=archive, command="setup.sh",
                            description="Broken")
        # The first entry's data damaged after packing (mksfx checks what it
        # packs), as in transfer.
        with open(self.package, "rb") as f:
            data = bytearray(f.read())
        data[data.index(b"first entry data ") + 5] ^= 0xFF
        with open(self.package, "wb") as f:
            f.write(bytes(data))
        result = self.run_stub()
        self.assertEqual(result.code, 65, self.stderr)
        self.assertIn("ZIP damaged: file ", self.stderr)
        self.assertIn("first.txt: Bad CRC", self.stderr)
        self.assertIsNone(self.out_file("cwd"))
        self.assertEqual(self.temp_entries(), [])


class TemporaryFolderTest(PackageTest):
    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("unshare"),
                         "needs root for a mount namespace")
    def test_no_folder_can_be_made_says_so(self):
        """/tmp, /var/tmp and TMPDIR read-only in the run's own mount namespace,
        and no folder can be made in the user's data folder either."""
        self.build(command="setup.sh")
        script = ("mount --bind /tmp /tmp && mount -o remount,bind,ro /tmp && "
                  "mount --bind /var/tmp /var/tmp && mount -o remount,bind,ro /var/tmp && "
                  "exec \"$0\"")
        run_env = dict(os.environ, SFX_UI="batch", SFX_TEST_DOS_FAULTS="mkdir-fail", **self.env())
        proc = subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-c", script,
                               self.package], env=run_env, cwd=self.root, capture_output=True,
                              timeout=120)
        result = sfxpkg.Result(proc.returncode, proc.stdout, proc.stderr)
        self.stderr = proc.stderr.decode(errors="replace")
        self.assertEqual(result.code, 73, self.stderr)
        self.assert_box(MSG_NO_FOLDER)
        self.assertIsNone(self.out_file("cwd"))
        self.assertEqual(self.temp_entries(), [])
        made = [d for _, ds, _ in os.walk(self.home) for d in ds if d.startswith("PLQ")]
        self.assertEqual(made, [])

    def test_links_left_by_the_setup_program_go_and_the_outside_stays(self):
        keep = os.path.join(self.root, "keep")
        os.makedirs(os.path.join(keep, "inner"))
        with open(os.path.join(keep, "inner", "precious.txt"), "w") as f:
            f.write("precious")
        setup = REPORTING_SETUP + """
ln -s "$E2E_KEEP" to-folder
ln -s "$E2E_KEEP/inner/precious.txt" to-file
mkdir -p .config/deep locked
echo x > .config/deep/settings
echo y > locked/file
chmod 444 locked/file
chmod 555 locked
"""
        self.build({"setup.sh": (setup, 0o755), "readme.txt": "x", "docs": {"guide.txt": "g"}},
                   command="setup.sh")
        result = self.run_stub(E2E_KEEP=keep)
        self.assertEqual(result.code, 0, self.stderr)
        cwd = self.assert_ran_in_fresh_folder()
        self.assertFalse(os.path.lexists(cwd))
        self.assertEqual(self.temp_entries(), [])
        with open(os.path.join(keep, "inner", "precious.txt")) as f:
            self.assertEqual(f.read(), "precious")
        self.assertEqual(sorted(os.listdir(keep)), ["inner"])

    def test_a_file_that_stays_busy_keeps_itself_and_its_folder_chain(self):
        # The file cannot be deleted for ten minutes: the removal gives up on
        # it after a second and removes everything else.
        self.build(command="setup.sh")
        result = self.run_stub(SFX_TEST_DOS_FAULTS="undeletable=guide.txt:600000")
        self.assertEqual(result.code, 0, self.stderr)
        cwd = self.out_file("cwd")
        left = sorted(os.path.relpath(os.path.join(d, n), self.tmp)
                      for d, ds, fs in os.walk(self.tmp) for n in ds + fs)
        name = os.path.basename(cwd)
        self.assertEqual(left, [name, name + "/docs", name + "/docs/guide.txt"])


if __name__ == "__main__":
    unittest.main()
