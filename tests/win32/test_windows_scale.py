"""The Windows dialog under Wine with the system's DPI at 192 (LogPixels): the
real dialog manager grows the dialog from its template, and the package's
icon grows with it, drawn from the icon file's larger image (a PNG one, which
mksfx stores as a bitmap for the Windows stub).  Measured on the X server (xwininfo, xwd) against the
same package at 96 DPI.  The prefix's DPI is put back to 96 afterwards.

Environment: as test_windows_dialog.py.
"""

import os
import re
import shutil
import struct
import subprocess
import sys
import time
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from test_windows_dialog import (PREFIX, PROBE, STUB, WINE_RUN, OnXServer,  # noqa: E402
                                 end_wine, write_icon)
from test_x11 import xwd_pixels  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import sfxpkg  # noqa: E402

TITLE = "Scale Test Setup"
ICON_BGRA = (0x40, 0xC0, 0x20, 0xFF)
LARGE_RGBA = (0x20, 0x30, 0xD0, 0xFF)


def png_image(rgba, side):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data)))
    rows = b"".join(b"\0" + bytes(rgba) * side for _ in range(side))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def add_larger_png(path, rgba, side):
    """Adds a one-colour PNG image of side x side to the one-image icon file."""
    with open(path, "rb") as f:
        icon = f.read()
    image = icon[22:]
    png = png_image(rgba, side)
    head = struct.pack("<HHH", 0, 1, 2)
    head += icon[6:18] + struct.pack("<I", 38)
    head += struct.pack("<BBBBHHII", side & 255, side & 255, 0, 0, 1, 32, len(png), 38 + len(image))
    with open(path, "wb") as f:
        f.write(head + image + png)


@unittest.skipUnless(shutil.which("xdotool") and shutil.which("xwd"), "xdotool and xwd needed")
class WindowsScaleTest(OnXServer):
    def setUp(self):
        self.work = os.path.join(PREFIX + "-scale-work")
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(os.path.join(self.work, "tree"))
        self.addCleanup(shutil.rmtree, self.work, True)
        self.addCleanup(self.set_log_pixels, 96)
        self.addCleanup(end_wine)

    def set_log_pixels(self, dpi):
        end_wine()
        env = dict(os.environ, WINEPREFIX=PREFIX, WINEDEBUG="-all")
        env.pop("DISPLAY", None)
        subprocess.run(["wine", "reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels",
                        "/t", "REG_DWORD", "/d", str(dpi), "/f"], env=env, capture_output=True,
                       check=True, timeout=120)
        end_wine()

    def look(self, package, dpi):
        """The dialog's size and how many pixels show the icon's colour, of
        the 32x32 image and of the larger one."""
        self.set_log_pixels(dpi)
        env = dict(os.environ, DISPLAY=self.x.display)
        env.pop("SFX_UI", None)
        stub = subprocess.Popen([WINE_RUN, PREFIX, package], env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        try:
            found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name",
                                    "^" + TITLE + "$"], env=env, capture_output=True, text=True,
                                   timeout=120)
            window = found.stdout.split()[0]
            # The dialog is painted once its controls are: wait until the
            # icon's colour shows.
            icon = (ICON_BGRA[2], ICON_BGRA[1], ICON_BGRA[0])
            for _ in range(100):
                dump = subprocess.run(["xwd", "-silent", "-id", window], env=env,
                                      capture_output=True, check=True).stdout
                width, height, pixels = xwd_pixels(dump)
                count = (pixels.count(icon), pixels.count(LARGE_RGBA[:3]))
                if any(count):
                    break
                time.sleep(0.1)
            info = subprocess.run(["xwininfo", "-id", window], env=env, capture_output=True,
                                  text=True).stdout
            size = tuple(int(re.search(name + r":\s+(\d+)", info).group(1))
                         for name in ("Width", "Height"))
            return size, count
        finally:
            end_wine()
            stub.wait(timeout=60)

    def test_the_dialog_and_its_icon_grow_with_the_systems_dpi(self):
        root = os.path.join(self.work, "tree")
        shutil.copy(PROBE, os.path.join(root, "probe.exe"))
        icon = os.path.join(self.work, "package.ico")
        write_icon(icon, bgra=ICON_BGRA, side=32)
        add_larger_png(icon, LARGE_RGBA, 128)
        package = os.path.join(self.work, "pkg.exe")
        sfxpkg.make_package(package, [os.path.join(root, "probe.exe")], stub=STUB, title=TITLE,
                            description="Scale test\nThe dialog at the system's DPI.", icon=icon,
                            command="probe.exe")
        size, icon_pixels = self.look(package, 96)
        size_2x, icon_pixels_2x = self.look(package, 192)
        self.assertEqual(icon_pixels[1], 0, "the 32x32 image at 96 DPI")
        self.assertGreater(icon_pixels[0], 500)
        # The dialog manager rounds its base units from the font at 192 DPI.
        for ours, base in zip(size_2x, size):
            self.assertGreaterEqual(ours / base, 1.75, (size, size_2x))
            self.assertLessEqual(ours / base, 2.1, (size, size_2x))
        self.assertEqual(icon_pixels_2x[0], 0, "drawn from the larger image at 192 DPI")
        self.assertAlmostEqual(icon_pixels_2x[1] / icon_pixels[0], 4, delta=0.6)


if __name__ == "__main__":
    unittest.main()
