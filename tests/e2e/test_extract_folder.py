"""--extract DIR into a folder that already holds things, the way a user
meets it: links to folders and files (dangling ones too), hard links and
read-only files in DIR, a link placed by another user, the user's umask, a
full disk and an interrupt.  Nothing outside DIR ever changes, whatever DIR
holds, and every message names DIR."""

import os
import signal
import stat
import subprocess
import unittest

from e2e_support import PackageTest, REPORTING_SETUP
from test_dialog_faults import BIG, SLOW_DISK

OTHER_USER = 65534
FILES = {"setup.sh": (REPORTING_SETUP, 0o755), "a.txt": "new a\n", "sub": {"f.txt": "new f\n"}}
LEFT = "the files extracted before the run stopped were left in"
EARLIER = b"the earlier big.bin, which a failed run leaves as it was\n"


def snapshot(root):
    """Every name under `root` with what it is: a link's target, a file's
    bytes and mode, a folder's mode."""
    found = {}
    for folder, folders, files in os.walk(root):
        for name in folders + files:
            path = os.path.join(folder, name)
            info = os.lstat(path)
            if stat.S_ISLNK(info.st_mode):
                found[path] = ("link", os.readlink(path))
            elif stat.S_ISDIR(info.st_mode):
                found[path] = ("folder", info.st_mode)
            else:
                with open(path, "rb") as f:
                    found[path] = ("file", info.st_mode, f.read())
    return found


def as_other_user(*argv):
    subprocess.run(["setpriv", "--reuid=%d" % OTHER_USER, "--regid=%d" % OTHER_USER,
                    "--clear-groups"] + list(argv), check=True)


