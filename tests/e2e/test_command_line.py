"""The package's own command line, end to end with the real stub in batch mode:
--help, --list, --check, --extract DIR, --quiet, "--" and usage errors, and
the classic switch beside them."""

import os
import zipfile

from e2e_support import PackageTest, PROGRAM_TITLE, REPORTING_SETUP, sfxpkg

ARGS_SETUP = REPORTING_SETUP + 'for a in "$@"; do printf "[%s]\\n" "$a"; done > "$out/args"\n'
MSG_DONE_QUESTION = "Are you sure that the SETUP program has completed?"
HEADER_CORRUPT = ("Corvane Self-Extractor header corrupt.  Possible cause:  bad disk or file "
                  "transfer error")


class CommandLineTest(PackageTest):
    def assert_nothing_done(self):
        """No folder was made and the command never ran."""
        self.assertEqual(self.temp_entries(), [])
        self.assertIsNone(self.out_file("cwd"), "the command ran")

    def build_stored(self, entries, command="setup.sh"):
        """A package from an archive made by Python's zipfile, entries stored,
        so that a byte of an entry's data can be changed in place."""
        archive = os.path.join(self.root, "in.zip")
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_STORED) as z:
            for name, data in entries:
                info = zipfile.ZipInfo(name, (2024, 5, 6, 7, 8, 10))
                info.external_attr = (0o100755 if name == command else 0o100644) << 16
                z.writestr(info, data)
        made = sfxpkg.make_package(self.package, zip_as_is=archive, command=command,
                                   description="stored", check=False)
        if made.code != 0:
            # A name mksfx refuses: the package as another tool would write it.
            self.assertIn(b'".." level', made.stderr)
            with open(archive, "rb") as f:
                sfxpkg.assemble_package(self.package, f.read(), command=command,
                                        description="stored")

    def damage_entry(self, name):
        """Changes the first data byte of the named entry."""
        with zipfile.ZipFile(self.package) as z:
            info = z.getinfo(name)
        with open(self.package, "r+b") as f:
            f.seek(info.header_offset + 26)
            lengths = f.read(4)
            skip = int.from_bytes(lengths[:2], "little") + int.from_bytes(lengths[2:], "little")
            at = info.header_offset + 30 + skip
            f.seek(at)
            byte = f.read(1)
            f.seek(at)
            f.write(bytes([byte[0] ^ 0xFF]))

    def test_help_words_print_usage_and_statuses_and_extract_nothing(self):
        self.build(command="setup.sh")
        for word in ("--help", "-h", "/?"):
            with self.subTest(word=word):
                result = self.run_stub(args=[word, "/AUTO"])
                self.assertEqual(result.code, 0, self.stderr)
                out = result.stdout.decode()
                self.assertIn("Usage: hello.sfx", out)
                for option in ("--list", "--check", "--extract DIR", "--quiet", "/WAIT"):
                    self.assertIn(option, out)
                self.assertIn("Exit status:", out)
                self.assertIn(" 65  the package is damaged", out)
                self.assertIn("  2  a usage error", out)
                self.assert_nothing_done()

    def test_usage_errors_end_with_status_2_and_extract_nothing(self):
        self.build(command="setup.sh")
        cases = [
            (["--bogus"], "unknown option --bogus"),
            (["/AUTO", "--lists"], "unknown option --lists"),
            (["--extract"], "--extract needs a folder"),
            (["--list", "--check"], "--check cannot be combined"),
            (["--extract", "x", "--list"], "--list cannot be combined"),
            (["--", 'a"b'], "an argument after -- cannot hold a double quote"),
        ]
        for args, text in cases:
            with self.subTest(args=args):
                result = self.run_stub(args=args)
                self.assertEqual(result.code, 2, self.stderr)
                self.assertIn("%s: %s" % (PROGRAM_TITLE, text), self.stderr)
                self.assertEqual(result.stdout, b"")
                self.assert_nothing_done()
        self.assertFalse(os.path.exists(os.path.join(self.root, "x")))

    def test_unknown_or_unavailable_interface_is_a_usage_error(self):
        self.build(command="setup.sh")
        for ui, env, text in (("bogus", {}, "SFX_UI must be"),
                              ("x11", {"DISPLAY": ":987"}, "no X display can be opened")):
            with self.subTest(ui=ui):
                result = self.run_stub(ui=ui, **env)
                self.assertEqual(result.code, 2, self.stderr)
                self.assertIn(text, self.stderr)
                self.assert_nothing_done()

    def test_list_names_entries_as_extracted_and_writes_nothing(self):
        self.build_stored([("setup.sh", "#!/bin/sh\n"), ("docs/guide.txt", "g" * 1234),
                           ("../escape.txt", "x"), ("//rooted.txt", "r")])
        result = self.run_stub(args=["--list"])
        self.assertEqual(result.code, 0, self.stderr)
        out = result.stdout.decode()
        lines = out.splitlines()
        self.assertRegex(out, r"(?m)^ +1234  \d{4}-\d\d-\d\d \d\d:\d\d  docs/guide.txt$")
        self.assertRegex(out, r"(?m)  \.\./escape.txt  \(passed over: outside the folder\)$")
        # The leading separators go, as the extraction drops them.
        self.assertRegex(out, r"(?m)^ +1  .*\d  rooted.txt$")
        self.assertIn("4 entries", lines[-1])
        self.assertEqual(self.stderr, "")
        self.assert_nothing_done()

    def test_list_and_check_name_what_the_run_refuses_with_its_status(self):
        # Each package holds one name the run cannot make, or passes over; the
        # listing says so, and the list, the check and the run agree on the
        # status.
        cases = [
            ("a part of 256 bytes", "n" * 256, 73,
             "(a part of the name is too long: cannot be made)"),
            ("an empty name", "", 73, "(empty name: cannot be made)"),
            ("a level up", "../up.txt", 0, "(passed over: outside the folder)"),
        ]
        # A file of the same name as an entry where the list is run: the
        # central records' modes are compared there, never applied.
        bystander = os.path.join(self.root, "setup.sh")
        with open(bystander, "w") as f:
            f.write("mine\n")
        os.chmod(bystander, 0o600)
        for label, name, status, note in cases:
            with self.subTest(label):
                archive = os.path.join(self.root, "in.zip")
                with zipfile.ZipFile(archive, "w", zipfile.ZIP_STORED) as z:
                    setup = zipfile.ZipInfo("setup.sh", (2024, 5, 6, 7, 8, 10))
                    setup.external_attr = 0o100755 << 16
                    z.writestr(setup, REPORTING_SETUP)
                    z.writestr(zipfile.ZipInfo(name, (2024, 5, 6, 7, 8, 10)), "data\n")
                with open(archive, "rb") as f:
                    sfxpkg.assemble_package(self.package, f.read(), command="setup.sh",
                                            description="names")
                listed = self.run_stub(args=["--list"])
                self.assertEqual(listed.code, status, self.stderr)
                self.assertIn(note, listed.stdout.decode())
                checked = self.run_stub(args=["--check"])
                self.assertEqual(checked.code, status, self.stderr)
                if status:
                    self.assertIn(note[1:-1], self.stderr)
                self.assert_nothing_done()
                self.assertEqual(os.stat(bystander).st_mode & 0o777, 0o600)
                run = self.run_stub(args=["/AUTO"])
                self.assertEqual(run.code, status, self.stderr)

    def test_check_finds_every_damaged_entry_and_writes_nothing(self):
        entries = [("setup.sh", "#!/bin/sh\n"), ("one.txt", "1" * 5000), ("two.txt", "2" * 70000),
                   ("three.txt", "3" * 100)]
        self.build_stored(entries)
        result = self.run_stub(args=["--check"])
        self.assertEqual(result.code, 0, self.stderr)
        self.assertIn(b"4 entries checked: the package is intact", result.stdout)
        self.damage_entry("one.txt")
        self.damage_entry("three.txt")
        result = self.run_stub(args=["--check"])
        self.assertEqual(result.code, 65, self.stderr)
        faults = [line for line in self.stderr.splitlines() if "Bad CRC" in line]
        self.assertEqual(len(faults), 2, self.stderr)
        self.assertIn("file one.txt: Bad CRC", faults[0])
        self.assertIn("file three.txt: Bad CRC", faults[1])
        # And the whole-archive check, at the end record, once.
        self.assertTrue(self.stderr.endswith("ZIP is damaged or has been changed since it was "
                                             "created\n"), self.stderr)
        self.assertIn(b"4 entries checked: 3 faults", result.stdout)
        self.assert_nothing_done()

    def test_check_of_a_package_cut_inside_an_entry_reports_damage(self):
        # Without the end check the cut is found only when the entry's data
        # runs out: a read error naming the package, one fault, status 65.
        archive = os.path.join(self.root, "in.zip")
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_STORED) as z:
            setup = zipfile.ZipInfo("setup.sh", (2024, 5, 6, 7, 8, 10))
            setup.external_attr = 0o100755 << 16
            z.writestr(setup, "#!/bin/sh\n")
            z.writestr("big.bin", os.urandom(100000))
        sfxpkg.make_package(self.package, zip_as_is=archive, command="setup.sh",
                            description="cut", no_end_check=True)
        with open(self.package, "r+b") as f:
            f.truncate(os.path.getsize(self.package) - 50000)
        result = self.run_stub(args=["--check"])
        self.assertEqual(result.code, 65, self.stderr)
        self.assertEqual(self.stderr, "%s: ZIP is damaged or has been changed since it was "
                         "created\n" % PROGRAM_TITLE)
        self.assertIn(b"2 entries checked: 1 faults", result.stdout)
        self.assert_nothing_done()

    def test_check_of_a_damaged_stub_reports_it_once(self):
        self.build(command="setup.sh")
        info = sfxpkg.package_info(self.package)
        with open(self.package, "r+b") as f:
            f.seek(info["config_offset"] - 1)
            byte = f.read(1)
            f.seek(info["config_offset"] - 1)
            f.write(bytes([byte[0] ^ 0x5A]))
        result = self.run_stub(args=["--check"])
        self.assertEqual(result.code, 65, self.stderr)
        # The program's name once: the fixed text begins with it.
        self.assertEqual(self.stderr, HEADER_CORRUPT + "\n")
        self.assert_nothing_done()

    def test_extract_makes_the_folder_keeps_the_files_and_runs_nothing(self):
        self.build(command="setup.sh")
        target = os.path.join(self.root, "target", "deeper")
        result = self.run_stub(args=["--extract", target])
        self.assertEqual(result.code, 0, self.stderr)
        for name in ("setup.sh", "readme.txt", os.path.join("docs", "guide.txt")):
            self.assertTrue(os.path.isfile(os.path.join(target, name)), name)
        with open(os.path.join(target, "docs", "guide.txt")) as f:
            self.assertEqual(f.read(), "guide\n")
        self.assert_nothing_done()
        # Again into the same folder: the files there are replaced.
        with open(os.path.join(target, "readme.txt"), "w") as f:
            f.write("changed")
        result = self.run_stub(args=["--extract=" + target])
        self.assertEqual(result.code, 0, self.stderr)
        with open(os.path.join(target, "readme.txt")) as f:
            self.assertEqual(f.read(), "hello\n")

    def test_words_after_double_dash_reach_the_command_each_as_one_argument(self):
        self.build({"setup.sh": (ARGS_SETUP, 0o755), "readme.txt": "x", "docs": {"g.txt": "g"}},
                   command='setup.sh first')
        result = self.run_stub(args=["--", "two words", "", "$HOME;touch pwned", "--help", "/WAIT"])
        self.assertEqual(result.code, 0, self.stderr)
        self.assertEqual(self.out_file("args").splitlines(),
                         ["[first]", "[two words]", "[]", "[$HOME;touch pwned]", "[--help]",
                          "[/WAIT]"])
        # /WAIT after "--" is the command's, not the package's switch.
        self.assertNotIn(MSG_DONE_QUESTION, self.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.root, "pwned")))

    def test_classic_switch_keeps_its_rules_beside_the_options(self):
        self.build(command="setup.sh")
        result = self.run_stub(args=["/waiting"])
        self.assertEqual(result.code, 0, self.stderr)
        self.assertIn(MSG_DONE_QUESTION, self.stderr)  # WAIT mode: Done is asked
        self.run_stub(args=["-x", "/WAIT"])
        self.assertNotIn(MSG_DONE_QUESTION, self.stderr)  # only the first switch counts

    def test_quiet_shows_only_errors(self):
        self.build(command="setup.sh", wait=True)
        result = self.run_stub()
        self.assertIn(MSG_DONE_QUESTION, self.stderr)
        # Quiet, even with an X display asked for: no window, no question shown.
        result = self.run_stub(ui="x11", args=["--quiet"], DISPLAY=":987")
        self.assertEqual(result.code, 0, self.stderr)
        self.assertEqual(self.stderr, "")
        self.assert_ran_in_fresh_folder()
        self.assertEqual(self.temp_entries(), [])
        # An error still shows.
        self.build(command="missing.sh", refused="is not in the package")
        result = self.run_stub(args=["--quiet"])
        self.assertIn("%s: Could not run missing.sh." % PROGRAM_TITLE, self.stderr)
