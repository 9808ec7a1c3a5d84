"""The stub on a real X server (Xvfb), driven with xdotool: a click on "&Setup"
of a package whose command shows nothing and ends; the About box opened by a
click and closed with Enter, with the dialog read back from the server.
Skipped when Xvfb or xdotool is missing."""

import os
import shutil
import struct
import subprocess
import sys
import time
import unittest

from e2e_support import PackageTest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "platform_gdi"))
import make_icons  # noqa: E402

# MainDialog's template: 271 x 70 dialog units; "&Setup" at (215, 6), 50 x 14.
DIALOG_UNITS = (271, 70)
SETUP_CENTRE = (215 + 25, 6 + 7)
ABOUT_CENTRE = (215 + 25, 42 + 7)
TITLE = "Corvane Self-Extractor"
BUTTON_FACE = (0xC0, 0xC0, 0xC0)


def xwd_pixels(data):
    """The pixels of an xwd dump (ZPixmap, 24 or 32 bits) as (r, g, b) tuples."""
    header_size, _, _, depth, width, height = struct.unpack(">6I", data[:24])
    bits_per_pixel, bytes_per_line = struct.unpack(">2I", data[44:52])
    colormap_entries = struct.unpack(">I", data[76:80])[0]
    byte_order = struct.unpack(">I", data[28:32])[0]
    if bits_per_pixel != 32 or depth < 24:
        raise ValueError("unexpected xwd format %d/%d" % (bits_per_pixel, depth))
    start = header_size + 12 * colormap_entries
    pixels = []
    for y in range(height):
        row = data[start + y * bytes_per_line:start + y * bytes_per_line + 4 * width]
        for x in range(width):
            b0, b1, b2, b3 = row[4 * x:4 * x + 4]
            pixels.append((b2, b1, b0) if byte_order == 0 else (b1, b2, b3))
    return width, height, pixels


class X11Harness(PackageTest):
    """A private Xvfb server per test, and xdotool to drive the stub on it."""

    screen = "1024x768x24"
    server_options = ()

    def setUp(self):
        super().setUp()
        self.start_xvfb()

    def start_xvfb(self):
        # The server picks a free display itself, so no other test's server
        # (some of which are killed on purpose) can be taken for ours.
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                                      self.screen, "-nolisten", "tcp"] + list(self.server_options),
                                     pass_fds=(write_end,),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        self.addCleanup(self.stop_xvfb)
        with os.fdopen(read_end) as f:
            number = f.readline().strip()
        self.assertTrue(number, "Xvfb did not start")
        self.display = ":" + number
        self.assertTrue(self.wait_for(lambda: self.xdotool("getdisplaygeometry").returncode == 0,
                                      timeout=20), "Xvfb did not answer")

    def stop_xvfb(self):
        self.xvfb.terminate()
        try:
            self.xvfb.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.xvfb.kill()

    def xdotool(self, *args):
        env = dict(os.environ, DISPLAY=self.display)
        return subprocess.run(["xdotool"] + list(args), capture_output=True, text=True, env=env)

    def visible_windows(self):
        return self.xdotool("search", "--onlyvisible", "--name", TITLE).stdout.split()

    def wait_for_dialog(self, proc):
        found = []
        self.assertTrue(self.wait_for(lambda: found.append(self.visible_windows()) or found[-1],
                                      timeout=120),
                        "the dialog did not appear (stub %s, command %s): %s" % (
                            "running" if proc.poll() is None else "ended %s" % proc.returncode,
                            "ran" if self.out_file("cwd") else "not run", self.started_stderr()))
        time.sleep(0.3)  # let the first paint settle
        return found[-1][0]

    def window_pixels(self, window):
        """The window's pixels as the server shows them: width, height, (r, g, b)s."""
        dump = subprocess.run(["xwd", "-silent", "-id", window],
                              env=dict(os.environ, DISPLAY=self.display),
                              capture_output=True, check=True).stdout
        return xwd_pixels(dump)

    def click_at_dialog_units(self, window, centre):
        geometry = self.xdotool("getwindowgeometry", "--shell", window).stdout
        size = dict(line.split("=") for line in geometry.split())
        width, height = int(size["WIDTH"]), int(size["HEIGHT"])
        x = width * centre[0] // DIALOG_UNITS[0]
        y = height * centre[1] // DIALOG_UNITS[1]
        self.assertEqual(self.xdotool("mousemove", "--window", window, str(x), str(y),
                                      "click", "1").returncode, 0)


