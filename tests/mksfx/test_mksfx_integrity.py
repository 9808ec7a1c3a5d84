#!/usr/bin/env python3
"""The packaging tool never destroys what -o names and packs only what it
read: outputs onto nodes made here (a device node, a FIFO, a socket), folders
and links; symbolic links in a tree and in `zip -y` archives, refused or
followed with -L; files that change while they are read; archives whose
entries do not match their CRC-32; bsdtar's "./" names.

Needs SFX_MKSFX (and SFX_STUB for the run of a package)."""

import os
import shutil
import socket
import stat
import struct
import subprocess
import sys
import threading
import time
import unittest
import zipfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sfxpkg  # noqa: E402
import zipcraft  # noqa: E402
from test_mksfx import PackageCase, entry, record_of, run  # noqa: E402


def node_state(path):
    """What is at path, as lstat tells it: kind, inode, device number."""
    st = os.lstat(path)
    return (stat.S_IFMT(st.st_mode), st.st_ino, st.st_rdev)


class OutputTest(PackageCase):
    """-o onto what is already there: a node takes the package as a stream
    or the run is refused, and the node is never replaced."""

    def make_char_device(self):
        """A node of the machine's null device, made in our own folder."""
        path = os.path.join(self.dir, "null-node")
        try:
            os.mknod(path, 0o666 | stat.S_IFCHR, os.makedev(1, 3))
        except PermissionError:
            return None
        return path

    def make_socket(self):
        path = os.path.join(self.dir, "sock")
        s = socket.socket(socket.AF_UNIX)
        s.bind(path)
        self.addCleanup(s.close)
        return path

    def make_folder(self, name="folder"):
        path = os.path.join(self.dir, name)
        os.mkdir(path)
        return path

    def make_link_to_folder(self):
        path = os.path.join(self.dir, "folder-link")
        os.symlink(self.make_folder("linked-folder"), path)
        return path

    def make_dangling_link(self):
        path = os.path.join(self.dir, "dangling")
        os.symlink(os.path.join(self.dir, "nothing-here"), path)
        return path

    def test_outputs_that_are_no_regular_file(self):
        setup = [os.path.join(self.tree, "setup.sh")]
        cases = [
            ("device node", self.make_char_device, None),
            ("socket", self.make_socket, "is a socket"),
            ("folder", self.make_folder, "is a folder"),
            ("link to a folder", self.make_link_to_folder, "is a link to a folder"),
            ("dangling link", self.make_dangling_link, "leads to no file"),
        ]
        for title, make, refusal in cases:
            with self.subTest(output=title):
                out = make()
                if out is None:
                    self.skipTest("no rights to make a device node")
                before = node_state(out)
                listing = sorted(os.listdir(self.dir))
                result = sfxpkg.make_package(out, setup, stub=self.stub, command="setup.sh",
                                             check=False)
                err = result.stderr.decode()
                if refusal:
                    self.assertEqual(result.code, 1, err)
                    self.assertIn(refusal, err)
                    self.assertEqual(err.count("\n"), 1, err)
                else:
                    self.assertEqual(result.code, 0, err)
                self.assertEqual(node_state(out), before)
                self.assertEqual(sorted(os.listdir(self.dir)), listing)

    def test_a_fifo_takes_the_whole_package(self):
        fifo = os.path.join(self.dir, "fifo")
        os.mkfifo(fifo)
        got = []

        def read_all():
            with open(fifo, "rb") as f:
                got.append(f.read())
        reader = threading.Thread(target=read_all)
        reader.start()
        result = sfxpkg.make_package(fifo, [self.tree], stub=self.stub, command="pkg/setup.sh",
                                     check=False, timeout=60)
        reader.join(60)
        self.assertEqual(result.code, 0, result.stderr)
        self.assertTrue(stat.S_ISFIFO(os.lstat(fifo).st_mode))
        data = got[0]
        self.assert_stub_reads(data)
        self.assertEqual(record_of(data)["eocd_offset"], len(data) - 22)
        self.assertEqual(sorted(os.listdir(self.dir)), sorted(["fifo", "out", "pkg", "stub.bin"]))

    def test_a_link_to_a_file_keeps_the_link(self):
        target = os.path.join(self.dir, "out", "real.sfx")
        with open(target, "wb") as f:
            f.write(b"old contents")
        link = os.path.join(self.dir, "link.sfx")
        os.symlink(target, link)
        sfxpkg.make_package(link, [self.tree], stub=self.stub, command="pkg/setup.sh")
        self.assertTrue(os.path.islink(link))
        self.assertEqual(os.readlink(link), target)
        self.assertTrue(zipfile.is_zipfile(target))
        self.assertEqual(os.listdir(os.path.dirname(target)), ["real.sfx"])

    def test_absolute_commands_missing_here_warn(self):
        setup = [os.path.join(self.tree, "setup.sh")]
        cases = [
            ("/bin/sh -c true", None),
            ("/opt/nowhere/install --all", '"/opt/nowhere/install" is not in the package and is '
                                            "no program on this machine"),
            (os.path.join(self.tree, "readme.txt"), "no program on this machine"),
        ]
        for command, warning in cases:
            with self.subTest(command=command):
                result = sfxpkg.make_package(self.out, setup, stub=self.stub, command=command)
                err = result.stderr.decode()
                if warning:
                    self.assertIn("warning", err)
                    self.assertIn(warning, err)
                else:
                    self.assertEqual(err, "")


