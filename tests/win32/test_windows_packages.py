"""Windows packages end to end: built on Linux with the Windows stub, read by
every zip tool, and run under Wine in batch
mode: extracted into a private temporary folder, their command run there, the
folder removed; entry names that Windows would put somewhere else are passed
over or refused, never written elsewhere.

Environment: SFX_MKSFX (the Linux packaging tool), SFX_STUB
(sfxstub.exe), SFX_PROBE (probe.exe), SFX_WINE_RUN and SFX_WINE_PREFIX.
"""

import glob
import os
import re
import shutil
import subprocess
import sys
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
import sandbox  # noqa: E402
import sfxpkg  # noqa: E402

STUB = os.environ["SFX_STUB"]
TEST_STUB = os.environ["SFX_TEST_STUB"]
PROBE = os.environ["SFX_PROBE"]
WINE_RUN = os.environ["SFX_WINE_RUN"]
PREFIX = os.environ["SFX_WINE_PREFIX"]
CANNOT_CREATE = b"Can't create output file: "


def windows_path(path):
    """The Wine name of a Linux path: drive Z: is the Linux root."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def linux_path(path):
    """The Linux name of a Wine path on drive C: or Z:."""
    drive, rest = path[0].upper(), path[2:].replace("\\", "/")
    return rest if drive == "Z" else os.path.join(PREFIX, "drive_c") + rest


def run_wine(args, env=None, timeout=120):
    run_env = dict(os.environ)
    run_env.pop("DISPLAY", None)  # batch mode: no window system at all
    run_env.update(env or {})
    proc = subprocess.run([WINE_RUN, PREFIX] + list(args), capture_output=True, env=run_env,
                          timeout=timeout)
    return sfxpkg.Result(proc.returncode, proc.stdout, proc.stderr)


def temp_folders():
    """The names in every user's temporary folder of the prefix."""
    found = set()
    for pattern in ("users/*/Temp/*", "users/*/AppData/Local/Temp/*"):
        found.update(glob.glob(os.path.join(PREFIX, "drive_c", pattern)))
    return found


