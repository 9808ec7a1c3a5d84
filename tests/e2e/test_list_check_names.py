"""--list and --check name the entries the run would refuse or pass over,
with the status the run itself would end with, and change no file where they
are run."""

import os
import unittest
import zipfile

from e2e_support import PackageTest, REPORTING_SETUP, sfxpkg


class ListCheckNamesTest(PackageTest):
    def assert_nothing_done(self):
        """No folder was made and the command never ran."""
        self.assertEqual(self.temp_entries(), [])
        self.assertIsNone(self.out_file("cwd"), "the command ran")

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

    def test_names_the_windows_stub_refuses_are_warned_of_and_the_status_stays(self):
        # Linux makes each of these as it stands; the Windows stub refuses
        # them.  The list and the check say so, as a warning, and the list,
        # the check and the run still end with 0.
        cases = [("a device name", "docs/CON.txt", "a device name on Windows"),
                 ("a device name with blanks", "nul .log", "a device name on Windows"),
                 ("a trailing dot", "notes./a.txt",
                  "a part ends in a dot or a blank, which Windows drops"),
                 ("a trailing blank", "b.txt ", "a part ends in a dot or a blank"),
                 ("a character Windows forbids", "what?.txt",
                  "a character Windows forbids in names"),
                 ("a bar", "a|b.txt", "a character Windows forbids in names")]
        archive = os.path.join(self.root, "in.zip")
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_STORED) as z:
            setup = zipfile.ZipInfo("setup.sh", (2024, 5, 6, 7, 8, 10))
            setup.external_attr = 0o100755 << 16
            z.writestr(setup, REPORTING_SETUP)
            z.writestr(zipfile.ZipInfo("plain/COM10.txt", (2024, 5, 6, 7, 8, 10)), "plain\n")
            for _, name, _ in cases:
                z.writestr(zipfile.ZipInfo(name, (2024, 5, 6, 7, 8, 10)), "data\n")
        with open(archive, "rb") as f:
            sfxpkg.assemble_package(self.package, f.read(), command="setup.sh",
                                    description="names")
        listed = self.run_stub(args=["--list"])
        self.assertEqual(listed.code, 0, self.stderr)
        lines = listed.stdout.decode().splitlines()
        checked = self.run_stub(args=["--check"])
        self.assertEqual(checked.code, 0, self.stderr)
        for label, name, why in cases:
            with self.subTest(label):
                line = [l for l in lines if l.endswith("  " + name) or "  %s  (" % name in l]
                self.assertEqual(len(line), 1, lines)
                self.assertIn("(the Windows stub refuses it: %s" % why, line[0])
                self.assertIn("%s: warning: the Windows stub refuses this name (%s" % (name, why),
                              self.stderr)
        self.assertNotIn("COM10", self.stderr)
        self.assertIn("8 entries (6 names the Windows stub refuses)", lines[-1])
        self.assertIn("the package is intact (6 names the Windows stub refuses)",
                      checked.stdout.decode())
        self.assert_nothing_done()
        quiet = self.run_stub(args=["--check", "--quiet"])
        self.assertEqual((quiet.code, self.stderr), (0, ""))


if __name__ == "__main__":
    unittest.main()