def read_position(pid, path):
    """Where process pid's descriptor for path stands, None when it has none
    open."""
    try:
        fds = os.listdir("/proc/%d/fd" % pid)
    except OSError:
        return None
    for fd in fds:
        try:
            if os.readlink("/proc/%d/fd/%s" % (pid, fd)) != path:
                continue
            with open("/proc/%d/fdinfo/%s" % (pid, fd)) as f:
                return int(f.readline().split()[1])
        except OSError:
            continue
    return None


class ChangingInputTest(PackageCase):
    """A file that another process shrinks or extends while mksfx reads it is
    refused, with what was listed and what was read."""

    SIZE = 1 << 30  # sparse: no disk, a second or so of reading
    CHANGE_AT = 64 << 20

    def shrink(self, path):
        os.truncate(path, 200 << 20)

    def extend(self, path):
        with open(path, "ab") as f:
            f.write(b"more")

    def rewrite(self, path):
        with open(path, "r+b") as f:
            f.seek(self.SIZE - 4)
            f.write(b"new!")

    def test_a_file_changed_while_read(self):
        cases = [(self.shrink, "shrank while being read"), (self.extend, "grew while being read"),
                 (self.rewrite, "changed while being read")]
        folder = os.path.join(self.dir, "big")
        os.mkdir(folder)
        big = os.path.join(folder, "zeros.bin")
        for change, fragment in cases:
            with self.subTest(change=change.__name__):
                with open(big, "wb") as f:
                    f.truncate(self.SIZE)
                os.utime(big, (1e9, 1e9))  # so that a write in place moves the time
                args = sfxpkg.mksfx_arguments(self.out, [folder], stub=self.stub)
                proc = subprocess.Popen([sfxpkg.find_mksfx(), "-1"] + args,
                                        stderr=subprocess.PIPE)
                deadline = time.monotonic() + 120
                while proc.poll() is None and time.monotonic() < deadline:
                    position = read_position(proc.pid, big)
                    if position is not None and position >= self.CHANGE_AT:
                        break
                self.assertIsNone(proc.poll(), "mksfx ended before the change")
                change(big)
                err = proc.communicate(timeout=120)[1].decode()
                self.assertEqual(proc.returncode, 1, err)
                self.assertIn("zeros.bin: " + fragment, err)
                self.assertIn("%d bytes when listed" % self.SIZE, err)
                self.assertEqual(os.listdir(os.path.dirname(self.out)), [])


def with_crc(archive, name, crc):
    """The archive with the CRC-32 of entry `name` replaced in its local and
    central headers alike, so that only the data can tell."""
    data = bytearray(archive)
    encoded = name.encode()
    pos = 0
    while True:
        at = data.find(b"PK\x03\x04", pos)
        if at < 0:
            break
        nlen, xlen = struct.unpack_from("<HH", data, at + 26)
        csize = struct.unpack_from("<I", data, at + 18)[0]
        if bytes(data[at + 30:at + 30 + nlen]) == encoded:
            struct.pack_into("<I", data, at + 14, crc)
        pos = at + 30 + nlen + xlen + csize
        if data[pos:pos + 4] == b"PK\x01\x02":
            break
    at = data.find(b"PK\x01\x02")
    while at >= 0 and data[at:at + 4] == b"PK\x01\x02":
        nlen, xlen, clen = struct.unpack_from("<HHH", data, at + 28)
        if bytes(data[at + 46:at + 46 + nlen]) == encoded:
            struct.pack_into("<I", data, at + 16, crc)
        at += 46 + nlen + xlen + clen
    return bytes(data)