@unittest.skipUnless(shutil.which("Xvfb") and shutil.which("xdotool"), "Xvfb and xdotool needed")
class X11Test(X11Harness):
    def test_click_setup_runs_the_package(self):
        self.build(command="setup.sh")
        proc = self.start_stub(ui="x11", DISPLAY=self.display)
        window = self.wait_for_dialog(proc)
        self.click_at_dialog_units(window, SETUP_CENTRE)
        self.assertEqual(proc.wait(timeout=60), 0, self.started_stderr())
        cwd = self.assert_ran_in_fresh_folder()
        self.assertFalse(os.path.exists(cwd))
        self.assertEqual(self.temp_entries(), [])

    @unittest.skipUnless(shutil.which("xwd"), "xwd needed")
    def test_about_opens_on_a_click_and_enter_closes_it(self):
        self.build(command="setup.sh", about="Hello 1.0")
        proc = self.start_stub(ui="x11", DISPLAY=self.display)
        window = self.wait_for_dialog(proc)
        # What the server shows of the dialog: the three button faces and dark text.
        width, height, pixels = self.window_pixels(window)
        self.assertGreater(width, 200)
        self.assertGreater(pixels.count(BUTTON_FACE), width * height // 20)
        self.assertTrue(any(max(p) < 0x40 for p in pixels), "no text drawn")

        self.click_at_dialog_units(window, ABOUT_CENTRE)
        self.assertTrue(self.wait_for(lambda: len(self.visible_windows()) == 2, timeout=30),
                        "the About box did not open")
        self.assertEqual(self.xdotool("key", "Return").returncode, 0)
        self.assertTrue(self.wait_for(lambda: len(self.visible_windows()) == 1, timeout=30),
                        "Enter did not close the About box")
        self.assertIsNone(proc.poll(), "the dialog ended with the About box")
        self.assertEqual(self.xdotool("key", "Escape").returncode, 0)
        self.assertEqual(proc.wait(timeout=60), 1, self.started_stderr())  # cancelled
        self.assertIsNone(self.out_file("cwd"), "Cancel ran the command")
        self.assertEqual(self.temp_entries(), [])

    @unittest.skipUnless(shutil.which("xprop"), "xprop needed")
    def test_names_and_icon_reach_the_window_manager(self):
        icon = os.path.join(self.root, "app.ico")
        with open(icon, "wb") as f:
            f.write(make_icons.icon_file([(32, 4, make_icons.bmp_image(32, 4))]))
        title = "\u00dcn\u00efc\u00f6d\u00e9 \u2713 \u6f22\u5b57"
        # A right-to-left override would make the window manager draw the
        # rest reversed ("photo\u202egpj.sfx" reads as a .jpg): it is escaped.
        self.build(command="setup.sh", title=title + " photo\u202egpj.sfx", icon=icon)
        proc = self.start_stub(ui="x11", DISPLAY=self.display)
        windows = []
        self.assertTrue(self.wait_for(lambda: windows.append(self.xdotool(
            "search", "--onlyvisible", "--class", "Corvane-Self-Extractor").stdout.split())
            or windows[-1], timeout=60), self.started_stderr())
        env = dict(os.environ, DISPLAY=self.display, LC_ALL="C.UTF-8")
        # The icon as its numbers, not as xprop's picture of it.
        props = subprocess.run(["xprop", "-id", windows[-1][0], "-f", "_NET_WM_ICON", "32c",
                                "_NET_WM_NAME", "WM_CLASS", "_NET_WM_ICON"],
                               capture_output=True, env=env).stdout.decode()
        self.assertIn('_NET_WM_NAME(UTF8_STRING) = "%s photo\\\\u202egpj.sfx"' % title, props)
        self.assertIn('WM_CLASS(STRING) = "hello.sfx", "Corvane-Self-Extractor"', props)
        numbers = [int(n) for n in props.split("_NET_WM_ICON(CARDINAL) = ")[1].split("\n")[0]
                   .replace(",", " ").split()]
        self.assertEqual(numbers[:2], [32, 32])
        pixels = numbers[2:2 + 32 * 32]
        self.assertEqual(len(pixels), 32 * 32)
        # make_icons: palette entry (x + 2y) % 16, the 4x4 block at the top left clear.
        x, y = 10, 5
        r, g, b = make_icons.palette_color((x + 2 * y) % 16)
        self.assertEqual(pixels[y * 32 + x], 0xFF000000 | r << 16 | g << 8 | b)
        self.assertEqual(pixels[0] >> 24, 0)
        self.xdotool("mousemove", "--window", windows[-1][0], "5", "5")
        self.assertEqual(self.xdotool("key", "Escape").returncode, 0)
        self.assertEqual(proc.wait(timeout=60), 1, self.started_stderr())  # cancelled

    @unittest.skipUnless(shutil.which("xwd"), "xwd needed")
    def test_any_script_finds_its_glyphs(self):
        """Chinese in the description is drawn from a face that has it, not as
        the missing-glyph boxes that a character no face has gives."""
        def dark_pixels(description):
            self.build(command="setup.sh", description=description)
            proc = self.start_stub(ui="x11", DISPLAY=self.display)
            window = self.wait_for_dialog(proc)
            width, height, pixels = self.window_pixels(window)
            self.xdotool("mousemove", "--window", window, "5", "5")
            self.xdotool("key", "Escape")
            self.assertEqual(proc.wait(timeout=60), 1, self.started_stderr())  # cancelled
            return [i for i, p in enumerate(pixels) if max(p) < 0x40]

        chinese = dark_pixels("\u6f22\u5b57\u6f22\u5b57")
        boxes = dark_pixels("\U0010fffd" * 4)
        # A face without the characters draws the same box for each of them.
        self.assertNotEqual(chinese, boxes, "the Chinese text is drawn as boxes")


if __name__ == "__main__":
    unittest.main()
