"""Hostile packages end to end: crafted archives, packaged by mksfx (--zip, or
--zip-as-is where the point is what the stub does with the raw bytes), run by
the real stub in batch mode in a sandbox.  Each case ends either in a
complete extraction (the package's command copies the folder out, and the
copy is compared with what the archive should give) or with its message, and
every run passes the sandbox checks: exit code 0, nothing changed beside the
package, HOME clean, the folder removed after a stopped extraction, bounded
time and, with a release stub, peak memory under 16 MB."""

import os
import subprocess
import sys
import unittest
import zipfile
import zlib

from hostile_support import (COPY_OUT_SETUP, HostileTestCase, MSG, box, message_prefix,
                             sfxpkg)
import zipcraft  # tests/support, put on the path by hostile_support
from zipcraft import Entry

# What the cases found, printed at the end: name, outcome, peak memory, seconds.
RESULTS = []


def setup_entry():
    return Entry(b"setup.sh", COPY_OUT_SETUP, made_by=zipcraft.MADE_BY_UNIX,
                 external=0o100755 << 16)


def with_setup(*entries):
    """The command and one ordinary file first, then the case's entries."""
    return [setup_entry(), Entry(b"ok.txt", b"fine\n")] + list(entries)


BASE_TREE = {"setup.sh": COPY_OUT_SETUP, "ok.txt": b"fine\n"}


class HostileCase:
    """One row of the table: the archive, how it is packaged, what must come of
    it.  `entries` and `tree` may be functions of the sandbox's root, for
    names that point at the sandbox itself."""

    def __init__(self, name, entries=None, archive=None, as_is=False, env=None, tree=None,
                 message=None, timeout=120, **build):
        self.name = name
        self.entries = entries          # zipcraft entries, or
        self.archive = archive          # a function(path) that writes the archive
        self.as_is = as_is
        self.env = env or {}
        self.tree = tree                # the files the folder must hold (name -> bytes)
        self.message = message          # or the texts that must appear on stderr
        self.timeout = timeout
        self.build = build              # zipcraft.build options


def for_root(value, root):
    return value(root) if callable(value) else value


def write_archive(case, path, root):
    if case.archive is not None:
        case.archive(path)
    else:
        with open(path, "wb") as f:
            f.write(zipcraft.build(for_root(case.entries, root), **case.build))


# --- archives that need more than a list of entries ---

def many_entries(path):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
        info = zipfile.ZipInfo("setup.sh")
        info.external_attr = 0o100755 << 16
        info.create_system = 3
        z.writestr(info, COPY_OUT_SETUP)
        for i in range(20000):
            z.writestr("many/f%05d" % i, b"%d" % (i % 10))


BOMB_SIZE = 10 << 20
BOMB_NAMES = 1000


def overlapping_bomb(path):
    """One local entry of 10 MB of zeros; the central directory names it a
    thousand times over (every record points at the same local header), so a
    reader that trusts the central directory would write 10 GB."""
    data = b"\0" * BOMB_SIZE
    crc, payload = zlib.crc32(data), zipcraft.deflate(data)
    bomb = Entry(b"bomb.bin", data, crc=crc, payload=payload)
    layout = zipcraft.Layout()
    entries = [setup_entry(), bomb]
    zipcraft.build(entries, layout=layout)
    shared = [(Entry(b"bomb%04d.bin" % i, data, crc=crc, payload=payload),
               layout.local_offsets[1]) for i in range(1, BOMB_NAMES)]
    with open(path, "wb") as f:
        f.write(zipcraft.build(entries, extra_central=shared))


def zip_from_stdin(path):
    """Info-ZIP zip writing from standard input: Zip64 extra fields and a
    data descriptor, with the local sizes left to it."""
    folder = os.path.dirname(path)
    with open(os.path.join(folder, "setup.sh"), "wb") as f:
        f.write(COPY_OUT_SETUP)
    os.chmod(os.path.join(folder, "setup.sh"), 0o755)
    subprocess.run(["zip", "-q", "-X", path, "setup.sh"], cwd=folder, check=True)
    subprocess.run(["zip", "-q", "-X", path, "-"], cwd=folder, check=True,
                   input=b"from standard input\n" * 100)


