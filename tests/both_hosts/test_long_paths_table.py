"""Long paths on either host.  The program names a file by a path of at most
259 bytes (in UTF-8 on Windows): an extraction path up to that length is
written, also past the length Windows' plain calls take for a folder; a
longer one is refused with the message that the file cannot be made.  What
the setup program leaves deeper than MAX_PATH is removed with the folder.  A
package whose own path is too long to be held runs from its short (8.3)
name on Windows where the volume keeps one; otherwise it says so, and ends
with status 74, instead of calling itself damaged."""

import os
import shutil
import unittest
import zipfile

from both_hosts_support import (HOST, PROBE, PROBE_NAME, BothHostsTest, box, for_host, message,
                                print_differences, sfxpkg)

LONGEST = 259  # bytes of a path the program holds
# The length up to which Windows' plain calls make a folder (MAX_PATH - 12).
PLAIN_FOLDER_LIMIT = 248
SELF_TOO_LONG = ("Corvane Self-Extractor cannot open its own file: its path is longer than 259 "
                 "characters.  Move the package to a folder with a shorter path and start it "
                 "again")
GREEK = "αβγδε"  # two bytes a letter in UTF-8

# A setup program that leaves a tree deeper than MAX_PATH in its folder.
DEEP_PARTS = ["a" * 100, "b" * 100, "c" * 100, "d"]
DEEP_SETUP = {
    "posix": ("setup.sh", "#!/bin/sh\nmkdir -p %s && echo left > %s/left.txt\n"
              % ("/".join(DEEP_PARTS), "/".join(DEEP_PARTS))),
    "win32": ("setup.cmd", "@mkdir %s\r\n@echo left> %s\\left.txt\r\n"
              % ("\\".join(DEEP_PARTS), "\\".join(DEEP_PARTS))),
}


class LongPathsTableTest(BothHostsTest):
    @classmethod
    def tearDownClass(cls):
        print_differences()
        super().tearDownClass()

    def package_of(self, name, data=b"long\n"):
        """A package of one entry, as another tool would write it (mksfx
        refuses names that would not fit under the usual temporary folder)."""
        archive = os.path.join(self.root, "in.zip")
        with zipfile.ZipFile(archive, "w") as z:
            z.writestr(name, data)
        with open(archive, "rb") as f:
            self.assemble(f.read(), command="")

    def entry_name(self, target, total, last="x.txt", letters="f"):
        """The name whose path under `target`, as the stub builds it, is
        `total` bytes long: a folder of `letters` and `last` inside it."""
        base = len(HOST.path(target).encode()) + 1
        room = total - base - len(last.encode()) - 1
        unit = len(letters.encode())
        name = letters * (room // unit) + "f" * (room % unit) + "/" + last
        self.assertEqual(base + len(name.encode()), total)
        return name

    def test_extraction_paths_up_to_the_limit_are_written_and_longer_refused(self):
        target = os.path.join(self.root, "target")
        cases = [
            ("below the plain folder limit", PLAIN_FOLDER_LIMIT - 10, "f", True),
            ("folder at the plain folder limit", PLAIN_FOLDER_LIMIT + 7, "f", True),
            ("the longest", LONGEST, "f", True),
            ("the longest in Greek", LONGEST, GREEK, True),
            ("one byte more", LONGEST + 1, "f", False),
            ("one letter more in Greek", LONGEST + 1, GREEK, False),
        ]
        for label, total, letters, written in cases:
            with self.subTest(label):
                shutil.rmtree(target, ignore_errors=True)
                name = self.entry_name(target, total, letters=letters)
                self.package_of(name)
                result = self.run_extract(target)
                made = os.path.join(target, name)
                if written:
                    self.assertEqual(result.code, 0, self.stderr)
                    with open(made, "rb") as f:
                        self.assertEqual(f.read(), b"long\n")
                else:
                    self.assertEqual(result.code, 73, self.stderr)
                    self.assertEqual(self.stderr.splitlines()[0],
                                     message("MSG_CREATE_FILE_ERROR", name))
                    self.assertFalse(os.path.exists(made))

    def run_extract(self, target):
        result = HOST.run([self.package, "--extract", HOST.path(target)],
                          env=dict(self.env, SFX_UI="batch"), cwd=self.root, timeout=120)
        self.stderr = result.stderr.decode(errors="replace")
        return result

    def test_what_the_setup_program_leaves_deeper_than_max_path_is_removed(self):
        script, text = for_host(DEEP_SETUP)
        self.build({script: (text, 0o755)}, command=script)
        result = self.run_package(["/AUTO"])
        self.assertEqual(result.code, 0, self.stderr)
        self.assert_folder_removed()

    def test_a_package_in_a_deep_folder(self):
        self.build()
        # Four parts of 60 letters: too long to be held, each part with a
        # short name.  Thirty parts of eight letters: no shorter name.
        cases = [("long parts", ["d" * 60] * 4, {"posix": 74, "win32": 0}),
                 ("many short parts", ["abcdefgh"] * 30, 74)]
        for label, parts, code in cases:
            with self.subTest(label):
                folder = os.path.join(self.root, *parts)
                os.makedirs(folder)
                moved = os.path.join(folder, os.path.basename(self.package))
                shutil.copy(self.package, moved)
                self.assertGreater(len(HOST.path(moved)), LONGEST)
                result = HOST.run([moved, "/AUTO"], env=dict(self.env, SFX_UI="batch"),
                                  cwd=self.root, timeout=120)
                self.stderr = stderr = result.stderr.decode(errors="replace")
                self.assertEqual(result.code, for_host(code), stderr)
                if for_host(code) == 0:
                    self.assert_ran_in_fresh_folder(self.report())
                    os.remove(self.report_path)
                    self.note_difference("long paths", label, "runs",
                                         "Windows gives the program its short (8.3) name")
                else:
                    self.assertEqual(stderr.strip(), box(SELF_TOO_LONG))
                    self.assertIsNone(self.report(), "the command ran")
                self.assert_folder_removed()
                shutil.rmtree(os.path.join(self.root, parts[0]))


if __name__ == "__main__":
    unittest.main()
