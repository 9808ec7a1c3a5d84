"""mksfx.exe, the packaging tool built for Windows, run under Wine: one file
with no runtime DLL beside it; it packs a folder into the same package as
the Linux mksfx where their compression is the same (stored entries: only
the compressed configuration block differs, zlib's against libdeflate's);
its deflated packages are read by every zip tool and run under Wine; with
--stub it makes Linux packages that run on Linux; what it lacks (Zopfli,
PNG icons) is refused with a message saying so.

Environment: SFX_MKSFX_EXE, SFX_MKSFX (the Linux tool), SFX_STUB
(sfxstub.exe), SFX_PROBE, SFX_LINUX_STUB (the Linux build's sfxstub, when
that build is there), SFX_WINE_RUN, SFX_WINE_PREFIX."""

import os
import re
import shutil
import struct
import subprocess
import sys
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
import sandbox  # noqa: E402
import sfxpkg  # noqa: E402

MKSFX_EXE = os.environ["SFX_MKSFX_EXE"]
STUB = os.environ["SFX_STUB"]
PROBE = os.environ["SFX_PROBE"]
LINUX_STUB = os.environ.get("SFX_LINUX_STUB", "")
WINE_RUN = os.environ["SFX_WINE_RUN"]
PREFIX = os.environ["SFX_WINE_PREFIX"]
EPOCH = "1700000000"
SETUP_SH = "#!/bin/sh\npwd > \"$REPORT\"\nfind . | sort >> \"$REPORT\"\n"
# The --info lines that follow from the configuration block's compressed size
# (the archive's offsets count from the file's start, so its CRC-32 does too).
BLOCK_DEPENDENT = ("stub_crc", "stub_length", "eocd_offset", "config_compressed", "archive_crc")


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def wine(args, cwd, timeout=300, **env):
    run_env = dict(os.environ, SOURCE_DATE_EPOCH=EPOCH, SFX_UI="batch", **env)
    run_env.pop("DISPLAY", None)
    return subprocess.run([WINE_RUN, PREFIX] + list(args), capture_output=True, cwd=cwd,
                          env=run_env, timeout=timeout)


def entries(package):
    """Every entry as stored: its header fields and its raw (compressed) bytes."""
    found = []
    with zipfile.ZipFile(package) as z, open(package, "rb") as f:
        for info in z.infolist():
            f.seek(info.header_offset + 26)
            name_length, extra_length = struct.unpack("<HH", f.read(4))
            f.seek(info.header_offset + 30 + name_length + extra_length)
            found.append((info.filename, info.date_time, info.external_attr, info.create_system,
                          info.compress_type, info.CRC, info.file_size, f.read(info.compress_size)))
    return found


def info_lines(package):
    out = subprocess.run([os.environ["SFX_MKSFX"], "--info", package], capture_output=True,
                         text=True, check=True).stdout
    return [line for line in out.splitlines() if not line.startswith(BLOCK_DEPENDENT)]


