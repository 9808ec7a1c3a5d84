"""Entry names that try to reach outside the run's folder, or that the host
would read as another name, a device or a stream, on either host: packages
as an attacker's own tool would write them (no mksfx checks), run by the
shipped stub in batch mode.  Each name is passed over, written inside the
folder under the name given, or refused with the message that the file
cannot be made, and never written anywhere else; the rest of the package is
extracted and its command run (or, when refused, not run) and the folder
removed.  Names that Windows reads otherwise end otherwise there, each
with its reason.  mksfx, packing the same entries for this host's stub,
refuses exactly the names the stub refuses or passes over."""

import glob
import os
import re
import unittest

from both_hosts_support import (HOST, PROBE, PROBE_NAME, STUB, BothHostsTest, fnv, for_host,
                                message, print_differences)
import sfxpkg  # noqa: E402  (tests/support, put on the path by both_hosts_support)
import zipcraft  # noqa: E402
from zipcraft import Entry  # noqa: E402

PLANTED = b"planted\n"
# Why a name ends otherwise on Windows.
DRIVE = "Windows reads a drive letter: the name would leave the folder"
STREAM = "Windows reads ':' as an alternate data stream of another file"
DEVICE = "Windows reads a device name, with any extension, as the device"
TRAILING = "Windows drops a trailing dot or blank, and would write another name"
CASE = "Windows names are the same whatever their case: the second would overwrite the first"


def windows_refuses(written_as, why):
    """Written inside under its own name on Linux, refused on Windows."""
    return {"posix": ("written", written_as), "win32": ("refused", why)}


# (entry names, what becomes of the last one, and of the others: "written"
# with the name it lands under, "passed" over, or "refused"; a dict by host
# where the hosts differ, with the reason)
CASES = [
    ("dotdot", [b"../../sentinel/escape.txt"], ("passed", None)),
    ("a/../..", [b"a/../../../sentinel/escape.txt"], ("passed", None)),
    ("dotdot alone", [b".."], ("passed", None)),
    ("backslash dots", [b"\\..\\..\\sentinel\\escape.txt"], ("passed", None)),
    ("mixed separators", [b"a\\../..\\sentinel/escape.txt"], ("passed", None)),
    ("drive and dots", [b"C:\\..\\..\\sentinel\\escape.txt"], ("passed", None)),
    ("rooted", [b"/rooted.txt"], ("written", "rooted.txt")),
    ("double root", [b"//rooted.txt"], ("written", "rooted.txt")),
    ("backslash root", [b"\\rooted.txt"], ("written", "rooted.txt")),
    ("nested", [b"sub/deeper/inner.txt"], ("written", "sub/deeper/inner.txt")),
    ("drive letter", [b"C:/drive.txt"], windows_refuses("C:/drive.txt", DRIVE)),
    ("drive-relative", [b"C:drive.txt"], windows_refuses("C:drive.txt", DRIVE)),
    ("stream", [b"notes.txt:hidden"], windows_refuses("notes.txt:hidden", STREAM)),
    ("device CON", [b"CON"], windows_refuses("CON", DEVICE)),
    ("device nul.txt", [b"nul.txt"], windows_refuses("nul.txt", DEVICE)),
    ("device in a folder", [b"sub/AUX.log"], windows_refuses("sub/AUX.log", DEVICE)),
    ("device COM1", [b"COM1"], windows_refuses("COM1", DEVICE)),
    ("device lpt9.dat", [b"lpt9.dat"], windows_refuses("lpt9.dat", DEVICE)),
    ("trailing dot", [b"trailing."], windows_refuses("trailing.", TRAILING)),
    ("trailing blank", [b"trailing "], windows_refuses("trailing ", TRAILING)),
    ("dotted folder", [b"sub./x.txt"], windows_refuses("sub./x.txt", TRAILING)),
    ("names differing by case", [b"Readme.txt", b"README.TXT"],
     windows_refuses("README.TXT", CASE)),
    ("case of a-umlaut", ["\u00c4.txt".encode(), "\u00e4.txt".encode()],
     windows_refuses("\u00e4.txt", CASE)),
    ("case of sigma", ["\u03a3/a".encode(), "\u03c3/a".encode()],
     windows_refuses("\u03c3/a", CASE)),
    ("case of fullwidth f", ["\uff26.txt".encode(), "\uff46.txt".encode()],
     windows_refuses("\uff46.txt", CASE)),
]


def entry(name, data):
    """An entry flagged UTF-8 when its name is not ASCII, as zip tools write them."""
    return Entry(name, data, flags=0 if name.isascii() else 0x800)

# Names a hostile entry could have made anywhere on the host's drives.
ESCAPED = ("escape.txt", "drive.txt", "rooted.txt", "notes.txt*", "CON", "nul.txt", "trailing*")


def escaped_files(roots):
    found = set()
    for root in roots:
        for name in ESCAPED:
            found.update(glob.glob(os.path.join(root, "**", name), recursive=True))
    return found


