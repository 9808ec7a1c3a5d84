#!/usr/bin/env python3
"""The message table generator: regenerating from res/ gives exactly the files
the build compiled into the stub, and a texts' source with a missing, malformed
or repeated name, or a gap in the numbers, is refused without output.

Needs SFX_MSGTABLE, SFX_SOURCE_DIR and SFX_BINARY_DIR."""

import os
import re
import subprocess
import unittest
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import sandbox  # noqa: E402

MSGTABLE = os.environ["SFX_MSGTABLE"]
RES = os.path.join(os.environ["SFX_SOURCE_DIR"], "res")
BUILT = os.path.join(os.environ["SFX_BINARY_DIR"], "res")
MESSAGES = os.path.join(RES, "messages.txt")
DIALOG = os.path.join(RES, "dialog.txt")


def read(path):
    with open(path, "rb") as f:
        return f.read()


class GeneratorTest(unittest.TestCase):
    def setUp(self):
        self.dir = sandbox.folder(self, "msgtable-")

    def run_msgtable(self, messages, host_texts=None):
        data = os.path.join(self.dir, "message_data.cpp")
        ids = os.path.join(self.dir, "message_ids.h")
        extra = [host_texts] if host_texts else []
        result = subprocess.run([MSGTABLE, messages, DIALOG, data, ids] + extra,
                                capture_output=True, text=True, timeout=60)
        return result, data, ids

    def source_with(self, text, name="messages.txt"):
        path = os.path.join(self.dir, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def test_regenerated_files_are_the_built_ones(self):
        result, data, ids = self.run_msgtable(MESSAGES)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(read(data), read(os.path.join(BUILT, "message_data.cpp")))
        self.assertEqual(read(ids), read(os.path.join(BUILT, "message_ids.h")))

    def test_every_entry_is_named_once_in_order(self):
        result, _, ids = self.run_msgtable(MESSAGES)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(MESSAGES) as f:
            names = [line.split()[1] for line in f if line[:1].isdigit()]
        header = read(ids).decode()
        stated = re.findall(r"inline constexpr int (MSG_\w+) = (\d+);", header)
        self.assertEqual(stated, [(name, str(n)) for n, name in enumerate(names)])
        self.assertIn(f"MESSAGE_TEMPLATE = {len(names)};", header)
        self.assertIn(f"MESSAGE_COUNT = {len(names) + 1};", header)

    def test_faults_of_the_source_are_refused(self):
        cases = {
            "no name": '0 "Setup"\n',
            "name without MSG_": '0 SETUP "Setup"\n',
            "lower-case name": '0 MSG_setup "Setup"\n',
            "bare prefix": '0 MSG_ "Setup"\n',
            "name given twice": '0 MSG_A "a"\n1 MSG_A "b"\n',
            "gap in the numbers": '0 MSG_A "a"\n2 MSG_B "b"\n',
            "junk after the name": '0 MSG_A x "a"\n',
            "no entries": "# nothing\n",
        }
        for case, text in cases.items():
            with self.subTest(case):
                result, data, ids = self.run_msgtable(self.source_with(text))
                self.assertEqual(result.returncode, 1)
                self.assertIn("msgtable:", result.stderr)
                self.assertFalse(os.path.exists(data))
                self.assertFalse(os.path.exists(ids))


    def texts_of(self, data):
        """The texts of a generated table, inflated from its blob."""
        source = read(data).decode()
        blob = source[source.index("message_blob["):]
        blob = blob[blob.index("{") + 1:blob.index("}")]
        table = zlib.decompress(bytes(int(b, 16) for b in re.findall(r"0x[0-9a-f]{2}", blob)),
                                -15)
        with open(MESSAGES) as f:
            count = sum(1 for line in f if line[:1].isdigit())
        return table.split(b"\0")[:count]

    def test_host_texts_replace_the_entries_they_name_and_only_those(self):
        result, data, ids = self.run_msgtable(MESSAGES)
        self.assertEqual(result.returncode, 0, result.stderr)
        plain, plain_ids = self.texts_of(data), read(ids)
        host = self.source_with('# the host\'s own\n41 MSG_ABOUT "About\\nthis host"\n'
                                '0  MSG_SETUP_CAPTION "Set up"\n', "host.txt")
        result, data, ids = self.run_msgtable(MESSAGES, host)
        self.assertEqual(result.returncode, 0, result.stderr)
        texts = self.texts_of(data)
        self.assertEqual(texts[41], b"About\nthis host")
        self.assertEqual(texts[0], b"Set up")
        self.assertEqual([t for n, t in enumerate(texts) if n not in (0, 41)],
                         [t for n, t in enumerate(plain) if n not in (0, 41)])
        self.assertEqual(read(ids), plain_ids, "the entries keep their numbers and names")

    def test_the_windows_texts_fit_the_table(self):
        result, data, _ = self.run_msgtable(MESSAGES, os.path.join(RES, "windows", "messages.txt"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(self.texts_of(data)[41].endswith(b"for Windows."))

    def test_faults_of_host_texts_are_refused(self):
        cases = {
            "a number beyond the table": '99 MSG_ABOUT "x"\n',
            "a name the number does not have": '41 MSG_BANNER "x"\n',
            "an entry given twice": '41 MSG_ABOUT "x"\n41 MSG_ABOUT "y"\n',
            "not quoted": '41 MSG_ABOUT x\n',
        }
        for case, text in cases.items():
            with self.subTest(case):
                result, data, ids = self.run_msgtable(MESSAGES, self.source_with(text, "host.txt"))
                self.assertEqual(result.returncode, 1)
                self.assertIn("host.txt:", result.stderr)
                self.assertFalse(os.path.exists(data))
                self.assertFalse(os.path.exists(ids))


if __name__ == "__main__":
    unittest.main()
