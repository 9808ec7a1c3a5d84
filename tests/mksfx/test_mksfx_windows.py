#!/usr/bin/env python3
"""The packaging tool checks a package against the stub it packs for: with
a Windows stub (a PE image) the names Windows reads as another file, a
device or a stream, names that differ only by case and paths longer than
Windows takes are refused, every one named; icons are stored in a form the
Windows dialog shows.  With a Linux stub the same names are taken.

Needs SFX_MKSFX."""

import os
import struct
import sys
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sfxpkg  # noqa: E402
import zipcraft  # noqa: E402
from test_mksfx import (PackageCase, bmp_icon_image, gradient, icon_file,  # noqa: E402
                        icon_images, png_image, RNG)


def make_fake_pe_stub(path):
    """A stand-in Windows stub: "MZ", the offset of "PE\\0\\0" at 0x3C, and
    one SfxRecord, as in the fake Linux stub."""
    sfxpkg.make_fake_stub(path)
    with open(path, "r+b") as f:
        image = bytearray(f.read())
        image[0:2] = b"MZ"
        struct.pack_into("<I", image, 0x3C, 0x80)
        image[0x80:0x84] = b"PE\0\0"
        f.seek(0)
        f.write(image)


LONG_FOLDER = "d" * 150 + "/"
# (case, names, what the Windows stub makes of them: None when it takes them,
# else a fragment of the reason); the Linux stub takes every row.
CASES = [
    ("plain names", ["Readme.txt", "readme.md", "docs/a.txt", "CONSOLE.log", "COM10", "lpt0"],
     None),
    ("files differing by case", ["Index.html", "index.html"],
     '"Index.html" and "index.html" differ only by case'),
    ("folders differing by case", ["Docs/a.txt", "docs/b.txt"],
     '"Docs" and "docs" differ only by case'),
    ("by case after ./", ["./setup.sh", "SETUP.SH"], "differ only by case"),
    # Names flagged UTF-8 (as zipfile writes them) are compared as Windows
    # compares them, by the uppercase of each UTF-16 unit; U+0104 and U+010E
    # are two letters (C4 84 and C4 8E, a pair in code page 437 only).
    ("two letters, not a case pair", ["\u0104.txt", "\u010e.txt"], None),
    ("a-umlaut by case", ["\u00e4.txt", "\u00c4.txt"], "differ only by case"),
    ("sigma by case", ["\u03a3/a.txt", "\u03c3/b.txt"], "differ only by case"),
    ("fullwidth letters by case", ["\uff26.txt", "\uff46.txt"], "differ only by case"),
    ("device", ["CON"], '"CON" is a device name'),
    ("device with an extension", ["nul.txt"], '"nul.txt" is a device name'),
    ("device in a folder", ["sub/AUX.log"], '"AUX.log" is a device name'),
    ("device and blank", ["com1 .txt"], "is a device name"),
    ("device lpt9", ["lpt9.dat"], "is a device name"),
    ("trailing dot", ["trailing."], "ends in a dot or a blank"),
    ("trailing blank", ["trailing "], "ends in a dot or a blank"),
    ("dotted folder", ["sub./x.txt"], '"sub." ends in a dot or a blank'),
    ("stream", ["notes.txt:hidden"], "a character Windows forbids"),
    ("drive", ["C:drive.txt"], "a character Windows forbids"),
    ("wildcard", ["what?.txt"], "a character Windows forbids"),
    ("pipe", ["a|b.txt"], "a character Windows forbids"),
    ("quote", ['say".txt'], "a character Windows forbids"),
    ("control", ["tab\there.txt"], "a character Windows forbids"),
    ("long path", [LONG_FOLDER + "f" * 60], "would be a path of 273 characters"),
    ("longest path", [LONG_FOLDER + "f" * 46], None),
    ("long folder", ["e" * 190 + "/f"], "whose path would be 252 characters"),
    ("longest folder", ["e" * 185 + "/f"], None),
]


