"""How runs of the real stub end: one case per row of the exit-status table
(README, "Exit status"), and the runs whose end used to be wrong: a write
refused for its size, a message written to a closed pipe, a package that can
be run but not read, folder entries and folder names with wildcard characters."""

import os
import resource
import shutil
import subprocess
import zipfile

from e2e_support import PROGRAM_TITLE, PackageTest, REPORTING_SETUP, sfxpkg

MSG_WRITE_ERROR = "Error writing to "
MSG_ZIP_DAMAGED = "ZIP is damaged or has been changed since it was created"
MSG_CANT_CREATE = "Can't create output file: "
HEADER_CORRUPT = "header corrupt"
CANNOT_READ_SELF = "cannot read its own file"
# A user other than root for the runs where root's rights would hide the fault.
OTHER_USER = 65534


def setup_program(body):
    return "#!/bin/sh\n" + body + "\n"


def flip_byte(path, offset):
    with open(path, "r+b") as f:
        f.seek(offset)
        byte = f.read(1)
        f.seek(offset)
        f.write(bytes([byte[0] ^ 0xFF]))


class ExitStatusTableTest(PackageTest):
    """Each row of the table, from what the package or its run does."""

    def zip_package(self, entries, command="sh setup.sh"):
        archive = os.path.join(self.root, "in.zip")
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
            for name, data in entries:
                z.writestr(name, data)
        sfxpkg.make_package(self.package, zip_as_is=archive, command=command,
                            description="Exit status")

    def test_each_row_of_the_table(self):
        cases = [
            # (row, build, what stderr shows, whether the folder may stay)
            ("completed", 0, lambda: self.build(command="setup.sh"), None),
            ("command's own status", 3,
             lambda: self.build({"setup.sh": (setup_program("exit 3"), 0o755)},
                                command="setup.sh"), None),
            ("command ended by a signal", 128 + 15,
             lambda: self.build({"setup.sh": (setup_program("kill -TERM $$"), 0o755)},
                                command="setup.sh"), None),
            ("damaged: bad CRC", 65,
             lambda: self.damaged_entry(), "Bad CRC"),
            ("damaged: stub changed", 65,
             lambda: (self.build(command="setup.sh"), flip_byte(self.package, 200)),
             HEADER_CORRUPT),
            ("can't create: a file where a folder must be", 73,
             lambda: self.zip_package([("a", "file"), ("a/b.txt", "data"),
                                       ("setup.sh", REPORTING_SETUP)]), MSG_CANT_CREATE),
            ("damaged: an entry longer than the file", 65,
             lambda: self.overlong_entry(), MSG_ZIP_DAMAGED),
            ("command could not be started", 126,
             lambda: self.build(command="no-such-program", refused="is not in the package"),
             "Could not run"),
            ("no command", 126, lambda: self.build(), "no command has been defined"),
        ]
        for row, status, build, shown in cases:
            with self.subTest(row=row):
                self.reset()
                build()
                result = self.run_stub()
                self.assertEqual(result.code, status, self.stderr)
                if shown:
                    self.assertIn(shown, self.stderr)
                if status not in (126,):
                    self.assertEqual(self.temp_entries(), [], "the run left its folder")

    def test_cancel_before_setup_is_status_1(self):
        self.build(command="setup.sh")
        result = self.run_stub(ui="headless", SFX_HEADLESS_SCRIPT="wait-dialog; click 2")
        self.assertEqual(result.code, 1, self.stderr)
        self.assertIsNone(self.out_file("cwd"))
        self.assertEqual(self.temp_entries(), [])

    def damaged_entry(self):
        archive = os.path.join(self.root, "bad.zip")
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_STORED) as z:
            z.writestr("first.txt", "first entry data " * 50)
            z.writestr("setup.sh", REPORTING_SETUP)
        sfxpkg.make_package(self.package, zip_as_is=archive, command="sh setup.sh",
                            description="Broken")
        # Damaged after packing (mksfx checks what it packs), as in transfer.
        with open(self.package, "rb") as f:
            data = bytearray(f.read())
        data[data.index(b"first entry data ") + 5] ^= 0xFF
        with open(self.package, "wb") as f:
            f.write(bytes(data))

    def overlong_entry(self):
        """A stored entry whose local header says it runs past the end of the file."""
        archive = os.path.join(self.root, "long.zip")
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_STORED) as z:
            z.writestr("first.txt", "short")
        with open(archive, "rb") as f:
            data = bytearray(f.read())
        data[18:22] = (0x00FFFFFF).to_bytes(4, "little")  # the local header's compressed size
        # mksfx refuses such an archive; another tool could still write it.
        sfxpkg.assemble_package(self.package, bytes(data), command="true",
                                description="Overlong")

    def reset(self):
        for folder in (self.tmp, self.out, self.pkg):
            shutil.rmtree(folder)
            os.makedirs(folder)
        if os.path.exists(self.package):
            os.remove(self.package)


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
