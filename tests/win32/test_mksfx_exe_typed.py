"""mksfx.exe as a Windows user types it, under Wine: the README's own
command typed into cmd.exe (`mksfx.exe -o pkg.exe ... mypackage\\*`, whose
wildcard Windows' shells leave to the program), and folders and names in
several scripts (Latin accents, Greek, CJK, emoji) given on its command
line, which reaches it in UTF-16, packed under their own names.

Environment: SFX_MKSFX_EXE, SFX_STUB (sfxstub.exe), SFX_PROBE, SFX_WINE_RUN,
SFX_WINE_PREFIX."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
import sfxpkg  # noqa: E402

MKSFX_EXE = os.environ["SFX_MKSFX_EXE"]
STUB = os.environ["SFX_STUB"]
PROBE = os.environ["SFX_PROBE"]
WINE_RUN = os.environ["SFX_WINE_RUN"]
PREFIX = os.environ["SFX_WINE_PREFIX"]
UTF8_FLAG = 0x800

# (name on disk, inside the packed folder): one per script.
NAMES = ["café crème.txt", "Ελληνικά/κείμενο.txt", "日本語の名前.txt", "😀 emoji.txt",
         "Grüße/Straße/ß.txt"]


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def wine(args, cwd, timeout=300):
    env = dict(os.environ, SFX_UI="batch")
    env.pop("DISPLAY", None)
    return subprocess.run([WINE_RUN, PREFIX] + list(args), capture_output=True, cwd=cwd,
                          env=env, timeout=timeout)


class TypedMksfxTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="sfx-typed-")
        self.addCleanup(shutil.rmtree, self.work, True)
        # The tool and its stub side by side, as the README has them.
        shutil.copy(MKSFX_EXE, os.path.join(self.work, "mksfx.exe"))
        shutil.copy(STUB, os.path.join(self.work, "sfxstub.exe"))

    def folder(self, name, files):
        root = os.path.join(self.work, name)
        for rel in files:
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write("content of %s\n" % rel)
        shutil.copy(PROBE, os.path.join(root, "probe.exe"))
        return root

    def test_the_readme_command_typed_into_cmd_expands_its_wildcard(self):
        self.folder("mypackage", ["a.txt", "sub/b.txt"])
        report = os.path.join(self.work, "report.txt")
        script = os.path.join(self.work, "pack.cmd")
        with open(script, "w", newline="\r\n") as f:
            f.write("@echo off\ncd /d %s\n" % windows_path(self.work))
            f.write('mksfx.exe -o pkg.exe --command "probe.exe %s 0" mypackage\\*\n'
                    % windows_path(report))
            f.write("echo status=%ERRORLEVEL%\n")
        proc = wine(["cmd", "/c", windows_path(script)], cwd=self.work)
        self.assertIn(b"status=0", proc.stdout, proc.stderr)
        pkg = os.path.join(self.work, "pkg.exe")
        with zipfile.ZipFile(pkg) as z:
            self.assertEqual(sorted(z.namelist()), ["a.txt", "probe.exe", "sub/", "sub/b.txt"])
        run = wine([pkg, "/AUTO"], cwd=self.work)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertTrue(os.path.exists(report), "the package's command ran")

    def test_names_in_every_script_are_packed_as_named(self):
        root = self.folder("pkgé €", NAMES)
        out = os.path.join(self.work, "paquet €.exe")
        proc = wine(["mksfx.exe", "-o", windows_path(out), "--command", "probe.exe",
                     windows_path(root) + "\\*"], cwd=self.work)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        with zipfile.ZipFile(out) as z:
            infos = {i.filename: i for i in z.infolist()}
            for rel in NAMES:
                with self.subTest(rel):
                    self.assertIn(rel, infos)
                    self.assertTrue(infos[rel].flag_bits & UTF8_FLAG, "stored as UTF-8")
                    self.assertEqual(z.read(rel).decode("utf-8"), "content of %s\n" % rel)

    def test_a_wildcard_that_matches_nothing_is_named_in_the_error(self):
        proc = wine(["mksfx.exe", "-o", "pkg.exe", "--command", "probe.exe", "nothing\\*.xyz"],
                    cwd=self.work)
        self.assertEqual(proc.returncode, 1, proc.stderr)
        self.assertIn(b"nothing\\*.xyz", proc.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.work, "pkg.exe")))


if __name__ == "__main__":
    unittest.main()