class ArchiveDataTest(PackageCase):
    """--zip-as-is decodes every entry, as the stub will."""

    def test_a_wrong_crc_is_refused(self):
        text = b"the same line again\n" * 200
        for method, compress in ((0, lambda b: b), (8, lambda b: zlib.compress(b, 9)[2:-4])):
            archive = zipcraft.build([entry("first.txt", compress(b"first\n"), method=method),
                                      entry("bad.txt", compress(text), method=method)])
            source = os.path.join(self.dir, "crc.zip")
            with self.subTest(method=method):
                with open(source, "wb") as f:
                    f.write(with_crc(archive, "bad.txt", zlib.crc32(text) ^ 1))
                self.assert_refused(self.package(zip_as_is=source, check=False),
                                    'entry "bad.txt"', "does not match its CRC-32")
                self.assert_refused(self.package(zip=source, check=False),
                                    'entry "bad.txt"', "does not match its CRC-32")
                with open(source, "wb") as f:
                    f.write(archive)
                self.assertEqual(self.package(zip_as_is=source).code, 0)
                os.remove(self.out)


class DotNamesTest(PackageCase):
    """An archive that bsdtar made of "." names every entry "./x"."""

    def test_commands_and_hints_over_dot_names(self):
        source = os.path.join(self.dir, "dot.zip")
        os.chmod(os.path.join(self.tree, "readme.txt"), 0o644)
        self.assertEqual(run(["bsdtar", "--format", "zip", "-cf", source, "-C", self.tree,
                              "."]).returncode, 0)
        self.assertIn("./setup.sh", zipfile.ZipFile(source).namelist())
        cases = [
            ("./setup.sh", None),
            ("setup.sh --now", None),
            ("data/deep/deeper/x.txt", '"sh data/deep/deeper/x.txt"'),
            ("readme.txt", '"sh readme.txt"'),
            ("deeper/x.txt", '"./data/deep/deeper/x.txt"'),
        ]
        for command, hint in cases:
            with self.subTest(command=command):
                result = self.package(zip=source, command=command, check=False)
                if hint is None:
                    self.assertEqual(result.code, 0, result.stderr)
                    os.remove(self.out)
                    continue
                err = result.stderr.decode()
                self.assert_refused(result, hint)
                self.assertNotIn("chmod", err)
                self.assertNotIn("folder/*", err)
                # Following the suggestions (at most two) ends in a package.
                for _ in range(3):
                    suggested = err.split("--command \"")[1].split("\"")[0]
                    again = self.package(zip=source, command=suggested, check=False)
                    err = again.stderr.decode()
                    if again.code == 0:
                        break
                    self.assert_refused(again, "--command")
                self.assertEqual(again.code, 0, err)
                os.remove(self.out)

    def test_the_package_runs_its_dot_command(self):
        stub = os.environ.get("SFX_STUB")
        if not stub or not os.path.isfile(stub):
            self.skipTest("no built sfxstub")
        source = os.path.join(self.dir, "dot.zip")
        run(["bsdtar", "--format", "zip", "-cf", source, "-C", self.tree, "."])
        sfxpkg.make_package(self.out, zip=source, stub=stub, command="./setup.sh")
        result = sfxpkg.run_stub(self.out, args=["/AUTO"], env={"TMPDIR": self.dir},
                                 timeout=120)
        self.assertEqual(result.code, 0, result.stderr)
        self.assertIn(b"installed", result.stdout)


def files_under(root):
    """name -> content of every file under root, folders as None."""
    found = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs:
            found[os.path.relpath(os.path.join(folder, name), root) + "/"] = None
        for name in files:
            with open(os.path.join(folder, name), "rb") as f:
                found[os.path.relpath(os.path.join(folder, name), root)] = f.read()
    return found


def files_in_package(package, prefix):
    with zipfile.ZipFile(package) as z:
        return {i.filename[len(prefix):]: None if i.is_dir() else z.read(i)
                for i in z.infolist() if i.filename.startswith(prefix) and i.filename != prefix}


