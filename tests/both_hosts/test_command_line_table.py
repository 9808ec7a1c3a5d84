"""The package's own command line on either host, in batch mode: --help,
--list, --check, --extract DIR, --quiet, "--", usage errors and the classic
switch, each with its status, output and messages, the same on Linux and on
Windows unless a case says why not."""

import os
import re
import unittest
import zipfile

from both_hosts_support import (HEADER_CORRUPT, HOST, NOT_IN_PACKAGE, PROBE, PROBE_NAME,
                                BothHostsTest, box, for_host, message, print_differences, sfxpkg)

MSG_DONE_QUESTION = "Are you sure that the SETUP program has completed?"
# The help text's line on SFX_UI: the interfaces each host offers.
UI_CHOICES = {
    "posix": "SFX_UI=batch|terminal|x11 chooses the user interface.",
    "win32": "SFX_UI=batch runs the package unattended; unset, it shows its dialog.",
}


class CommandLineTableTest(BothHostsTest):
    @classmethod
    def tearDownClass(cls):
        print_differences()
        super().tearDownClass()

    def assert_nothing_done(self):
        """No folder was made and the command never ran."""
        self.assert_folder_removed()
        self.assertIsNone(self.report(), "the command ran")

    def build_stored(self, entries):
        """A package from an archive of stored entries (Python's zipfile), as
        it is, so that a byte of an entry's data can be changed in place.  A
        name with a ".." level mksfx refuses: the package is then as another
        tool would write it."""
        archive = os.path.join(self.root, "in.zip")
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_STORED) as z:
            for name, data in entries:
                z.writestr(zipfile.ZipInfo(name, (2024, 5, 6, 7, 8, 10)), data)
        if any(".." in name.split("/") for name, _ in entries):
            refused = sfxpkg.make_package(os.path.join(self.root, "refused.sfx"),
                                          zip_as_is=archive, stub=os.environ["SFX_STUB"],
                                          command=self.probe_command(), check=False)
            self.assertNotEqual(refused.code, 0)
            self.assertIn(b'".." level', refused.stderr)
        with open(archive, "rb") as f:
            self.assemble(f.read())

    def damage_entry(self, name):
        with zipfile.ZipFile(self.package) as z:
            info = z.getinfo(name)
        with open(self.package, "r+b") as f:
            f.seek(info.header_offset + 26)
            lengths = f.read(4)
            at = (info.header_offset + 30 + int.from_bytes(lengths[:2], "little")
                  + int.from_bytes(lengths[2:], "little"))
            f.seek(at)
            byte = f.read(1)
            f.seek(at)
            f.write(bytes([byte[0] ^ 0xFF]))

    def test_help_words_print_usage_and_statuses_and_extract_nothing(self):
        self.build()
        name = os.path.basename(self.package)
        for word in ("--help", "-h", "/?"):
            with self.subTest(word=word):
                result = self.run_package([word, "/AUTO"])
                self.assertEqual(result.code, 0, self.stderr)
                out = result.stdout.decode()
                self.assertIn("Usage: %s [option...] [/AUTO | /WAIT] [-- argument...]" % name, out)
                for option in ("--list", "--check", "--extract DIR", "--quiet", "/WAIT"):
                    self.assertIn(option, out)
                self.assertIn("Exit status:", out)
                self.assertIn(" 65  the package is damaged", out)
                self.assertIn("  2  a usage error", out)
                self.assertIn(UI_CHOICES[HOST.name], out)
                self.assertEqual(self.stderr, "")
                self.assert_nothing_done()
        if HOST.name == "win32":
            self.note_difference("command line", "--help", "names SFX_UI=batch only",
                                 "Windows offers the dialog and batch mode, no X11 or terminal")

    def test_usage_errors_end_with_status_2_and_extract_nothing(self):
        self.build()
        cases = [
            (["--bogus"], "unknown option --bogus"),
            (["/AUTO", "--lists"], "unknown option --lists"),
            (["--extract"], "--extract needs a folder"),
            (["--list", "--check"], "--check cannot be combined"),
            (["--extract", "x", "--list"], "--list cannot be combined"),
        ]
        if HOST.name == "posix":
            # Windows' programs read a quote written \" (see the arguments test).
            cases.append((["--", 'a"b'], "an argument after -- cannot hold a double quote"))
        for args, text in cases:
            with self.subTest(args=args):
                result = self.run_package(args)
                self.assertEqual(result.code, 2, self.stderr)
                self.assertTrue(self.stderr.startswith(box(text)), self.stderr)
                self.assertEqual(result.stdout, b"")
                self.assert_nothing_done()
        self.assertFalse(os.path.exists(os.path.join(self.root, "x")))

    def test_an_unknown_or_unavailable_interface_is_a_usage_error(self):
        self.build()
        cases = [("bogus", {}, "SFX_UI must be")]
        if HOST.name == "posix":
            cases.append(("x11", {"DISPLAY": ":987"}, "no X display can be opened"))
        else:
            self.note_difference("command line", "SFX_UI=x11 without a display", "not run",
                                 "Windows has no X11 interface to ask for")
        for ui, env, text in cases:
            with self.subTest(ui=ui):
                result = self.run_package(SFX_UI=ui, **env)
                self.assertEqual(result.code, 2, self.stderr)
                self.assertIn(text, self.stderr)
                self.assert_nothing_done()

    def test_list_names_entries_as_extracted_and_writes_nothing(self):
        self.build_stored([(PROBE_NAME, "x"), ("docs/guide.txt", "g" * 1234),
                           ("../escape.txt", "x"), ("//rooted.txt", "r")])
        result = self.run_package(["--list"])
        self.assertEqual(result.code, 0, self.stderr)
        out = result.stdout.decode()
        self.assertRegex(out, r"(?m)^ +1234  2024-05-06 07:08  docs/guide.txt$")
        self.assertRegex(out, r"(?m)  \.\./escape.txt  \(passed over: outside the folder\)$")
        self.assertRegex(out, r"(?m)^ +1  2024-05-06 07:08  rooted.txt$")
        self.assertIn("4 entries", out.splitlines()[-1])
        self.assertEqual(self.stderr, "")
        self.assert_nothing_done()

    def test_check_finds_every_damaged_entry_and_writes_nothing(self):
        self.build_stored([(PROBE_NAME, "x"), ("one.txt", "1" * 5000), ("two.txt", "2" * 70000),
                           ("three.txt", "3" * 100)])
        result = self.run_package(["--check"])
        self.assertEqual(result.code, 0, self.stderr)
        self.assertIn(b"4 entries checked: the package is intact", result.stdout)
        self.damage_entry("one.txt")
        self.damage_entry("three.txt")
        result = self.run_package(["--check"])
        self.assertEqual(result.code, 65, self.stderr)
        faults = self.stderr.splitlines()
        self.assertEqual(len(faults), 2, self.stderr)
        self.assertRegex(faults[0], re.escape(box("ZIP damaged: file one.txt: Bad CRC ")))
        self.assertRegex(faults[1], re.escape(box("ZIP damaged: file three.txt: Bad CRC ")))
        self.assertIn(b"4 entries checked: 2 faults", result.stdout)
        self.assert_nothing_done()

    def test_check_of_a_cut_package_reports_damage(self):
        archive = os.path.join(self.root, "in.zip")
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_STORED) as z:
            probe = zipfile.ZipInfo(PROBE_NAME, (2024, 5, 6, 7, 8, 10))
            probe.external_attr = 0o100755 << 16
            with open(PROBE, "rb") as f:
                z.writestr(probe, f.read())
            z.writestr("big.bin", os.urandom(100000))
        sfxpkg.make_package(self.package, zip_as_is=archive, stub=os.environ["SFX_STUB"],
                            command=self.probe_command(), description="cut", no_end_check=True)
        with open(self.package, "r+b") as f:
            f.truncate(os.path.getsize(self.package) - 50000)
        result = self.run_package(["--check"])
        self.assertEqual(result.code, 65, self.stderr)
        self.assertEqual(self.stderr, message("MSG_ZIP_DAMAGED") + "\n")
        self.assertIn(b"2 entries checked: 1 faults", result.stdout)
        self.assert_nothing_done()

    def test_bytes_behind_an_unsigned_archive_are_damage_in_every_mode(self):
        # A second archive appended: zip tools read it, the stub never would,
        # so no mode may go on as if the package were the one that was made.
        self.build()
        result = self.run_package(["--check"])
        self.assertEqual(result.code, 0, self.stderr)
        self.assertIn(b"not signed\n", result.stdout.replace(b"\r\n", b"\n"))
        second = os.path.join(self.root, "second.zip")
        with zipfile.ZipFile(second, "w") as z:
            z.writestr("evil.txt", "appended")
        with open(self.package, "rb") as f:
            made = f.read()
        with open(second, "rb") as f:
            appended = f.read()
        for label, tail in (("a second archive", appended), ("one zero byte", b"\0")):
            with open(self.package, "wb") as f:
                f.write(made + tail)
            with self.subTest(label, mode="--check"):
                result = self.run_package(["--check"])
                self.assertEqual(result.code, 65, self.stderr)
                self.assertEqual(self.stderr.strip(), box(
                    "%d bytes behind the archive that no certificate table accounts for"
                    % len(tail)))
                self.assertIn(b"1 faults", result.stdout)
                self.assert_nothing_done()
            for args in (["/AUTO"], ["--quiet"], ["--list"]):
                with self.subTest(label, mode=args[0]):
                    result = self.run_package(args)
                    self.assertEqual(result.code, 65, self.stderr)
                    self.assertEqual(self.stderr, message("MSG_ZIP_DAMAGED") + "\n")
                    self.assertNotIn(b"evil.txt", result.stdout)
                    self.assert_nothing_done()
            with self.subTest(label, mode="--extract"):
                target = os.path.join(self.root, "target")
                result = self.run_extract(["--extract", HOST.path(target)])
                self.assertEqual(result.code, 65, self.stderr)
                self.assertEqual(self.stderr, message("MSG_ZIP_DAMAGED") + "\n")
                self.assertFalse(os.path.exists(target), "the extraction began")

    def test_an_archive_comment_is_part_of_the_archive(self):
        # The end record's comment runs to the file's end: nothing lies behind.
        archive = os.path.join(self.root, "commented.zip")
        with zipfile.ZipFile(archive, "w") as z:
            with open(PROBE, "rb") as f:
                probe = zipfile.ZipInfo(PROBE_NAME, (2024, 5, 6, 7, 8, 10))
                probe.external_attr = 0o100755 << 16
                z.writestr(probe, f.read())
            z.writestr("readme.txt", "hello\n")
            z.comment = b"the archive's own comment, kept by --zip"
        sfxpkg.make_package(self.package, zip=archive, stub=os.environ["SFX_STUB"],
                            command=self.probe_command(), description="commented")
        with open(self.package, "rb") as f:
            self.assertTrue(f.read().endswith(b"kept by --zip"))
        result = self.run_package(["/AUTO"])
        self.assertEqual(result.code, 0, self.stderr)
        self.assert_ran_in_fresh_folder(self.report())
        self.assert_folder_removed()

    def test_check_of_a_damaged_stub_reports_it_once(self):
        self.build()
        info = sfxpkg.package_info(self.package)
        with open(self.package, "r+b") as f:
            f.seek(info["config_offset"] - 1)
            byte = f.read(1)
            f.seek(info["config_offset"] - 1)
            f.write(bytes([byte[0] ^ 0x5A]))
        result = self.run_package(["--check"])
        self.assertEqual(result.code, 65, self.stderr)
        self.assertEqual(self.stderr, HEADER_CORRUPT + "\n")
        self.assert_nothing_done()

    def test_extract_makes_the_folder_keeps_the_files_and_runs_nothing(self):
        self.build()
        target = os.path.join(self.root, "target", "deeper")
        for args in (["--extract", HOST.path(target)], ["--extract=" + HOST.path(target)]):
            with self.subTest(args=args[0]):
                result = self.run_extract(args)
                self.assertEqual(result.code, 0, self.stderr)
                self.assertEqual(self.stderr, "")
                with open(os.path.join(target, "docs", "guide.txt")) as f:
                    self.assertEqual(f.read(), "guide\n" * 300)
                with open(os.path.join(target, "readme.txt")) as f:
                    self.assertEqual(f.read(), "hello\n")
                self.assertTrue(os.path.isfile(os.path.join(target, PROBE_NAME)))
                self.assert_nothing_done()
                # The second run replaces what the first left changed.
                with open(os.path.join(target, "readme.txt"), "w") as f:
                    f.write("changed")

    def run_extract(self, args):
        """A run that writes beside the package, in target/ only."""
        before = {k: v for k, v in self.outside().items() if not k.startswith("target")}
        result = HOST.run([self.package] + args, env=dict(self.env, SFX_UI="batch"),
                          cwd=self.root, timeout=120)
        self.stderr = result.stderr.decode(errors="replace")
        after = {k: v for k, v in self.outside().items() if not k.startswith("target")}
        self.assertEqual(after, before)
        return result

    def test_words_after_double_dash_reach_the_command_each_as_one_argument(self):
        self.build(command=self.probe_command(0, "first"))
        words = ["two words", "", "$HOME;touch pwned", "back\\slash", "--help", "/WAIT",
                 "C:\\Program Files\\My App\\", "end\\\\"]
        if HOST.name == "win32":
            # A quote, and backslashes before one, as Windows' programs read them.
            words += ['say "hi"', 'a\\"b', "%PATH%"]
        result = self.run_package(["--"] + words)
        self.assertEqual(result.code, 0, self.stderr)
        report = self.report()
        self.assertEqual(report.args, ["0", "first"] + words)
        self.assertNotIn(MSG_DONE_QUESTION, self.stderr)  # /WAIT was the command's
        self.assertFalse(os.path.exists(os.path.join(self.root, "pwned")))

    def test_classic_switch_keeps_its_rules_beside_the_options(self):
        self.build()
        result = self.run_package(["/waiting"])
        self.assertEqual(result.code, 0, self.stderr)
        self.assertIn(MSG_DONE_QUESTION, self.stderr)  # WAIT mode: Done is asked
        self.run_package(["-x", "/WAIT"])
        self.assertNotIn(MSG_DONE_QUESTION, self.stderr)  # only the first switch counts
        # The two switches together keep both: AUTO starts at once, WAIT asks.
        for args in (["/AUTO", "/WAIT"], ["/wait", "-auto"]):
            result = self.run_package(args)
            self.assertEqual(result.code, 0, self.stderr)
            self.assertIn(MSG_DONE_QUESTION, self.stderr, args)

    def test_quiet_shows_only_errors(self):
        self.build(wait=True)
        self.run_package()
        self.assertIn(MSG_DONE_QUESTION, self.stderr)
        # Quiet, and on Linux even with an X display asked for: no window, no
        # question shown.
        quiet_runs = [{}]
        if HOST.name == "posix":
            quiet_runs.append({"SFX_UI": "x11", "DISPLAY": ":987"})
        for env in quiet_runs:
            with self.subTest(env=env):
                if os.path.exists(self.report_path):
                    os.remove(self.report_path)
                result = self.run_package(["--quiet"], **env)
                self.assertEqual(result.code, 0, self.stderr)
                self.assertEqual(self.stderr, "")
                self.assert_ran_in_fresh_folder(self.report())
                self.assert_folder_removed()
        # An error still shows.
        missing = "missing" + HOST.program_suffix
        self.build(command=missing, **for_host(NOT_IN_PACKAGE))
        self.run_package(["--quiet"])
        self.assertIn(box("Could not run %s." % missing), self.stderr)


if __name__ == "__main__":
    unittest.main()
