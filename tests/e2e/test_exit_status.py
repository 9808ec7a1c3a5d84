"""How runs of the real stub end beyond the exit-status table's rows (those
run on both hosts, tests/both_hosts): a Cancel before Setup, and the runs
whose end used to be wrong: a write refused for its size, a message written
to a closed pipe, a package that can be run but not read, folder entries and
folder names with wildcard characters."""

import os
import resource
import subprocess
import zipfile

from e2e_support import PROGRAM_TITLE, PackageTest, REPORTING_SETUP, sfxpkg

MSG_WRITE_ERROR = "Error writing to "
HEADER_CORRUPT = "header corrupt"
CANNOT_READ_SELF = "cannot read its own file"
# A user other than root for the runs where root's rights would hide the fault.
OTHER_USER = 65534


def flip_byte(path, offset):
    with open(path, "r+b") as f:
        f.seek(offset)
        byte = f.read(1)
        f.seek(offset)
        f.write(bytes([byte[0] ^ 0xFF]))


class ExitStatusTest(PackageTest):
    """The rows of the table run on both hosts (tests/both_hosts); a Cancel
    before Setup needs the headless display of the test stub."""

    def test_cancel_before_setup_is_status_1(self):
        self.build(command="setup.sh")
        result = self.run_stub(ui="headless", SFX_HEADLESS_SCRIPT="wait-dialog; click 2")
        self.assertEqual(result.code, 1, self.stderr)
        self.assertIsNone(self.out_file("cwd"))
        self.assertEqual(self.temp_entries(), [])


class WriteSignalsTest(PackageTest):
    """A write that the system refuses ends as a write error, not with the
    stub killed and its folder left behind."""

    def test_a_write_past_the_file_size_limit_is_a_write_error(self):
        self.build({"setup.sh": (REPORTING_SETUP, 0o755), "big.bin": os.urandom(1 << 20).hex()},
                   command="setup.sh")
        limit = 256 * 1024

        def limit_files():
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

        run_env = dict(os.environ, SFX_UI="batch", **self.env())
        proc = subprocess.run([self.package], env=run_env, cwd=self.root, capture_output=True,
                              timeout=120, preexec_fn=limit_files)
        stderr = proc.stderr.decode(errors="replace")
        self.assertEqual(proc.returncode, 74, stderr)
        self.assertIn(MSG_WRITE_ERROR, stderr)
        self.assertIn("big.bin", stderr)
        self.assertIsNone(self.out_file("cwd"))
        self.assertEqual(self.temp_entries(), [])

    def run_with_closed_stderr(self):
        """The package in batch mode, its standard error a pipe no one reads."""
        read_end, write_end = os.pipe()
        os.close(read_end)
        run_env = dict(os.environ, SFX_UI="batch", **self.env())
        try:
            return subprocess.run([self.package], env=run_env, cwd=self.root,
                                  stdout=subprocess.DEVNULL, stderr=write_end, timeout=60)
        finally:
            os.close(write_end)

    def test_a_message_to_a_closed_pipe_does_not_end_the_run(self):
        self.build({"setup.sh": (REPORTING_SETUP, 0o755)}, command="setup.sh")
        flip_byte(self.package, 200)  # the stub's own bytes: header corrupt
        proc = self.run_with_closed_stderr()
        # Killed by SIGPIPE it would end with -13.
        self.assertEqual(proc.returncode, 65)

    def test_a_closed_pipe_during_a_failing_extraction_still_removes_the_folder(self):
        archive = os.path.join(self.root, "in.zip")
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_STORED) as z:
            z.writestr("a", "file")
            z.writestr("a/b.txt", "data")
        sfxpkg.make_package(self.package, zip_as_is=archive, command="true",
                            description="Broken")
        proc = self.run_with_closed_stderr()
        self.assertEqual(proc.returncode, 73)
        self.assertEqual(self.temp_entries(), [])


class UnreadablePackageTest(PackageTest):
    """A package with mode 0711, run by a user who may run it but not read it."""

    def test_says_it_cannot_read_its_own_file(self):
        self.build(command="setup.sh")
        os.chmod(self.root, 0o755)
        os.chmod(self.package, 0o711)
        for folder in (self.tmp, self.home, self.out):
            os.chown(folder, OTHER_USER, OTHER_USER)
        run_env = dict(os.environ, SFX_UI="batch", **self.env())
        proc = subprocess.run(["setpriv", "--reuid=%d" % OTHER_USER, "--regid=%d" % OTHER_USER,
                               "--clear-groups", self.package], env=run_env, cwd=self.root,
                              capture_output=True, timeout=60)
        stderr = proc.stderr.decode(errors="replace")
        self.assertEqual(proc.returncode, 74, stderr)
        self.assertIn("%s %s %s" % (PROGRAM_TITLE, CANNOT_READ_SELF, self.package), stderr)
        self.assertNotIn(HEADER_CORRUPT, stderr)
        self.assertEqual(self.temp_entries(), [])


class FolderEntriesTest(PackageTest):
    """Folders the archive names are made like the folders of its files."""

    def test_an_empty_folder_of_the_package_is_made(self):
        self.build({"setup.sh": (REPORTING_SETUP, 0o755), "readme.txt": "x",
                    "logs": {}, "data": {"cache": {}}}, command="setup.sh")
        result = self.run_stub()
        self.assertEqual(result.code, 0, self.stderr)
        found = self.out_file("found").splitlines()
        for name in ("./logs", "./data", "./data/cache"):
            self.assertIn(name, found)
        self.assertEqual(self.temp_entries(), [])

    def test_folder_names_with_wildcard_characters_are_taken_as_they_are(self):
        archive = os.path.join(self.root, "in.zip")
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("abc/x", "in abc")
            z.writestr("a*/y", "in a-star")
            z.writestr("q?/z", "in q-mark")
            z.writestr("qq/w", "in qq")
            z.writestr("setup.sh", REPORTING_SETUP)
        sfxpkg.make_package(self.package, zip_as_is=archive, command="/bin/sh setup.sh",
                            description="Wildcards")
        result = self.run_stub()
        self.assertEqual(result.code, 0, self.stderr)
        found = self.out_file("found").splitlines()
        for name in ("./abc/x", "./a*/y", "./q?/z", "./qq/w"):
            self.assertIn(name, found)
        self.assertNotIn("./abc/y", found)


if __name__ == "__main__":
    import unittest
    unittest.main()