class LinksTest(PackageCase):
    """Symbolic links are never stored as something else without a word."""

    def linked_tree(self, links):
        tree = sfxpkg.make_tree(os.path.join(self.dir, "linked"), {
            "setup.sh": ("#!/bin/sh\n", 0o755), "docs": {"a.txt": "a"}, "deep": {"x": None}})
        for name, target in links.items():
            os.symlink(target, os.path.join(tree, name))
        return tree

    def test_every_link_of_a_tree_in_one_message(self):
        tree = self.linked_tree({"to-file": "setup.sh", "to-folder": "docs",
                                 "deep/x/dangling": "../../none"})
        result = self.package([tree], check=False)
        self.assert_refused(result, "are symbolic links", "-L")
        for name in ("to-file", "to-folder", "deep/x/dangling"):
            self.assertIn(os.path.join(tree, name), result.stderr.decode())

    def test_L_stores_what_cp_L_copies(self):
        tree = self.linked_tree({"to-file": "setup.sh", "to-folder": "docs",
                                 "deep/x/up": "../../docs/a.txt"})
        self.package([tree], command="linked/to-file", dereference=True)
        copy = os.path.join(self.dir, "copy")
        self.assertEqual(run(["cp", "-rL", tree, copy]).returncode, 0)
        self.assertEqual(files_in_package(self.out, "linked/"), files_under(copy))
        with zipfile.ZipFile(self.out) as z:
            mode = z.getinfo("linked/to-file").external_attr >> 16
        self.assertEqual(mode, stat.S_IFREG | 0o755)  # the file's, as cp -L keeps it

    def test_L_refuses_links_it_cannot_follow(self):
        outside = sfxpkg.make_tree(os.path.join(self.dir, "outside"), {"secret.txt": "s"})
        cases = [
            ({"out": os.path.join(outside, "secret.txt")}, "leads out of the tree"),
            ({"out-relative": "../outside"}, "leads out of the tree"),
            ({"deep/x/loop": ".."}, "loops"),
            ({"a": "b", "b": "a"}, "loops"),
            ({"none": "missing.txt"}, "leads to no file"),
        ]
        for links, reason in cases:
            with self.subTest(links=links):
                tree = self.linked_tree(links)
                result = self.package([tree], dereference=True, check=False)
                self.assert_refused(result, reason)
                for name in links:
                    self.assertIn(os.path.join(tree, name), result.stderr.decode())
                shutil.rmtree(tree)

    def zip_y(self, links, files=None):
        tree = sfxpkg.make_tree(os.path.join(self.dir, "ztree"),
                                files or {"setup.sh": ("#!/bin/sh\n", 0o755),
                                          "docs": {"a.txt": "a"}})
        for name, target in links.items():
            os.symlink(target, os.path.join(tree, name))
        archive = os.path.join(self.dir, "links.zip")
        if os.path.exists(archive):
            os.remove(archive)
        self.assertEqual(run(["zip", "-qry", archive, "."], cwd=tree).returncode, 0)
        shutil.rmtree(tree)
        return archive

    def test_link_entries_of_zip_y(self):
        # (links, -L, what the link entries become: "refused" and the reason,
        # or the content each is stored with)
        cases = [
            ({"run": "setup.sh", "docs/up": "../setup.sh"}, False,
             ("refused", "holds 2 symbolic links")),
            ({"run": "setup.sh", "docs/up": "../setup.sh", "chain": "run"}, True,
             ("stored", {"run": b"#!/bin/sh\n", "docs/up": b"#!/bin/sh\n",
                         "chain": b"#!/bin/sh\n"})),
            ({"to-folder": "docs", "docs/in": "../setup.sh"}, True,
             ("stored", {"to-folder/a.txt": b"a", "to-folder/in": b"#!/bin/sh\n",
                         "docs/in": b"#!/bin/sh\n"})),
            ({"docs/loop": ".."}, True, ("refused", "loops")),
            # The loop is docs/self's; to-folder is named as leading to it.
            ({"to-folder": "docs", "docs/self": "."}, True,
             ("refused",
              '"to-folder" -> "docs" leads to a folder holding "docs/self", which loops')),
            ({"out": "../elsewhere.txt"}, True, ("refused", "leads out of the archive")),
            ({"abs": "/etc/hostname"}, True, ("refused", "leads out of the archive")),
            ({"gone": "missing.txt"}, True, ("refused", "leads to nothing in the archive")),
            ({"a": "b", "b": "a"}, True, ("refused", "loops")),
        ]
        for links, follow, (outcome, expected) in cases:
            with self.subTest(links=links, follow=follow):
                archive = self.zip_y(links)
                linked = [i.filename for i in zipfile.ZipFile(archive).infolist()
                          if stat.S_ISLNK(i.external_attr >> 16)]
                self.assertEqual(sorted(linked), sorted(links))
                result = self.package(zip=archive, dereference=follow, check=False)
                if outcome == "refused":
                    self.assert_refused(result, expected)
                    for name in links:
                        self.assertIn('"%s" -> "%s"' % (name, links[name]),
                                      result.stderr.decode())
                    continue
                self.assertEqual(result.code, 0, result.stderr)
                entries = {e["name"]: e for e in self.assert_stub_reads(self.read_out())}
                for name, content in expected.items():
                    self.assertEqual(entries[name]["content"], content, name)
                with zipfile.ZipFile(self.out) as z:
                    for name in expected:
                        self.assertTrue(stat.S_ISREG(z.getinfo(name).external_attr >> 16), name)
                os.remove(self.out)
        archive = self.zip_y({"run": "setup.sh"})
        self.assert_refused(self.package(zip_as_is=archive, check=False),
                            '"run" -> "setup.sh"', "use --zip -L")


if __name__ == "__main__":
    unittest.main()
