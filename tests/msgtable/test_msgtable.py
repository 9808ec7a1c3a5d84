#!/usr/bin/env python3
"""The message table generator: regenerating from res/ gives exactly the files
the build compiled into the stub, and a texts' source with a missing, malformed
or repeated name, or a gap in the numbers, is refused without output.

Needs SFX_MSGTABLE, SFX_SOURCE_DIR and SFX_BINARY_DIR."""

import os
import re
import subprocess
import tempfile
import unittest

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
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def run_msgtable(self, messages):
        data = os.path.join(self.dir.name, "message_data.cpp")
        ids = os.path.join(self.dir.name, "message_ids.h")
        result = subprocess.run([MSGTABLE, messages, DIALOG, data, ids], capture_output=True,
                                text=True, timeout=60)
        return result, data, ids

    def source_with(self, text):
        path = os.path.join(self.dir.name, "messages.txt")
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


if __name__ == "__main__":
    unittest.main()