class WindowsNamesTest(PackageCase):

    def setUp(self):
        super().setUp()
        self.pe_stub = os.path.join(self.dir, "stub.exe")
        make_fake_pe_stub(self.pe_stub)

    def archive_of(self, names):
        path = os.path.join(self.dir, "names.zip")
        with zipfile.ZipFile(path, "w") as z:
            for name in names:
                z.writestr(zipfile.ZipInfo(name, (2024, 1, 2, 3, 4, 6)), b"content of " +
                           name.encode())
        return path

    def test_the_names_table(self):
        for case, names, reason in CASES:
            archive = self.archive_of(names)
            for stub in (self.stub, self.pe_stub):
                with self.subTest(case=case, stub=os.path.basename(stub)):
                    result = sfxpkg.make_package(self.out, zip=archive, stub=stub, check=False)
                    if reason is None or stub == self.stub:
                        self.assertEqual(result.code, 0, result.stderr)
                        os.remove(self.out)
                    else:
                        self.assert_refused(result, "names.zip", reason, "status 73", "rename")

    def test_names_flagged_utf8_that_are_not(self):
        """A stray byte, an overlong "../" and an encoded surrogate: the
        Windows stub cannot make them; the Linux stub takes the bytes."""
        for name in (b"\xff.txt", b"\xc0\xae\xc0\xae\xc0\xafevil.txt", b"\xed\xa0\x80.txt"):
            path = os.path.join(self.dir, "names.zip")
            with open(path, "wb") as f:
                f.write(zipcraft.build([zipcraft.Entry(b"a.txt", b"a"),
                                        zipcraft.Entry(name, b"x", flags=0x800)]))
            for stub in (self.stub, self.pe_stub):
                with self.subTest(name=name, stub=os.path.basename(stub)):
                    result = sfxpkg.make_package(self.out, zip_as_is=path, stub=stub,
                                                 check=False)
                    if stub == self.stub:
                        self.assertEqual(result.code, 0, result.stderr)
                        os.remove(self.out)
                    else:
                        self.assert_refused(result, "flagged UTF-8 but is not valid UTF-8",
                                            "status 73")

    def test_every_name_at_fault_in_one_message(self):
        archive = self.archive_of(["CON", "ok.txt", "a.", "b:c", "Same", "same"])
        result = sfxpkg.make_package(self.out, zip=archive, stub=self.pe_stub, check=False)
        self.assert_refused(result, '"CON"', '"a."', '"b:c"', '"Same" and "same"')
        self.assertNotIn("ok.txt", result.stderr.decode())

    def test_every_name_in_full(self):
        devices = ["CON", "PRN", "AUX", "NUL"] + ["COM%d.txt" % n for n in range(1, 10)]
        longest = LONG_FOLDER + "g" * 40 + "/" + "f" * 30
        archive = self.archive_of(devices + [longest, longest[:-1]])
        result = sfxpkg.make_package(self.out, zip=archive, stub=self.pe_stub, check=False)
        self.assert_refused(result, *['"%s" is a device name' % name for name in devices])
        self.assert_refused(result, '"%s" would be a path' % longest,
                            '"%s" would be a path' % longest[:-1])
        self.assertNotIn("more", result.stderr.decode())

    def test_a_pair_of_folders_is_named_once(self):
        archive = self.archive_of(["Docs/a.txt", "docs/b.txt", "docs/c.txt"])
        result = sfxpkg.make_package(self.out, zip=archive, stub=self.pe_stub, check=False)
        self.assert_refused(result, "this name as it stands", "rename it,")
        self.assertEqual(result.stderr.decode().count('"Docs" and "docs" differ'), 1,
                         result.stderr)

    def test_files_on_disk_differing_by_case(self):
        tree = sfxpkg.make_tree(os.path.join(self.dir, "site"),
                                {"Index.html": "<p>new</p>", "index.html": "<p>old</p>"})
        refused = sfxpkg.make_package(self.out, [tree], stub=self.pe_stub, check=False)
        self.assert_refused(refused, '"site/Index.html" and "site/index.html"')
        taken = sfxpkg.make_package(self.out, [tree], stub=self.stub)
        self.assertEqual(taken.code, 0)


class WindowsIconTest(PackageCase):
    """The Windows stub reads icon images from bitmaps only."""

    def test_icons_are_stored_as_bitmaps_for_windows(self):
        pe_stub = os.path.join(self.dir, "stub.exe")
        make_fake_pe_stub(pe_stub)
        soft = gradient(32, lambda x, y: min(255, 40 + 8 * min(x, y, 31 - x, 31 - y)))
        few = [p & 0xFFC0C0C0 for p in gradient(32)]
        noise = [RNG.randrange(1 << 32) | 0xFF000000 for _ in range(32 * 32)]
        # (icon file, on Linux: stored bits, on Windows: stored bits or a
        # refusal, and whether a warning tells of reduced colours)
        cases = [
            ("soft.ico", icon_file([(32, 32, 32, bmp_icon_image(soft, 32))]), 32, (8, True)),
            ("few.png", png_image(few, 32, 32), 32, (8, False)),
            ("few.ico", icon_file([(32, 32, 8, bmp_icon_image(few, 32, 8))]), 8, (8, False)),
            ("noise.ico", icon_file([(32, 32, 32, bmp_icon_image(noise, 32))]), None,
             "shows no PNG images"),
        ]
        for name, icon, linux_bits, windows in cases:
            path = self.write(name, icon)
            for stub, expected in ((self.stub, linux_bits), (pe_stub, windows)):
                with self.subTest(icon=name, stub=os.path.basename(stub)):
                    result = sfxpkg.make_package(self.out, [self.tree], stub=stub, icon=path,
                                                 check=False)
                    if expected is None:
                        self.assertEqual(result.code, 1, result.stderr)
                        continue
                    if isinstance(expected, str):
                        self.assert_refused(result, name, expected)
                        continue
                    bits, reduced = expected if isinstance(expected, tuple) else (expected, False)
                    self.assertEqual(result.code, 0, result.stderr)
                    (width, height, stored_bits, image), = icon_images(self.stored_icon())
                    self.assertEqual((width, height, stored_bits), (32, 32, bits))
                    if stub == pe_stub:
                        self.assertNotEqual(image[:4], b"\x89PNG")
                        self.assertEqual(struct.unpack_from("<I", image)[0], 40)  # a bitmap
                    self.assertEqual(b"252 colours" in result.stderr, reduced, result.stderr)
                    os.remove(self.out)


if __name__ == "__main__":
    unittest.main()
