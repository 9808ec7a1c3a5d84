"""Names and texts in several scripts (Latin accents, Greek, CJK, emoji) on
either host, run by the shipped stub in batch mode: entries stored in UTF-8
with the archive's UTF-8 flag (as mksfx writes them) are made under those
names; --list shows the names as they are made; the words after "--" reach
the command whole; the messages name the files as made.  An entry without
the flag ends otherwise on Windows, which reads such a name in code page
437, as zip tools there do; Linux keeps a name's bytes."""

import os
import sys
import unittest

from both_hosts_support import (HOST, PROBE, PROBE_NAME, BothHostsTest, fnv, for_host,
                                print_differences)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "hostile"))
import zipcraft  # noqa: E402
from zipcraft import Entry  # noqa: E402

UTF8_FLAG = 0x800
NAMES = ["café crème.txt", "Ελληνικά/κείμενο.txt", "日本語の名前.txt", "😀 emoji.txt",
         "Grüße/Straße/ß.txt"]
WORDS = ["Grüße", "Ελληνικά", "日本語", "😀", "C:\\Program Files\\Ünï\\"]
# "Grüße.txt" in code page 437, stored without the flag.
CP437_NAME = b"Gr\x81\xe1e.txt"
CP437_OUTCOME = {"posix": CP437_NAME.decode("utf-8", "surrogateescape"), "win32": "Grüße.txt"}
# As --list shows it (bytes that are no text escaped) and as the probe's
# report reads it (undecodable bytes replaced).
CP437_LISTED = {"posix": "Gr\\x81\\xe1e.txt", "win32": "Grüße.txt"}
CP437_REPORTED = {"posix": CP437_NAME.decode("utf-8", "replace"), "win32": "Grüße.txt"}
CP437_WHY = "Windows reads a name without the UTF-8 flag in code page 437; Linux keeps its bytes"


class NamesTextsTableTest(BothHostsTest):
    @classmethod
    def tearDownClass(cls):
        print_differences()
        super().tearDownClass()

    def package_of_names(self):
        with open(PROBE, "rb") as f:
            entries = [Entry(PROBE_NAME.encode(), f.read(), made_by=zipcraft.MADE_BY_UNIX,
                             external=0o100755 << 16)]
        entries += [Entry(name.encode(), ("content of %s\n" % name).encode(), flags=UTF8_FLAG)
                    for name in NAMES]
        entries.append(Entry(CP437_NAME, b"code page 437\n"))
        self.assemble(zipcraft.build(entries))

    def test_names_in_every_script_are_made_as_named(self):
        self.package_of_names()
        if HOST.name == "win32":
            self.note_difference("names", "no UTF-8 flag", CP437_OUTCOME["win32"], CP437_WHY)
        result = self.run_package(["/AUTO", "--"] + WORDS)
        self.assertEqual(result.code, 0, self.stderr)
        report = self.report()
        self.assert_ran_in_fresh_folder(report)
        files = {name: digest for name, (_, digest) in report.files.items()}
        for name in NAMES:
            self.assertEqual(files.get(name), fnv(("content of %s\n" % name).encode()), name)
        self.assertEqual(files.get(for_host(CP437_REPORTED)), fnv(b"code page 437\n"), files)
        self.assertEqual(report.args[1:], WORDS)
        self.assert_folder_removed()

    def test_list_shows_the_names_as_they_are_made(self):
        self.package_of_names()
        result = self.run_package(["--list"])
        self.assertEqual(result.code, 0, self.stderr)
        listing = result.stdout.decode("utf-8", "surrogateescape")
        for name in NAMES + [for_host(CP437_LISTED)]:
            self.assertIn("  " + name, listing)

    def test_a_refused_name_is_named_in_the_message_as_made(self):
        # Two names that are one on Windows; on Linux both are written.
        with open(PROBE, "rb") as f:
            probe = Entry(PROBE_NAME.encode(), f.read(), made_by=zipcraft.MADE_BY_UNIX,
                          external=0o100755 << 16)
        names = ["Ελληνικά.txt", "ΕΛΛΗΝΙΚΆ.txt"]
        self.assemble(zipcraft.build([probe] + [Entry(n.encode(), b"x", flags=UTF8_FLAG)
                                                for n in names]))
        result = self.run_package(["/AUTO"])
        if HOST.name == "win32":
            self.assertEqual(result.code, 73, self.stderr)
            self.assertIn(names[1], self.stderr)
        else:
            self.assertEqual(result.code, 0, self.stderr)
        self.assert_folder_removed()


if __name__ == "__main__":
    unittest.main()