class MksfxExeTest(unittest.TestCase):
    def setUp(self):
        self.work = sandbox.folder(self, "sfx-mksfx-exe-")
        # mksfx.exe takes sfxstub.exe from beside itself by default.
        self.tool = os.path.join(self.work, "tool")
        os.makedirs(self.tool)
        shutil.copy(MKSFX_EXE, os.path.join(self.tool, "mksfx.exe"))
        shutil.copy(STUB, os.path.join(self.tool, "sfxstub.exe"))
        with open(PROBE, "rb") as f:
            probe = f.read()
        sfxpkg.make_tree(os.path.join(self.work, "pkg"), {
            "probe.exe": (probe, 0o755), "setup.sh": (SETUP_SH, 0o755), "readme.txt": "hello\n",
            "docs": {"guide.txt": "".join("line %d\n" % i for i in range(3000)),
                     "empty.txt": ""}})
        self.inputs = ["pkg/" + name for name in sorted(os.listdir(os.path.join(self.work, "pkg")))]

    def mksfx_exe(self, *args):
        return wine([os.path.join("tool", "mksfx.exe")] + list(args), cwd=self.work)

    def mksfx_linux(self, *args):
        return subprocess.run([os.environ["SFX_MKSFX"]] + list(args), capture_output=True,
                              cwd=self.work, env=dict(os.environ, SOURCE_DATE_EPOCH=EPOCH))

    def test_it_carries_its_runtime(self):
        dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", MKSFX_EXE], capture_output=True,
                              text=True, check=True).stdout
        imports = {name.lower() for name in re.findall(r"DLL Name: (\S+)", dump)}
        self.assertLessEqual(imports, {"kernel32.dll", "msvcrt.dll", "advapi32.dll"})

    def test_a_stored_package_is_the_linux_tools_but_for_the_block(self):
        command = "probe.exe report.txt"
        made = self.mksfx_exe("-0", "-o", "win.exe", "--command", command, *self.inputs)
        self.assertEqual(made.returncode, 0, made.stderr)
        made = self.mksfx_linux("-0", "--stub", STUB, "-o", "lin.exe", "--command", command,
                                *self.inputs)
        self.assertEqual(made.returncode, 0, made.stderr)
        win, lin = (os.path.join(self.work, n) for n in ("win.exe", "lin.exe"))
        self.assertEqual(entries(win), entries(lin))
        self.assertEqual(info_lines(win), info_lines(lin))
        # The same image: the stub as it came but for its record, whose CRC
        # and offsets follow the block.
        images = []
        for package in (win, lin):
            with open(package, "rb") as f:
                image = bytearray(f.read(os.path.getsize(STUB)))
            at = image.index(sfxpkg.SIGNATURE)
            image[at:at + sfxpkg.RECORD_SIZE] = bytes(sfxpkg.RECORD_SIZE)
            images.append(bytes(image))
        self.assertEqual(images[0], images[1])

    def test_a_deflated_package_is_read_by_zip_tools_and_runs(self):
        report = os.path.join(self.work, "report.txt")
        made = self.mksfx_exe("-o", "pkg.exe", "--command", "probe.exe " + windows_path(report),
                              *self.inputs)
        self.assertEqual(made.returncode, 0, made.stderr)
        package = os.path.join(self.work, "pkg.exe")
        with zipfile.ZipFile(package) as z:
            self.assertIsNone(z.testzip())
            self.assertIn(zipfile.ZIP_DEFLATED, {i.compress_type for i in z.infolist()})
            guide = z.read("docs/guide.txt")
        unzip = subprocess.run(["unzip", "-t", package], capture_output=True, text=True)
        self.assertEqual(unzip.returncode, 0, unzip.stdout + unzip.stderr)
        self.assertNotIn("extra bytes", unzip.stdout + unzip.stderr)
        seven = subprocess.run(["7z", "t", package], capture_output=True, text=True)
        self.assertEqual(seven.returncode, 0, seven.stdout)
        result = wine([package, "/AUTO"], cwd=self.work)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(report) as f:
            lines = f.read().splitlines()
        cwd = lines[0].partition("=")[2]
        self.assertRegex(cwd, r"\\Temp\\PLXR[0-9A-F]{8}$")
        self.assertIn("file=docs/guide.txt size=%d" % len(guide), lines)
        self.assertIn("file=docs/empty.txt size=0", lines)

    def test_a_linux_package_made_on_windows_runs_on_linux(self):
        if not os.path.isfile(LINUX_STUB):
            self.skipTest("no Linux stub built (the release preset builds it)")
        shutil.copy(LINUX_STUB, os.path.join(self.work, "sfxstub"))
        made = self.mksfx_exe("--stub", "sfxstub", "-o", "pkg.sfx", "--command", "setup.sh",
                              *self.inputs)
        self.assertEqual(made.returncode, 0, made.stderr)
        tmp = os.path.join(self.work, "tmp")
        os.makedirs(tmp)
        report = os.path.join(self.work, "linux-report.txt")
        package = os.path.join(self.work, "pkg.sfx")
        os.chmod(package, 0o755)
        run = subprocess.run([package, "/AUTO"], capture_output=True, timeout=120, cwd=self.work,
                             env=dict(os.environ, SFX_UI="batch", TMPDIR=tmp, REPORT=report))
        self.assertEqual(run.returncode, 0, run.stderr)
        with open(report) as f:
            lines = f.read().splitlines()
        self.assertTrue(os.path.basename(lines[0]).startswith("PLXR"), lines[0])
        for name in ("./setup.sh", "./probe.exe", "./docs/guide.txt", "./docs/empty.txt"):
            self.assertIn(name, lines)
        self.assertEqual(os.listdir(tmp), [], "the folder is removed")

    def test_what_this_build_lacks_is_refused_with_its_reason(self):
        made = self.mksfx_exe("--zopfli", "-o", "z.exe", *self.inputs)
        self.assertEqual(made.returncode, 2)
        self.assertIn(b"built without Zopfli", made.stderr)
        with open(os.path.join(self.work, "icon.png"), "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + bytes(64))
        made = self.mksfx_exe("--icon", "icon.png", "-o", "i.exe", *self.inputs)
        self.assertEqual(made.returncode, 1)
        self.assertIn(b"built without libpng", made.stderr)
        for name in ("z.exe", "i.exe"):
            self.assertFalse(os.path.exists(os.path.join(self.work, name)))


if __name__ == "__main__":
    unittest.main()
