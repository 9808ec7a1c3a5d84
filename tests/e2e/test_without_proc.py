"""The package where /proc cannot be read (a container or a chroot without
it): hidden under an empty tmpfs in a mount namespace of the run's own.  The
helper wait cannot see the running programs, so it keeps the files and says
why instead of removing them under a helper that may run; the file-in-use
check asks the kernel instead, which refuses to open a running program for
writing."""

import os
import shutil
import subprocess
import unittest

from e2e_support import PackageTest, REPORTING_SETUP, sfxpkg

HIDE_PROC = "mount -t tmpfs none /proc && exec \"$@\""


def sanitized(stub):
    with open(stub, "rb") as f:
        return b"__asan_init" in f.read()


@unittest.skipUnless(os.geteuid() == 0 and shutil.which("unshare"),
                     "a mount namespace needs root and unshare")
class WithoutProcTest(PackageTest):
    def setUp(self):
        super().setUp()
        if sanitized(sfxpkg.find_stub()):
            self.skipTest("the sanitizers of this build stop the program without /proc")

    def run_without_proc(self, *args, proc_hidden=True):
        argv = [self.package] + list(args)
        if proc_hidden:
            argv = ["unshare", "-m", "sh", "-c", HIDE_PROC, "sh"] + argv
        env = dict(os.environ, SFX_UI="batch", **self.env())
        result = subprocess.run(argv, env=env, cwd=self.root, capture_output=True, timeout=120)
        self.stderr = result.stderr.decode(errors="replace")
        return result.returncode

    def test_the_helper_wait_keeps_the_files_and_says_why(self):
        self.build(command="setup.sh", helper="myhelper")
        self.assertEqual(self.run_without_proc(), 0, self.stderr)
        self.assertIn("whether myhelper still runs cannot be told: the extracted files are "
                      "kept for it", self.stderr)
        kept = self.temp_entries()
        self.assertEqual(len(kept), 1, kept)
        self.assertIn("the extracted files were kept in %s/%s" % (self.tmp, kept[0]), self.stderr)
        self.assertTrue(os.path.exists(os.path.join(self.tmp, kept[0], "readme.txt")))

    def test_a_running_program_is_in_use_with_and_without_proc(self):
        self.build({"setup.sh": (REPORTING_SETUP, 0o755), "busy": "new busy\n"},
                   command="setup.sh")
        folder = os.path.join(self.root, "D")
        os.makedirs(folder)
        busy = os.path.join(folder, "busy")
        shutil.copy(shutil.which("sleep"), busy)
        with open(busy, "rb") as f:
            program = f.read()
        running = subprocess.Popen([busy, "60"])
        self.addCleanup(running.wait)
        self.addCleanup(running.kill)
        for hidden in (False, True):
            with self.subTest(proc_hidden=hidden):
                code = self.run_without_proc("--extract", folder, proc_hidden=hidden)
                # Batch takes the box's default: the entry is passed over.
                self.assertEqual(code, 73, self.stderr)
                self.assertIn("File %s is in use by the system." % busy, self.stderr)
                with open(busy, "rb") as f:
                    self.assertEqual(f.read(), program)
        # Once it has ended the file is replaced as any other.
        running.kill()
        running.wait()
        self.assertEqual(self.run_without_proc("--extract", folder), 0, self.stderr)
        with open(busy) as f:
            self.assertEqual(f.read(), "new busy\n")


if __name__ == "__main__":
    unittest.main()
