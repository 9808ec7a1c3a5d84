"""How runs end, on either host: one row per line of the exit-status table
(README, "Exit status"), each with the exit status and the message the run
must give, the same on Linux and on Windows unless the row says why not."""

import os
import re
import struct
import unittest
import zipfile

from both_hosts_support import (HEADER_CORRUPT, HOST, NOT_IN_PACKAGE, BothHostsTest, box,
                                for_host, message, print_differences)


def flip_byte(path, offset):
    with open(path, "r+b") as f:
        f.seek(offset)
        byte = f.read(1)
        f.seek(offset)
        f.write(bytes([byte[0] ^ 0xFF]))


class ExitStatusTableTest(BothHostsTest):
    @classmethod
    def tearDownClass(cls):
        print_differences()
        super().tearDownClass()

    def zip_package(self, entries, stored=False):
        """A package from an archive Python's zipfile wrote, copied as it is."""
        archive = os.path.join(self.root, "in.zip")
        method = zipfile.ZIP_STORED if stored else zipfile.ZIP_DEFLATED
        with zipfile.ZipFile(archive, "w", method) as z:
            for name, data in entries:
                z.writestr(name, data)
        with open(archive, "rb") as f:
            self.assemble(f.read())

    def bad_crc(self):
        self.zip_package([("first.txt", "first entry data " * 50)], stored=True)
        flip_byte(self.package, self.first_data_offset() + 5)

    def first_data_offset(self):
        with zipfile.ZipFile(self.package) as z:
            info = z.infolist()[0]
        with open(self.package, "rb") as f:
            f.seek(info.header_offset + 26)
            name_length, extra_length = struct.unpack("<HH", f.read(4))
        return info.header_offset + 30 + name_length + extra_length

    def damaged_config(self):
        self.build()
        flip_byte(self.package, os.path.getsize(STUB_PATH) + 10)

    def damaged_header(self):
        self.build()
        # Byte 200: a program header's physical address, which no loader
        # reads; the record's CRC sees it.
        flip_byte(self.package, 200)

    def damaged_image(self):
        self.build()
        # The image's last byte: no loader looks at it, the record's CRC does.
        flip_byte(self.package, os.path.getsize(STUB_PATH) - 1)

    def file_where_a_folder_must_be(self):
        self.zip_package([("a", "file"), ("a/b.txt", "data")])

    def overlong_entry(self):
        """A stored entry whose local header says it runs past the end of the file."""
        archive = os.path.join(self.root, "long.zip")
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_STORED) as z:
            z.writestr("first.txt", "short")
        with open(archive, "rb") as f:
            data = bytearray(f.read())
        data[18:22] = (0x00FFFFFF).to_bytes(4, "little")
        self.assemble(bytes(data))

    def rows(self):
        # (row, how the package is made, status, the whole of standard error
        # as a pattern)
        if HOST.name == "posix":
            header = [("damaged: the image's header changed", self.damaged_header, 65,
                       re.escape(HEADER_CORRUPT + "\n"))]
        else:
            header = []
            self.note_difference("exit status", "damaged: the image's header changed", "not run",
                                 "a changed PE header may keep the loader from starting it")
        return header + [
            ("completed", lambda: self.build(), 0, ""),
            ("command's own status", lambda: self.build(command=self.probe_command(3)), 3, ""),
            ("damaged: bad CRC", self.bad_crc, 65,
             re.escape(box("ZIP damaged: file ")) + self.in_run_folder("first.txt")
             + r": Bad CRC [0-9a-f]{8} \(should be "
             r"[0-9a-f]{8}\)\.  Possible cause: file transfer error\.\n"),
            ("damaged: configuration block changed", self.damaged_config, 65,
             re.escape(HEADER_CORRUPT + "\n")),
            ("damaged: image changed", self.damaged_image, 65, re.escape(HEADER_CORRUPT + "\n")),
            ("can't create: a file where a folder must be", self.file_where_a_folder_must_be, 73,
             re.escape(message("MSG_CREATE_FILE_ERROR", "")) + self.in_run_folder("a/b.txt")
             + "\n"),
            ("damaged: an entry longer than the file", self.overlong_entry, 65,
             re.escape(message("MSG_ZIP_DAMAGED") + "\n")),
            ("command could not be started",
             lambda: self.build(command="no-such-program" + HOST.program_suffix,
                                **for_host(NOT_IN_PACKAGE)), 126,
             re.escape(message("MSG_COULD_NOT_RUN", "no-such-program" + HOST.program_suffix))
             + "\n.*"),
            ("no command", lambda: self.build(command=""), 126,
             re.escape(message("MSG_NO_COMMAND")) + "  This package only extracts its files: "
             "they are kept in its folder\\.\n.*"),
        ]

    def test_a_command_ended_by_a_signal(self):
        if HOST.name == "win32":
            self.note_difference("exit status", "command ended by a signal", "not run",
                                 "Windows has no signals: a program ended from outside ends "
                                 "with the status it is given")
            self.skipTest("no signals on this host")
        self.build({"setup.sh": ("#!/bin/sh\nkill -TERM $$\n", 0o755)}, command="setup.sh")
        result = self.run_package(["/AUTO"])
        self.assertEqual(result.code, 128 + 15, self.stderr)
        self.assert_folder_removed()

    def test_each_row_of_the_table(self):
        for row, build, status, stderr in self.rows():
            with self.subTest(row=row):
                self.reset()
                build()
                result = self.run_package(["/AUTO"])
                self.assertEqual(result.code, status, self.stderr)
                self.assertRegex(self.stderr, "^(?s:%s)$" % stderr)
                if status in (0, 3):
                    self.assert_ran_in_fresh_folder(self.report())
                elif status != 126:
                    self.assertIsNone(self.report(), "the command ran after a failure")
                if status != 126:
                    self.assert_folder_removed()

    def reset(self):
        for path in (self.report_path, self.package):
            if os.path.exists(path):
                os.remove(path)


STUB_PATH = os.environ["SFX_STUB"]

if __name__ == "__main__":
    unittest.main()
