"""DLLs beside a package in a Downloads folder are never loaded: the stub's
image asks the loader for system-folder imports only (its load
configuration), it sets the default search to the system folder before
anything runs, and a run of a Windows package under Wine, with copies of a
marker DLL of ours planted beside it under the names of what it imports or
loads and of DLLs commonly planted, leaves no marker.  The control: a
program that leaves the search order as it is loads the same planted DLLs
from beside itself, so the test can fail.

Environment: SFX_MKSFX, SFX_STUB (sfxstub.exe), SFX_PROBE, SFX_PLANTED_DLL,
SFX_LOAD_LIBRARY (the control), SFX_WINE_RUN, SFX_WINE_PREFIX."""

import glob
import os
import re
import shutil
import struct
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
import sandbox  # noqa: E402
import sfxpkg  # noqa: E402

STUB = os.environ["SFX_STUB"]
PROBE = os.environ["SFX_PROBE"]
PLANTED = os.environ["SFX_PLANTED_DLL"]
LOAD_LIBRARY = os.environ["SFX_LOAD_LIBRARY"]
WINE_RUN = os.environ["SFX_WINE_RUN"]
PREFIX = os.environ["SFX_WINE_PREFIX"]
LOAD_LIBRARY_SEARCH_SYSTEM32 = 0x800

# The DLLs the stub imports and the system's core: neither Windows nor Wine
# ever takes them from beside a program, so no control can show them loaded;
# planted all the same.
CORE = ["kernel32.dll", "advapi32.dll", "msvcrt.dll", "user32.dll", "gdi32.dll", "ntdll.dll",
        "kernelbase.dll"]
# Wine's own user32 imports version.dll, and Wine 8 resolves the imports of
# its built-in DLLs beside the program whatever the image's dependent-load
# flags say: told to prefer a native version.dll, it would take the planted
# one for user32 (Windows' user32 imports no such DLL).  Planted all the
# same, with Wine's own load order (its built-in copy first).
WINE_IMPORTED = ["version.dll"]
# The DLLs that programs load by name and sites plant beside a download.
# Wine is told to prefer a native copy of each (as Windows has no other), so
# that a planted one is loaded wherever the search finds it first.
COMMONLY_PLANTED = ["dbghelp.dll", "uxtheme.dll", "cryptbase.dll", "winmm.dll",
                    "dwmapi.dll", "comctl32.dll", "propsys.dll", "userenv.dll", "wtsapi32.dll",
                    "cryptsp.dll", "bcrypt.dll", "shell32.dll", "ole32.dll", "secur32.dll",
                    "ctl3dv2.dll", "ctl3d.dll"]


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def run_wine(args, cwd, timeout=120):
    # Wine takes its own build of most system DLLs before one beside the
    # program; told to take the native one first, it searches as Windows
    # does, and a planted DLL is found wherever the search allows.
    env = dict(os.environ, SFX_UI="batch",
               SFX_WINE_DLL_OVERRIDES=",".join(n[:-4] for n in COMMONLY_PLANTED) + "=n,b")
    env.pop("DISPLAY", None)
    return subprocess.run([WINE_RUN, PREFIX] + list(args), capture_output=True, env=env,
                          cwd=cwd, timeout=timeout)


def objdump(path):
    return subprocess.run(["x86_64-w64-mingw32-objdump", "-p", path], capture_output=True,
                          text=True, check=True).stdout


def file_offset(image, rva):
    """The file offset of an image address, from the section table."""
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    sections, optional_size = struct.unpack_from("<H12xH", image, pe + 6)
    table = pe + 24 + optional_size
    for i in range(sections):
        size, address, raw_size, raw_at = struct.unpack_from("<IIII", image, table + 40 * i + 8)
        if address <= rva < address + max(size, raw_size):
            return raw_at + rva - address
    raise ValueError("address %#x in no section" % rva)


class ImageTest(unittest.TestCase):
    def test_the_load_configuration_asks_for_the_system_folder(self):
        dump = objdump(STUB)
        found = re.search(r"Entry a ([0-9a-f]+) ([0-9a-f]+) Load Configuration Directory", dump)
        self.assertIsNotNone(found, dump[:2000])
        address, size = int(found.group(1), 16), int(found.group(2), 16)
        self.assertGreaterEqual(size, 80, "too short to hold the dependent-load flags")
        with open(STUB, "rb") as f:
            image = f.read()
        at = file_offset(image, address)
        self.assertEqual(struct.unpack_from("<I", image, at)[0], size)
        self.assertEqual(struct.unpack_from("<H", image, at + 78)[0], LOAD_LIBRARY_SEARCH_SYSTEM32)

    def test_the_default_search_is_set_at_start(self):
        # Imported, so called: the only call is the start-up one.
        self.assertIn("SetDefaultDllDirectories", objdump(STUB))


class PlantedDllTest(unittest.TestCase):
    def setUp(self):
        self.work = sandbox.folder(self, "sfx-dll-")
        self.downloads = os.path.join(self.work, "Downloads")
        os.makedirs(self.downloads)
        for name in CORE + WINE_IMPORTED + COMMONLY_PLANTED:
            shutil.copy(PLANTED, os.path.join(self.downloads, name))

    def markers(self):
        found = set()
        for root in (self.work, os.path.join(PREFIX, "drive_c")):
            found.update(os.path.basename(p) for p in
                         glob.glob(os.path.join(root, "**", "*.dll.loaded"), recursive=True))
        return found

    def test_no_planted_dll_is_loaded_by_a_package(self):
        tree = os.path.join(self.work, "tree")
        sfxpkg.make_tree(tree, {"readme.txt": "hello\n"})
        shutil.copy(PROBE, os.path.join(tree, "probe.exe"))
        package = os.path.join(self.downloads, "setup.exe")
        report = os.path.join(self.work, "report.txt")
        sfxpkg.make_package(package, [os.path.join(tree, "probe.exe"),
                                      os.path.join(tree, "readme.txt")],
                            stub=STUB, command="probe.exe " + windows_path(report),
                            description="Planted")
        before = self.markers()
        result = run_wine([package, "/AUTO"], cwd=self.downloads)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(os.path.exists(report), "the package's command did not run")
        self.assertEqual(self.markers() - before, set())

    def test_control_a_program_that_searches_its_own_folder_loads_them(self):
        control = os.path.join(self.downloads, "control.exe")
        shutil.copy(LOAD_LIBRARY, control)
        for name in COMMONLY_PLANTED:
            with self.subTest(name=name):
                result = run_wine([control, name], cwd=self.work)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertTrue(os.path.exists(os.path.join(self.downloads, name + ".loaded")),
                                "the planted %s was not loaded" % name)


if __name__ == "__main__":
    unittest.main()