class WindowsPackageTest(unittest.TestCase):
    def setUp(self):
        self.work = sandbox.folder(self, "sfx-win-")
        self.report = os.path.join(self.work, "report.txt")

    def tree(self):
        root = os.path.join(self.work, "tree")
        sfxpkg.make_tree(root, {"a.txt": "alpha\n", "sub": {"b.txt": "beta beta\n"}})
        shutil.copy(PROBE, os.path.join(root, "probe.exe"))
        return [os.path.join(root, name) for name in ("a.txt", "sub", "probe.exe")]

    def package(self, name="pkg.exe", status=0, **options):
        out = os.path.join(self.work, name)
        command = "probe.exe %s %d" % (windows_path(self.report), status)
        sfxpkg.make_package(out, self.tree(), stub=STUB, command=command,
                            description="Windows test\nA package for Windows.", **options)
        return out

    def read_report(self):
        with open(self.report, encoding="utf-8") as f:
            lines = f.read().splitlines()
        return lines[0].partition("=")[2], sorted(l for l in lines if l.startswith("file="))

    def test_every_zip_tool_reads_the_package(self):
        pkg = self.package()
        unzip = subprocess.run(["unzip", "-t", pkg], capture_output=True, text=True)
        self.assertEqual(unzip.returncode, 0, unzip.stdout + unzip.stderr)
        # Offsets that count from the start of the file: nothing to adjust.
        self.assertNotIn("extra bytes", unzip.stdout + unzip.stderr)
        with zipfile.ZipFile(pkg) as z:
            self.assertIsNone(z.testzip())
            self.assertEqual(z.read("sub/b.txt"), b"beta beta\n")
        seven = subprocess.run(["7z", "t", pkg], capture_output=True, text=True)
        self.assertEqual(seven.returncode, 0, seven.stdout)
        tar = subprocess.run(["bsdtar", "-tf", pkg], capture_output=True, text=True)
        self.assertEqual(tar.returncode, 0, tar.stderr)
        self.assertIn("probe.exe", tar.stdout.split())

    def test_the_record_describes_the_pe_file_as_on_linux(self):
        pkg = self.package()
        info = sfxpkg.package_info(pkg)
        self.assertIn("matches", info["stub_crc_text"])
        self.assertIn("end record found", info["eocd_offset_text"])
        with open(pkg, "rb") as f:
            data = f.read()
        stub_size = os.path.getsize(STUB)
        # The image unchanged up to its end, the configuration block after it,
        # the archive after that: an overlay that Windows does not load.
        self.assertEqual(data[:2], b"MZ")
        self.assertEqual(info["config_offset"], stub_size)
        self.assertEqual(data[info["stub_length"]:info["stub_length"] + 4], b"PK\x03\x04")
        self.assertEqual(data[info["record_offset"]:info["record_offset"] + 8], sfxpkg.SIGNATURE)

    def test_setup_runs_in_a_private_temporary_folder_that_is_removed(self):
        pkg = self.package(status=0)
        before = temp_folders()
        result = run_wine([pkg, "/AUTO"], env={"SFX_UI": "batch"})
        self.assertEqual(result.code, 0, result.stderr)
        cwd, files = self.read_report()
        self.assertRegex(cwd, r"\\Temp\\PLXR[0-9A-F]{8}$")
        self.assertEqual(files, ["file=a.txt size=6", "file=probe.exe size=%d"
                                 % os.path.getsize(PROBE), "file=sub", "file=sub/b.txt size=10"])
        self.assertFalse(os.path.exists(linux_path(cwd)), "the temporary folder is removed")
        self.assertEqual(temp_folders(), before, "nothing is left in the temporary folder")

    def test_extract_into_a_lived_in_folder_replaces_only_the_packages_files(self):
        """--extract DIR on the Windows host: each file replaced whole, a file
        of the user's named like the one written beside it left alone.  (Wine
        shows neither a Linux link nor a junction as a reparse point, so the
        check of DIR's levels for them cannot be shown here.)"""
        package = self.package()
        folder = os.path.join(self.work, "D")
        own = {"a.txt": "the earlier a\n", "a.txt.sfx-part": "the user's own\n",
               "mine.txt": "the user's file\n"}
        sfxpkg.make_tree(folder, own)
        result = run_wine([package, "--extract", windows_path(folder)], env={"SFX_UI": "batch"})
        self.assertEqual(result.code, 0, result.stderr)
        with open(os.path.join(folder, "a.txt")) as f:
            self.assertEqual(f.read(), "alpha\n")
        with open(os.path.join(folder, "sub", "b.txt")) as f:
            self.assertEqual(f.read(), "beta beta\n")
        for name in ("a.txt.sfx-part", "mine.txt"):
            with open(os.path.join(folder, name)) as f:
                self.assertEqual(f.read(), own[name])
        self.assertEqual(sorted(os.listdir(folder)),
                         ["a.txt", "a.txt.sfx-part", "mine.txt", "probe.exe", "sub"])
        self.assertFalse(os.path.exists(self.report), "the command ran")

    def test_the_stub_imports_system_dlls_only_and_carries_its_manifest(self):
        dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", STUB], capture_output=True,
                              text=True, check=True).stdout
        imports = set(re.findall(r"DLL Name: (\S+)", dump))
        # DLLs that Windows takes from its own folder whatever lies beside the
        # package (its known DLLs).
        self.assertLessEqual({name.lower() for name in imports},
                             {"kernel32.dll", "advapi32.dll", "msvcrt.dll", "user32.dll",
                              "gdi32.dll"})
        with open(STUB, "rb") as f:
            image = f.read()
        self.assertIn(b'level="asInvoker"', image)
        self.assertIn(b"Microsoft.Windows.Common-Controls", image)
        self.assertIn("Corvane Self-Extractor".encode("utf-16-le"), image)  # version info

    def test_only_the_test_build_names_test_settings(self):
        # The test build is the control: it does read them, so the check can fail.
        for name in (b"SFX_TEST_", b"SFX_HEADLESS_"):
            with open(STUB, "rb") as f:
                self.assertNotIn(name, f.read())
            with open(TEST_STUB, "rb") as f:
                self.assertIn(name, f.read())

    def test_damaged_package_is_reported_and_never_run(self):
        pkg = self.package()
        config = sfxpkg.package_info(pkg)["config_offset"]
        with open(pkg, "r+b") as f:
            f.seek(config + 10)
            byte = f.read(1)
            f.seek(config + 10)
            f.write(bytes([byte[0] ^ 0x55]))
        result = run_wine([pkg, "/AUTO"], env={"SFX_UI": "batch"})
        self.assertIn(b"header corrupt", result.stderr)
        self.assertFalse(os.path.exists(self.report), "the command never ran")


