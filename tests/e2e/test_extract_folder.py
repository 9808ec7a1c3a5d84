"""--extract DIR into a folder that already holds things, the way a user
meets it: links to folders and files (dangling ones too), hard links and
read-only files in DIR, a link placed by another user, the user's umask, a
full disk and an interrupt.  Nothing outside DIR ever changes, whatever DIR
holds, and every message names DIR."""

import os
import shutil
import signal
import stat
import subprocess
import unittest

from e2e_support import PackageTest, REPORTING_SETUP, sfxpkg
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


AS_OTHER_USER = ["setpriv", "--reuid=%d" % OTHER_USER, "--regid=%d" % OTHER_USER,
                 "--clear-groups"]


def as_other_user(*argv):
    subprocess.run(AS_OTHER_USER + list(argv), check=True)


def libraries_of(program):
    """The shared libraries `program` loads, as ldd names them."""
    found = subprocess.run(["ldd", program], capture_output=True, text=True, check=True).stdout
    return [word for line in found.splitlines() for word in line.split() if word.startswith("/")]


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
        # The whole archive is checked before anything in DIR is replaced.
        self.assertIn("ZIP is damaged or has been changed since it was created", self.stderr)
        self.assert_earlier_big_intact()

    def test_a_complete_file_replaces_the_earlier_one(self):
        self.build({"setup.sh": (REPORTING_SETUP, 0o755), "big.bin": BIG}, command="setup.sh")
        self.write_earlier_big()
        result = self.extract()
        self.assertEqual(result.code, 0, self.stderr)
        with open(os.path.join(self.folder, "big.bin"), "rb") as f:
            self.assertEqual(f.read(), BIG)
        self.assertEqual(sorted(os.listdir(self.folder)), ["big.bin", "setup.sh"])


    # A user's own files under the names a file is written beside its own.
    USERS_PARTS = {"a.txt.sfx-part": "the user's own a.txt.sfx-part\n",
                   "a.txt.1.sfx-part": "the user's own a.txt.1.sfx-part\n"}

    def write_users_parts(self):
        os.makedirs(self.folder, exist_ok=True)
        for name, data in self.USERS_PARTS.items():
            with open(os.path.join(self.folder, name), "w") as f:
                f.write(data)

    def assert_users_parts_intact(self):
        for name, data in self.USERS_PARTS.items():
            self.assertEqual(self.read(name), data, name)
        ours = [n for _, _, names in os.walk(self.folder) for n in names
                if n.endswith(".sfx-part") and n not in self.USERS_PARTS]
        self.assertEqual(ours, [], "a file written beside its name was left")

    def test_a_users_own_part_files_are_never_replaced_nor_removed(self):
        self.build(FILES, command="setup.sh")
        self.write_users_parts()
        result = self.extract()
        self.assertEqual(result.code, 0, self.stderr)
        self.assertEqual(self.read("a.txt"), "new a\n")
        self.assert_users_parts_intact()
        # A damaged a.txt: its file written beside is removed, the user's stay.
        with open(self.package, "r+b") as f:
            data = f.read()
            at = data.index(b"new a\n")
            f.seek(at)
            f.write(b"N")
        result = self.extract()
        self.assertEqual(result.code, 65, self.stderr)
        self.assert_users_parts_intact()

    # The stop at each step of an --extract: the fault that holds the run just
    # after the step, and what shows that the step was taken.
    STEPS = [("making a folder", "after=0x7139:1500", "new"),
             ("creating a file beside its name", "after=0x716C:1500", "a.txt.2.sfx-part"),
             ("writing a file", "write-delay=25", "big.bin.sfx-part"),
             ("renaming a complete file over the earlier one", "after=0x5600:1500", "a.txt"),
             ("after the last file", "after=0x5600:1500", "sub/f.txt")]
    OLD = {"a.txt": "old a\n", "sub/f.txt": "old f\n"}
    NEW = {"a.txt": "new a\n", "sub/f.txt": "new f\n"}

    def test_a_stop_at_each_step_keeps_the_earlier_files(self):
        files = dict(FILES, **{"a.txt": "new a\n", "big.bin": BIG, "new": {"n.txt": "n\n"}})
        self.build(files, command="setup.sh")
        stops = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)
        for (label, fault, shown), stop in [(step, stop) for step in self.STEPS for stop in stops]:
            with self.subTest(label, stop=signal.Signals(stop).name):
                subprocess.run(["rm", "-rf", self.folder], check=True)
                os.makedirs(os.path.join(self.folder, "sub"))
                for name, data in self.OLD.items():
                    with open(os.path.join(self.folder, name), "w") as f:
                        f.write(data)
                self.write_users_parts()
                before = snapshot(self.outside)
                proc = self.start_stub(args=["--extract", self.folder],
                                       SFX_TEST_DOS_FAULTS=fault)
                path = os.path.join(self.folder, shown)
                expected = self.NEW.get(shown)
                self.assertTrue(self.wait_for(lambda: os.path.exists(path) and (
                    expected is None or self.read(shown) == expected)), "never " + label)
                proc.send_signal(stop)
                self.assertEqual(proc.wait(timeout=30), 128 + stop)
                self.assertIn("%s %s\n" % (LEFT, self.folder), self.started_stderr())
                for name in self.OLD:
                    self.assertIn(self.read(name), (self.OLD[name], self.NEW[name]), name)
                if expected is not None:
                    self.assertEqual(self.read(shown), expected)
                self.assert_users_parts_intact()
                self.assertEqual(snapshot(self.outside), before, "changed outside DIR")

    @unittest.skipUnless(os.geteuid() == 0, "needs a second user (setpriv) and root's folder")
    def test_another_user_cannot_write_into_roots_folder(self):
        self.build(FILES, command="setup.sh")
        os.makedirs(os.path.join(self.folder, "sub"))
        with open(os.path.join(self.folder, "a.txt"), "w") as f:
            f.write("root's a\n")
        for path in (self.root, self.folder, os.path.join(self.folder, "sub")):
            os.chmod(path, 0o755)
        before = snapshot(self.folder)
        run_env = dict(os.environ, SFX_UI="batch", **self.env())
        proc = subprocess.run(AS_OTHER_USER + [self.package, "--extract", self.folder],
                              env=run_env, cwd="/", capture_output=True, timeout=120)
        stderr = proc.stderr.decode(errors="replace")
        self.assertEqual(proc.returncode, 73, stderr)
        self.assertIn("Can't create output file: %s/a.txt" % self.folder, stderr)
        self.assertIn("%s %s\n" % (LEFT, self.folder), stderr)
        self.assertEqual(snapshot(self.folder), before)

    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("unshare"),
                         "a root folder of its own needs root (unshare, chroot)")
    def test_the_root_folder_is_walked_as_any_other(self):
        """--extract / in a root of the test's own: the same walk from the held
        folder, a link at a level not followed."""
        self.build(FILES, command="setup.sh")
        jail = os.path.join(self.root, "jail")
        stub = sfxpkg.find_stub()
        for library in libraries_of(stub):
            os.makedirs(jail + os.path.dirname(library), exist_ok=True)
            shutil.copy(library, jail + library)
        os.makedirs(os.path.join(jail, "proc"))
        os.makedirs(os.path.join(jail, "deep"))
        with open(os.path.join(jail, "deep", "f.txt"), "w") as f:
            f.write("outside f\n")
        shutil.copy(self.package, os.path.join(jail, "hello.sfx"))
        script = 'mount -t proc proc "$0/proc" && exec chroot "$0" /hello.sfx --extract /'
        for label, link, status in (("a link at a level", True, 73), ("no link", False, 0)):
            with self.subTest(label):
                sub = os.path.join(jail, "sub")
                if link:
                    os.symlink("/deep", sub)
                proc = subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-c",
                                       script, jail], env=dict(os.environ, SFX_UI="batch"),
                                      capture_output=True, timeout=120)
                stderr = proc.stderr.decode(errors="replace")
                self.assertEqual(proc.returncode, status, stderr)
                with open(os.path.join(jail, "deep", "f.txt")) as f:
                    self.assertEqual(f.read(), "outside f\n")
                with open(os.path.join(jail, "a.txt")) as f:
                    self.assertEqual(f.read(), "new a\n")
                if link:
                    self.assertIn("Can't create output file: /sub/f.txt", stderr)
                    self.assertTrue(os.path.islink(sub))
                    os.unlink(sub)
                else:
                    with open(os.path.join(sub, "f.txt")) as f:
                        self.assertEqual(f.read(), "new f\n")


if __name__ == "__main__":
    unittest.main()