class HostileNamesTableTest(BothHostsTest):
    @classmethod
    def tearDownClass(cls):
        print_differences()
        super().tearDownClass()

    def places(self):
        """Where an escaped name could land: the sandbox beside the package,
        and on Windows the prefix's drive C: too."""
        roots = [self.root]
        if HOST.name == "win32":
            roots.append(os.path.join(HOST.prefix, "drive_c"))
        return roots

    def run_names(self, names):
        with open(PROBE, "rb") as f:
            probe = Entry(PROBE_NAME.encode(), f.read(), made_by=zipcraft.MADE_BY_UNIX,
                          external=0o100755 << 16)
        entries = [probe, Entry(b"ok.txt", b"fine\n")]
        entries += [entry(name, PLANTED + name) for name in names]
        self.assemble(zipcraft.build(entries))
        before = escaped_files(self.places())
        result = self.run_package(["/AUTO"])
        self.assertEqual(escaped_files(self.places()) - before, set(), "written elsewhere")
        self.assert_folder_removed()
        return result

    def assert_mksfx_agrees(self, names, kind):
        """mksfx with this host's stub refuses the names the stub would
        refuse or pass over, and takes the others."""
        archive = os.path.join(self.root, "names.zip")
        with open(archive, "wb") as f:
            f.write(zipcraft.build([Entry(b"ok.txt", b"fine\n")] +
                                   [entry(name, PLANTED + name) for name in names]))
        out = os.path.join(self.root, "checked" + HOST.package_suffix)
        made = sfxpkg.make_package(out, zip=archive, stub=STUB, check=False)
        self.assertEqual(made.code, 1 if kind in ("refused", "passed") else 0, made.stderr)
        for path in (archive, out):
            if os.path.exists(path):
                os.remove(path)

    def test_the_names_table(self):
        for case, names, outcome in CASES:
            with self.subTest(case=case):
                self.reset()
                if isinstance(outcome, dict) and HOST.name == "win32":
                    self.note_difference("hostile names", case, *outcome["win32"])
                kind, detail = for_host(outcome)
                self.assert_mksfx_agrees(names, kind)
                result = self.run_names(names)
                if kind == "refused":
                    self.assertEqual(result.code, 73, self.stderr)
                    shown = names[-1].decode().replace("\\", "/")
                    self.assertRegex(self.stderr, "^%s%s%s\\n$" % (
                        re.escape(message("MSG_CREATE_FILE_ERROR", "")),
                        self.in_run_folder(shown),
                        " \\(its name differs only by case from .*\\)" if detail == CASE else ""))
                    self.assertIsNone(self.report(), "the command ran after a refused name")
                    continue
                self.assertEqual(result.code, 0, self.stderr)
                self.assertEqual(self.stderr, "")
                report = self.report()
                self.assert_ran_in_fresh_folder(report)
                files = {name: digest for name, (_, digest) in report.files.items()}
                expected = {"ok.txt": fnv(b"fine\n")}
                with open(PROBE, "rb") as f:
                    expected[PROBE_NAME] = fnv(f.read())
                for name in names[:-1]:
                    expected[name.decode()] = fnv(PLANTED + name)
                if kind == "written":
                    expected[detail] = fnv(PLANTED + names[-1])
                self.assertEqual(files, expected)

    def test_twins_and_bad_utf8_in_list_check_and_extract(self):
        """--list and --check give the status a run would; --extract never
        writes one twin over the other.  The Linux stub makes every name."""
        cases = [("case twins", ["\u00c4.txt".encode(), "\u00e4.txt".encode()],
                  "differs only by case"),
                 ("not UTF-8", [b"\xff.txt"], "not valid UTF-8")]
        for case, names, why in cases:
            with self.subTest(case=case):
                self.reset()
                self.assemble(zipcraft.build([Entry(b"ok.txt", b"fine\n")] +
                                             [Entry(n, PLANTED + n, flags=0x800) for n in names]))
                windows = HOST.name == "win32"
                listed = self.run_package(["--list"])
                self.assertEqual(listed.code, 73 if windows else 0, self.stderr)
                self.assertEqual(why in listed.stdout.decode(errors="replace"), windows)
                checked = self.run_package(["--check"])
                self.assertEqual(checked.code, 73 if windows else 0, self.stderr)
                target = os.path.join(self.root, "tmp", "out-" + str(len(names)))
                os.makedirs(target)
                extracted = self.run_package(["--extract", HOST.path(target)])
                self.assertEqual(extracted.code, 73 if windows else 0, self.stderr)
                first = os.path.join(target, names[0].decode(errors="surrogateescape"))
                if windows and len(names) == 2:
                    with open(first, "rb") as f:
                        self.assertEqual(f.read(), PLANTED + names[0], "overwritten by its twin")
                elif not windows:
                    self.assertEqual(len(os.listdir(target)), 1 + len(names))

    def reset(self):
        for path in (self.report_path, self.package):
            if os.path.exists(path):
                os.remove(path)


if __name__ == "__main__":
    unittest.main()