# Entry names that Windows would take for another name, another place or a
# device: (name in the archive, how the run must treat it).  "refused" ends the
# run with the message that the file cannot be made; "passed" skips the entry.
HOSTILE_NAMES = [
    ("C:/planted.txt", "refused"),        # a drive inside the folder's name
    ("notes.txt:hidden", "refused"),      # an alternate data stream
    ("CON", "refused"),                   # devices, with and without extension
    ("nul.txt", "refused"),
    ("sub/AUX.log", "refused"),
    ("COM1", "refused"),
    ("lpt9.dat", "refused"),
    ("trailing.", "refused"),             # Windows would drop the dot...
    ("trailing ", "refused"),             # ...and the blank
    ("sub./x.txt", "refused"),
    ("/rooted.txt", "written"),           # the leading separator goes
    ("../planted.txt", "passed"),         # climbing out is passed over
    ("sub/../../planted.txt", "passed"),
]


def planted_files(work):
    """Every file of the prefix's drive C: or of the test's own folder that a
    hostile entry could have made."""
    found = set()
    for root in (os.path.join(PREFIX, "drive_c"), work):
        for name in ("planted.txt", "rooted.txt", "notes.txt*", "CON", "nul.txt", "trailing*"):
            found.update(glob.glob(os.path.join(root, "**", name), recursive=True))
    return found


class HostileNameTest(unittest.TestCase):
    def setUp(self):
        self.work = sandbox.folder(self, "sfx-win-")

    def run_archive(self, names):
        archive = os.path.join(self.work, "hostile.zip")
        with zipfile.ZipFile(archive, "w") as z:
            z.write(PROBE, "probe.exe")
            for name in names:
                z.writestr(zipfile.ZipInfo(name), "planted\n")
        pkg = os.path.join(self.work, "hostile.exe")
        self.report = os.path.join(self.work, "report.txt")
        # Assembled without mksfx, which refuses such names: an attacker's own
        # tool would not.
        with open(archive, "rb") as f:
            sfxpkg.assemble_package(pkg, f.read(), stub=STUB,
                                    command="probe.exe " + windows_path(self.report))
        before, planted = temp_folders(), planted_files(self.work)
        result = run_wine([pkg, "/AUTO"], env={"SFX_UI": "batch"})
        self.assertEqual(temp_folders(), before, "the temporary folder is removed")
        self.assertEqual(planted_files(self.work), planted, "nothing is written elsewhere")
        return result

    def test_hostile_names(self):
        for name, outcome in HOSTILE_NAMES:
            with self.subTest(name=name):
                result = self.run_archive([name])
                shown = os.path.basename(name.replace("\\", "/"))
                if outcome == "refused":
                    self.assertIn(CANNOT_CREATE, result.stderr)
                    self.assertIn(shown.encode(), result.stderr)
                else:
                    self.assertNotIn(CANNOT_CREATE, result.stderr)
                    with open(self.report) as f:
                        files = [l for l in f.read().splitlines() if l.startswith("file=")]
                    written = ["file=" + shown + " size=8"] if outcome == "written" else []
                    self.assertEqual(sorted(files), sorted(["file=probe.exe size=%d"
                                                            % os.path.getsize(PROBE)] + written))

    def test_names_that_differ_only_in_case_are_refused(self):
        result = self.run_archive(["Readme.txt", "README.TXT"])
        self.assertIn(CANNOT_CREATE + b"", result.stderr)
        self.assertIn(b"README.TXT", result.stderr)


if __name__ == "__main__":
    unittest.main()