class ExtractFolderTest(PackageTest):
    def setUp(self):
        super().setUp()
        self.folder = os.path.join(self.root, "D")
        self.outside = os.path.join(self.root, "outside")
        os.makedirs(os.path.join(self.outside, "deep"))
        for name, data in (("target.txt", "outside target\n"), ("linked.txt", "linked\n"),
                           ("deep/f.txt", "outside f\n")):
            with open(os.path.join(self.outside, name), "w") as f:
                f.write(data)

    def read(self, name):
        with open(os.path.join(self.folder, name)) as f:
            return f.read()

    def extract(self):
        return self.run_stub(args=["--extract", self.folder])

    # Each case: what DIR holds before, the status, and what must hold after.
    def folder_link(self):
        os.makedirs(self.folder)
        os.symlink(os.path.join(self.outside, "deep"), os.path.join(self.folder, "sub"))
        return 73

    def file_link(self):
        os.makedirs(self.folder)
        os.symlink(os.path.join(self.outside, "target.txt"), os.path.join(self.folder, "a.txt"))
        return 0

    def dangling_link(self):
        os.makedirs(self.folder)
        os.symlink(os.path.join(self.outside, "missing.txt"), os.path.join(self.folder, "a.txt"))
        return 0

    def hard_link(self):
        os.makedirs(self.folder)
        os.link(os.path.join(self.outside, "linked.txt"), os.path.join(self.folder, "a.txt"))
        return 0

    def read_only_file(self):
        os.makedirs(os.path.join(self.folder, "sub"))
        with open(os.path.join(self.folder, "sub", "f.txt"), "w") as f:
            f.write("old f\n")
        os.chmod(os.path.join(self.folder, "sub", "f.txt"), 0o444)
        return 0

    def link_of_another_user(self):
        # DIR belongs to another user, who places a link where the package
        # has a folder; this run (root) must not follow it.
        os.makedirs(self.folder)
        os.chown(self.folder, OTHER_USER, OTHER_USER)
        as_other_user("ln", "-s", os.path.join(self.outside, "deep"),
                      os.path.join(self.folder, "sub"))
        return 73

    def test_what_dir_holds(self):
        cases = [("a folder link at a level", self.folder_link),
                 ("a link in a file's place", self.file_link),
                 ("a dangling link in a file's place", self.dangling_link),
                 ("a hard link in a file's place", self.hard_link),
                 ("a read-only file", self.read_only_file)]
        if os.geteuid() == 0:
            cases.append(("a link placed by another user in their folder",
                          self.link_of_another_user))
        self.build(FILES, command="setup.sh")
        os.chmod(self.root, 0o755)  # the other user reaches DIR's parent
        for label, prepare in cases:
            with self.subTest(label):
                subprocess.run(["rm", "-rf", self.folder], check=True)
                status = prepare()
                before = snapshot(self.outside)
                result = self.extract()
                self.assertEqual(result.code, status, self.stderr)
                self.assertEqual(snapshot(self.outside), before, "changed outside DIR")
                self.assertFalse(os.path.lexists(os.path.join(self.outside, "missing.txt")))
                self.assertEqual(self.temp_entries(), [])
                if status == 0:
                    self.assertEqual(self.stderr, "")
                    for name, data in (("a.txt", "new a\n"), ("sub/f.txt", "new f\n")):
                        path = os.path.join(self.folder, name)
                        self.assertTrue(stat.S_ISREG(os.lstat(path).st_mode), name)
                        self.assertEqual(os.lstat(path).st_nlink, 1, name)
                        self.assertEqual(self.read(name), data)
                else:
                    # The level that is a link is named, inside DIR, and so is
                    # what the run left.
                    self.assertIn(os.path.join(self.folder, "sub"), self.stderr)
                    self.assertIn("%s %s\n" % (LEFT, self.folder), self.stderr)
                    self.assertTrue(os.path.islink(os.path.join(self.folder, "sub")))

    def test_folders_and_files_take_the_users_umask(self):
        self.build(FILES, command="setup.sh")
        old = os.umask(0o027)
        try:
            result = self.extract()
        finally:
            os.umask(old)
        self.assertEqual(result.code, 0, self.stderr)
        for level in (self.folder, os.path.join(self.folder, "sub")):
            self.assertEqual(stat.S_IMODE(os.stat(level).st_mode), 0o750, level)
        # Entries keep their own modes, as in a run.
        self.assertEqual(stat.S_IMODE(os.stat(os.path.join(self.folder, "setup.sh")).st_mode),
                         0o755)

    def test_a_folder_that_cannot_be_made_is_named(self):
        self.build(FILES, command="setup.sh")
        with open(os.path.join(self.root, "file"), "w") as f:
            f.write("a file where a folder must be\n")
        self.folder = os.path.join(self.root, "file", "D")
        result = self.extract()
        self.assertEqual(result.code, 73, self.stderr)
        self.assertIn('Could not create "%s"' % self.folder, self.stderr)
        self.assertNotIn("temporary folder", self.stderr)

    @unittest.skipUnless(os.geteuid() == 0, "mounting a tmpfs needs root")
    def test_a_full_disk_is_a_write_error_that_says_what_it_left(self):
        self.build({"setup.sh": (REPORTING_SETUP, 0o755), "big.bin": BIG}, command="setup.sh")
        os.makedirs(self.folder)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=128k", "tmpfs", self.folder],
                       check=True)
        self.addCleanup(subprocess.run, ["umount", "-l", self.folder])
        self.write_earlier_big()
        result = self.extract()
        self.assertEqual(result.code, 74, self.stderr)
        self.assertIn("Error writing to %s/big.bin" % self.folder, self.stderr)
        self.assertIn("%s %s\n" % (LEFT, self.folder), self.stderr)
        self.assert_earlier_big_intact()

    def write_earlier_big(self):
        os.makedirs(self.folder, exist_ok=True)
        with open(os.path.join(self.folder, "big.bin"), "wb") as f:
            f.write(EARLIER)

    def assert_earlier_big_intact(self):
        with open(os.path.join(self.folder, "big.bin"), "rb") as f:
            self.assertEqual(f.read(), EARLIER)
        self.assertEqual([n for n in os.listdir(self.folder) if n.endswith(".sfx-part")], [])

    def test_an_interrupt_stops_and_says_what_it_left(self):
        self.build({"setup.sh": (REPORTING_SETUP, 0o755), "big.bin": BIG}, command="setup.sh")
        self.write_earlier_big()
        proc = self.start_stub(args=["--extract", self.folder], **SLOW_DISK)
        part = os.path.join(self.folder, "big.bin.sfx-part")
        self.assertTrue(self.wait_for(lambda: os.path.exists(part)), "nothing written")
        proc.send_signal(signal.SIGINT)
        self.assertEqual(proc.wait(timeout=30), 128 + signal.SIGINT)
        self.assertIn("%s %s\n" % (LEFT, self.folder), self.started_stderr())
        self.assert_earlier_big_intact()

    def test_a_damaged_entry_leaves_the_earlier_file(self):
        self.build({"setup.sh": (REPORTING_SETUP, 0o755), "big.bin": BIG}, command="setup.sh")
        with open(self.package, "r+b") as f:
            data = f.read()
            at = data.index(BIG[:64]) + 1000  # stored: it does not deflate
            f.seek(at)
            f.write(bytes([data[at] ^ 0xFF]))
        self.write_earlier_big()
        result = self.extract()
        self.assertEqual(result.code, 65, self.stderr)
        self.assertIn("Bad CRC", self.stderr)
        self.assert_earlier_big_intact()

    def test_a_complete_file_replaces_the_earlier_one(self):
        self.build({"setup.sh": (REPORTING_SETUP, 0o755), "big.bin": BIG}, command="setup.sh")
        self.write_earlier_big()
        result = self.extract()
        self.assertEqual(result.code, 0, self.stderr)
        with open(os.path.join(self.folder, "big.bin"), "rb") as f:
            self.assertEqual(f.read(), BIG)
        self.assertEqual(sorted(os.listdir(self.folder)), ["big.bin", "setup.sh"])


if __name__ == "__main__":
    unittest.main()