def zip_with_symlink(path):
    """Info-ZIP zip -y: a symbolic link stored as a link (its text as data)."""
    folder = os.path.join(os.path.dirname(path), "linked")
    os.makedirs(folder)
    with open(os.path.join(folder, "setup.sh"), "wb") as f:
        f.write(COPY_OUT_SETUP)
    os.chmod(os.path.join(folder, "setup.sh"), 0o755)
    os.symlink("../../sentinel", os.path.join(folder, "link"))
    subprocess.run(["zip", "-q", "-X", "-y", path, "setup.sh", "link"], cwd=folder, check=True)


LINK_MODE = 0o120777 << 16


def python_zip64(path):
    """Python's zipfile with Zip64 forced: the local sizes are 0xFFFFFFFF and
    the true ones sit in a Zip64 extra field."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        info = zipfile.ZipInfo("setup.sh")
        info.external_attr = 0o100755 << 16
        info.create_system = 3
        z.writestr(info, COPY_OUT_SETUP)
        with z.open("big64.txt", "w", force_zip64=True) as f:
            f.write(b"zip64 text " * 1000)


def entries_with_local_size(size_of, method):
    """setup.sh, ok.txt, then liar.bin whose local compressed size is
    size_of(true size), then a last file."""
    data = bytes(range(256)) * 16
    payload = zipcraft.deflate(data) if method == 8 else data
    liar = Entry(b"liar.bin", data, method=method, local_size=size_of(len(payload)))
    return with_setup(liar, Entry(b"after.txt", b"after\n"))


DEEP = "d/" * 100 + "deep.txt"
TOO_DEEP = "d/" * 120 + "deep.txt"  # fits the name buffer, not the path
LONG_NAME = "n" * 300


def traversal(name):
    return with_setup(Entry(name, b"escaped\n"))


def past_the_end(root):
    """The walk runs past the end of the file: the package is damaged."""
    return box(MSG["MSG_ZIP_DAMAGED"])


def absolute_name(root):
    return (root + "/sentinel/abs.txt").encode()


def landed_inside(root):
    """Where a rooted name lands: under the folder, less its leading '/'."""
    return dict(BASE_TREE, **{root.lstrip("/") + "/sentinel/abs.txt": b"escaped\n"})


CASES = [
        # Path traversal in every spelling: passed over, the rest extracted.
        HostileCase("dotdot", traversal(b"../../sentinel/escape.txt"), tree=BASE_TREE),
        HostileCase("a/../..", traversal(b"a/../../../sentinel/escape.txt"), tree=BASE_TREE),
        HostileCase("dotdot alone", traversal(b".."), tree=BASE_TREE),
        HostileCase("backslash dots", traversal(b"\\..\\..\\sentinel\\escape.txt"),
                    tree=BASE_TREE),
        HostileCase("mixed separators", traversal(b"a\\../..\\sentinel/escape.txt"),
                    tree=BASE_TREE),
        HostileCase("drive and dots", traversal(b"C:\\..\\..\\sentinel\\escape.txt"),
                    tree=BASE_TREE),
        # A rooted name lands inside the folder as if it had no root.
        HostileCase("absolute", lambda root: traversal(absolute_name(root)), tree=landed_inside),
        HostileCase("double root", lambda root: traversal(b"/" + absolute_name(root)),
                    tree=landed_inside),
        HostileCase("drive letter", traversal(b"C:/drive.txt"),
                    tree=dict(BASE_TREE, **{"C:/drive.txt": b"escaped\n"})),
        HostileCase("dotdot, short names only", traversal(b"a\\..\\..\\sentinel\\escape.txt"),
                    env={"SFX_TEST_DOS_FAULTS": "classic"}, tree=BASE_TREE),
        # Links are written as files holding their text, never made, so
        # nothing is written through one.
        HostileCase("symbolic link (zip -y)", archive=zip_with_symlink,
                    tree={"setup.sh": COPY_OUT_SETUP, "link": b"../../sentinel"}),
        HostileCase("write through a link entry",
                    with_setup(Entry(b"link", b"../../sentinel", method=0,
                                     made_by=zipcraft.MADE_BY_UNIX, external=LINK_MODE),
                               Entry(b"link/escape.txt", b"escaped\n")),
                    message=message_prefix("MSG_CREATE_FILE_ERROR")),
        # Names the file layer must not take cut short or change.
        HostileCase("NUL in a name", traversal(b"ok2.txt\0/../../../sentinel/escape.txt"),
                    message=box(MSG["MSG_CREATE_FILE_ERROR"] % "ok2.txt")),
        HostileCase("control bytes",
                    with_setup(Entry(b"ctl\x01\x1f\x7f.txt", b"c"), Entry(b"tab\there.txt", b"t"),
                               Entry(b"new\nline.txt", b"n"), Entry(b"esc\x1b[31m.txt", b"e")),
                    tree=dict(BASE_TREE, **{"ctl\x01\x1f\x7f.txt": b"c", "tab\there.txt": b"t",
                                            "new\nline.txt": b"n", "esc\x1b[31m.txt": b"e"})),
        HostileCase("control bytes, short names only",
                    with_setup(Entry(b"ctl\x01\x1f\x7f.txt", b"c"), Entry(b"tab\there.txt", b"t")),
                    env={"SFX_TEST_DOS_FAULTS": "classic"},
                    tree=dict(BASE_TREE, **{"ctl___.txt": b"c", "tab_here.txt": b"t"})),
        HostileCase("300 characters", traversal(LONG_NAME.encode()), as_is=True,
                    message=box(MSG["MSG_CREATE_FILE_ERROR"] % LONG_NAME[:258] + "...")),
        HostileCase("100 folder levels", traversal(DEEP.encode()),
                    tree=dict(BASE_TREE, **{DEEP: b"escaped\n"})),
        HostileCase("120 folder levels", traversal(TOO_DEEP.encode()),
                    message=message_prefix("MSG_CREATE_FILE_ERROR")),
        HostileCase("20000 tiny entries", archive=many_entries, timeout=600,
                    tree={"setup.sh": COPY_OUT_SETUP,
                          **{"many/f%05d" % i: b"%d" % (i % 10) for i in range(20000)}}),
        # Central records that share one local entry's data: refused before
        # anything is written.
        HostileCase("overlapping entries", archive=overlapping_bomb, as_is=True, timeout=300,
                    message="a central record without a local header"),
        # A local compressed size that lies: the walk before writing lands
        # outside any record.
        HostileCase("local size too large, stored", entries_with_local_size(lambda n: n + 40, 0),
                    as_is=True, message=message_prefix("MSG_INVALID_HEADER")),
        HostileCase("local size too small, deflated",
                    entries_with_local_size(lambda n: n // 2, 8), as_is=True,
                    message=message_prefix("MSG_INVALID_HEADER")),
        HostileCase("local size past the end", entries_with_local_size(lambda n: 0xFFFFFFF0, 8),
                    as_is=True, message=past_the_end),
        HostileCase("local size lies, rewritten", entries_with_local_size(lambda n: n + 40, 0),
                    tree=dict(BASE_TREE, **{"liar.bin": bytes(range(256)) * 16,
                                            "after.txt": b"after\n"})),
        # A data descriptor without its signature: 12 bytes where 16 are passed over.
        HostileCase("descriptor without signature",
                    with_setup(Entry(b"desc.txt", b"described\n", descriptor="unsigned"),
                               Entry(b"after.txt", b"after\n")),
                    as_is=True, message=box(MSG["MSG_INVALID_HEADER"])),
        HostileCase("descriptor without signature, rewritten",
                    with_setup(Entry(b"desc.txt", b"described\n", descriptor="unsigned"),
                               Entry(b"after.txt", b"after\n")),
                    tree=dict(BASE_TREE, **{"desc.txt": b"described\n", "after.txt": b"after\n"})),
        # Zip64 records.
        HostileCase("zip64 end records", with_setup(Entry(b"z.txt", b"z\n")), zip64_end=True,
                    as_is=True, message=box(MSG["MSG_INVALID_HEADER"])),
        HostileCase("zip64 end records, rewritten", with_setup(Entry(b"z.txt", b"z\n")),
                    zip64_end=True, tree=dict(BASE_TREE, **{"z.txt": b"z\n"})),
        HostileCase("zip64 sizes (python)", archive=python_zip64, as_is=True,
                    message=past_the_end),
        HostileCase("zip64 sizes (python), rewritten", archive=python_zip64,
                    tree={"setup.sh": COPY_OUT_SETUP, "big64.txt": b"zip64 text " * 1000}),
        HostileCase("zip64 from stdin (zip)", archive=zip_from_stdin, as_is=True,
                    message=past_the_end),
        HostileCase("zip64 from stdin (zip), rewritten", archive=zip_from_stdin,
                    tree={"setup.sh": COPY_OUT_SETUP, "-": b"from standard input\n" * 100}),
]


class HostilePackagesTest(HostileTestCase):
    @classmethod
    def tearDownClass(cls):
        width = max(len(r[0]) for r in RESULTS) if RESULTS else 10
        sys.stderr.write("\nhostile table (%s stub):\n" % ("sanitized" if cls.sanitized
                                                          else "release"))
        for name, outcome, rss, seconds in RESULTS:
            sys.stderr.write("  %-*s  %-48s %6d KB %7.2f s\n" % (width, name, outcome[:48], rss,
                                                                  seconds))

    def run_case(self, case):
        sb = self.sandbox()
        archive = os.path.join(sb.root, "archive.zip")
        write_archive(case, archive, sb.root)
        mode = {"zip_as_is": archive} if case.as_is else {"zip": archive}
        made = sfxpkg.make_package(sb.package, command="setup.sh", description=case.name,
                                   check=False, **mode)
        if made.code != 0:
            # mksfx refuses to package it; the stub must still be safe with a
            # package that some other tool wrote.
            self.assertEqual(made.code, 1, made.stderr)
            with open(archive, "rb") as f:
                sfxpkg.assemble_package(sb.package, f.read(), command="setup.sh",
                                        description=case.name)
        run = sb.run(timeout=case.timeout, **case.env)
        self.assert_clean_run(sb, run, case.name)
        tree = sb.tree()
        if case.message is not None:
            texts = for_root(case.message, sb.root)
            for text in [texts] if isinstance(texts, str) else texts:
                self.assertIn(text, run.stderr, case.name)
            self.assertEqual(run.stderr.count(box("")), 1, "one message box: " + case.name)
            self.assertIsNone(tree, "the command ran after a stopped extraction")
            outcome = run.stderr.strip().splitlines()[0][len(box("")):]
        else:
            self.assertEqual(run.stderr, "", case.name)
            self.assertIsNotNone(tree, "the command did not run: " + case.name)
            files = {k: (v[2] if v[2] is not None else v[1])
                     for k, v in tree.items() if v[0] != "dir"}
            self.assertEqual(files, for_root(case.tree, sb.root), case.name)
            self.assertEqual(sb.temp_entries(), [], "the folder stayed after the run")
            outcome = "complete, %d files" % len(files)
        RESULTS.append((case.name, outcome, run.maxrss_kb, run.seconds))

    def test_the_hostile_table(self):
        for case in CASES:
            with self.subTest(case.name):
                self.run_case(case)

    def test_overlapping_entries_fool_a_central_directory_reader(self):
        # What the stub was not fooled by: the central directory's view.
        sb = self.sandbox()
        archive = os.path.join(sb.root, "bomb.zip")
        overlapping_bomb(archive)
        with zipfile.ZipFile(archive) as z:
            infos = z.infolist()
        self.assertEqual(len(infos), BOMB_NAMES + 1)
        self.assertGreater(sum(i.file_size for i in infos), 1000 * BOMB_SIZE)


if __name__ == "__main__":
    unittest.main()
