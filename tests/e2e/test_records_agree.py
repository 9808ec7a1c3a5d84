"""Every mode that writes (a run, /AUTO, --extract) walks the archive's
records before it makes any file: a local header that differs from its
central record, a local entry the central directory does not list, an entry
whose sizes follow its data, or (for --extract) a package whose bytes changed
since it was made is refused with 65, and nothing is written or run."""

import io
import os
import struct
import unittest
import zipfile

from e2e_support import PackageTest, REPORTING_SETUP, own_tests, sfxpkg
from test_extract_folder import snapshot

STAMP = (2024, 5, 6, 7, 8, 10)
DIFFER = ".profile: the local header and the central record differ (name)"
STREAMED = "its sizes and CRC-32 follow its data (a data descriptor)"


def entry(name, mode=0o100644):
    info = zipfile.ZipInfo(name, STAMP)
    info.external_attr = mode << 16
    return info


def plain_archive(names):
    """A stored archive of the reporting setup program and `names`, each
    holding its own name."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_STORED) as z:
        for name in names:
            z.writestr(entry(name), name + "\n")
        z.writestr(entry("setup.sh", 0o100755), REPORTING_SETUP)
    return bytearray(buffer.getvalue())


def local_name_changed():
    """zabs.txt renamed to .profile in its local header only."""
    archive = plain_archive(["ok.txt", "zabs.txt"])
    at = archive.find(b"zabs.txt")
    archive[at:at + 8] = b".profile"
    return bytes(archive)


def hidden_entry():
    """Three local entries; the central directory lists two (no .profile)."""
    archive = plain_archive(["ok.txt", ".profile"])
    end = archive.rfind(b"PK\x05\x06")
    count, _, start = struct.unpack_from("<HII", archive, end + 10)
    records, at = [], start
    for _ in range(count):
        lengths = struct.unpack_from("<HHH", archive, at + 28)
        size = 46 + sum(lengths)
        records.append(bytes(archive[at:at + size]))
        at += size
    kept = b"".join(r for r in records if b".profile" not in r)
    tail = bytearray(archive[end:end + 22])
    struct.pack_into("<HHII", tail, 8, count - 1, count - 1, len(kept), start)
    return bytes(archive[:start]) + kept + bytes(tail)


class Unseekable(io.RawIOBase):
    """A pipe as zipfile sees it: written forwards only."""

    def __init__(self):
        super().__init__()
        self.data = bytearray()

    def writable(self):
        return True

    def write(self, b):
        self.data += b
        return len(b)


def streamed(method):
    """.profile written to a pipe: its sizes and CRC-32 in a data descriptor."""
    sink = Unseekable()
    with zipfile.ZipFile(sink, "w", method) as z:
        z.writestr(entry(".profile"), "streamed entry data\n" * 7)
        z.writestr(entry("setup.sh", 0o100755), REPORTING_SETUP)
    return bytes(sink.data)


class RecordsAgreeTest(PackageTest):
    def setUp(self):
        super().setUp()
        self.folder = os.path.join(self.root, "H")
        os.mkdir(self.folder)
        with open(os.path.join(self.folder, ".profile"), "w") as f:
            f.write("the user's own profile\n")

    def assert_refused(self, result, text):
        self.assertEqual(result.code, 65, self.stderr)
        self.assertIn(text, self.stderr)
        self.assertIsNone(self.out_file("cwd"), "the command ran")
        self.assertEqual(self.temp_entries(), [])

    def test_writing_modes_refuse_what_the_central_directory_does_not_say(self):
        cases = [("a local name that differs", local_name_changed(), DIFFER, True),
                 ("a local entry not listed", hidden_entry(),
                  ".profile: the local header and the central record differ", True),
                 ("a stored entry written to a pipe", streamed(zipfile.ZIP_STORED), STREAMED,
                  False),
                 ("a deflated entry written to a pipe", streamed(zipfile.ZIP_DEFLATED), STREAMED,
                  False)]
        for label, archive, text, listed in cases:
            with self.subTest(label):
                sfxpkg.assemble_package(self.package, archive, command="setup.sh")
                before = snapshot(self.folder)
                for args in (["--extract", self.folder], ["/AUTO"], []):
                    self.assert_refused(self.run_stub(args=args), text)
                    self.assertEqual(snapshot(self.folder), before, args)
                if listed:
                    self.assert_refused(self.run_stub(args=["--check"]), text)
                    self.assertEqual(self.run_stub(args=["--list"]).code, 65)


class DamagedPackageTest(PackageTest):
    """A package mksfx made, one byte of its archive changed: --extract
    replaces nothing of a folder that holds the earlier files, and --list
    ends as the run would."""

    def setUp(self):
        super().setUp()
        self.build({"alpha.txt": "new alpha\n", "setup.sh": (REPORTING_SETUP, 0o755),
                    "zulu.txt": "new zulu, the last entry\n"}, command="setup.sh")
        with open(self.package, "rb") as f:
            self.image = bytearray(f.read())
        self.archive_at = sfxpkg.package_info(self.package)["stub_length"]
        self.folder = os.path.join(self.root, "U")
        os.mkdir(self.folder)
        for name in ("alpha.txt", "Alpha.txt", "setup.sh", "zulu.txt"):
            with open(os.path.join(self.folder, name), "w") as f:
                f.write("the user's own " + name + "\n")

    def damaged(self, text, mask):
        """The package with one bit of the first `text` in its archive flipped."""
        image = bytearray(self.image)
        image[image.find(text, self.archive_at)] ^= mask
        with open(self.package, "wb") as f:
            f.write(image)

    def test_damage_is_found_before_anything_is_replaced(self):
        cases = [("a local name", b"alpha.txt", 0x20),
                 ("the last entry's data", b"new zulu", 0x01),
                 ("a central record's mode", b"PK\x01\x02", 0)]
        for label, text, mask in cases:
            with self.subTest(label):
                if mask == 0:
                    # The external attributes' mode bits of the first central record.
                    image = bytearray(self.image)
                    image[image.find(text, self.archive_at) + 40] ^= 0x02
                    with open(self.package, "wb") as f:
                        f.write(image)
                else:
                    self.damaged(text, mask)
                before = snapshot(self.folder)
                extracted = self.run_stub(args=["--extract", self.folder])
                self.assertEqual(extracted.code, 65, self.stderr)
                self.assertEqual(snapshot(self.folder), before)
                self.assertEqual(self.run_stub(args=["--list"]).code, 65, self.stderr)


def load_tests(loader, tests, pattern):
    return own_tests(loader, RecordsAgreeTest, DamagedPackageTest)


if __name__ == "__main__":
    unittest.main()
