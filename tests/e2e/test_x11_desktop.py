"""The dialog and its message boxes as a desktop sees them, on a real X server
(Xvfb), with a real window manager (openbox) where frames matter: the window
types and hints read back with xprop, boxes centred on the dialog where the
user moved it, Esc and the close request on Yes/No questions, focus without a
window manager, and placement on the monitor that holds the pointer.
Skipped when Xvfb, xdotool, xprop or xwininfo is missing."""

import ctypes
import os
import re
import shutil
import struct
import subprocess
import sys
import unittest

from test_x11 import ABOUT_CENTRE, SETUP_CENTRE, TITLE, X11Harness

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "platform_gdi"))
import make_icons  # noqa: E402

TOOLS = ("Xvfb", "xdotool", "xprop", "xwininfo")
# A command that runs until the test lets it end (or a minute has passed).
WAITING_SETUP = """#!/bin/sh
pwd > "$E2E_OUT/cwd"
i=0
while [ ! -e "$E2E_OUT/go" ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i + 1)); done
"""


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]


def request_close(display, window):
    """What the frame's close button does: WM_DELETE_WINDOW sent to the window."""
    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                             ctypes.c_void_p]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    d = x.XOpenDisplay(display.encode())
    if not d:
        raise RuntimeError("cannot open " + display)
    event = XClientMessageEvent()
    event.type = 33  # ClientMessage
    event.window = int(window)
    event.message_type = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
    event.format = 32
    event.data[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
    x.XSendEvent(d, int(window), 0, 0, ctypes.byref(event))
    x.XFlush(d)
    x.XCloseDisplay(d)


class DesktopHarness(X11Harness):
    """A private Xvfb that keeps its settings between clients (-noreset),
    optionally openbox on it."""

    # The server keeps what a test set on it (resources, monitors) when the
    # client that set it has gone.
    server_options = ("-noreset",)

    def run_x(self, *args):
        env = dict(os.environ, DISPLAY=self.display, LC_ALL="C.UTF-8")
        return subprocess.run(list(args), capture_output=True, text=True, env=env).stdout

    def start_window_manager(self):
        if not shutil.which("openbox"):
            self.skipTest("openbox needed")
        wm = subprocess.Popen(["openbox"], env=dict(os.environ, DISPLAY=self.display),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (wm.terminate(), wm.wait(timeout=10)))
        self.assertTrue(self.wait_for(lambda: "window id" in self.run_x(
            "xprop", "-root", "_NET_SUPPORTING_WM_CHECK"), timeout=30), "openbox did not start")

    def props(self, window):
        return self.run_x("xprop", "-id", str(window))

    def geometry(self, window):
        """x, y, width, height and border of the window on the screen."""
        info = self.run_x("xwininfo", "-id", str(window))
        field = lambda name: int(re.search(name + r":\s+(-?\d+)", info).group(1))
        return (field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"),
                field("Height"), field("Border width"))

    def centre(self, window):
        x, y, w, h, _ = self.geometry(window)
        return x + w / 2, y + h / 2

    def box_over(self, dialog):
        """The one visible window besides the dialog, once it is up: shown,
        and placed in its frame when a window manager runs."""
        others = []
        self.assertTrue(self.wait_for(lambda: others.append(
            [w for w in self.visible_windows() if w != dialog]) or others[-1], timeout=30),
            "no message box came up")
        box = others[-1][0]
        managed = "window id" in self.run_x("xprop", "-root", "_NET_SUPPORTING_WM_CHECK")
        self.assertTrue(self.wait_for(lambda: "IsViewable" in self.run_x("xwininfo", "-id", box)
                                      and (not managed or "_NET_FRAME_EXTENTS(CARDINAL)" in
                                           self.run_x("xprop", "-id", box, "_NET_FRAME_EXTENTS")),
                                      timeout=30), "the box was not shown")
        return box

    def wait_box_gone(self, dialog):
        return self.wait_for(lambda: self.visible_windows() == [dialog], timeout=30)

    def painted_pixels(self, window):
        """The window's pixels once its painting is done: two dumps in a row
        the same, with text drawn."""
        seen = []

        def settled():
            seen.append(self.window_pixels(window))
            dark = any(max(p) < 0x60 for p in seen[-1][2])
            return dark and len(seen) > 1 and seen[-1] == seen[-2]
        self.assertTrue(self.wait_for(settled, timeout=60), "the dialog was not painted")
        return seen[-1]

    def end_with_escape(self, proc, window):
        self.xdotool("mousemove", "--window", window, "5", "5")
        self.xdotool("key", "Escape")
        return proc.wait(timeout=60)


@unittest.skipUnless(all(shutil.which(t) for t in TOOLS), "Xvfb, xdotool, xprop, xwininfo needed")
class FrameTest(DesktopHarness):
    def test_the_dialog_is_a_fixed_size_dialog_to_the_window_manager(self):
        self.start_window_manager()
        self.build(command="setup.sh")
        proc = self.start_stub(ui="x11", DISPLAY=self.display)
        window = self.wait_for_dialog(proc)
        props = self.props(window)
        self.assertIn("_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_DIALOG", props)
        actions = re.search(r"_NET_WM_ALLOWED_ACTIONS\(ATOM\) = (.*)", props).group(1)
        for allowed in ("_NET_WM_ACTION_MOVE", "_NET_WM_ACTION_CLOSE"):
            self.assertIn(allowed, actions)
        for refused in ("MAXIMIZE", "RESIZE"):
            self.assertNotIn(refused, actions)
        minimum = re.search(r"minimum size: (\d+) by (\d+)", props).groups()
        maximum = re.search(r"maximum size: (\d+) by (\d+)", props).groups()
        self.assertEqual(minimum, maximum)
        self.assertEqual(self.end_with_escape(proc, window), 1, self.started_stderr())

    def test_about_box_is_centred_on_the_moved_dialog_and_modal_for_it(self):
        self.start_window_manager()
        self.build(command="setup.sh", about="Hello 1.0")
        proc = self.start_stub(ui="x11", DISPLAY=self.display)
        window = self.wait_for_dialog(proc)
        self.xdotool("windowmove", window, "30", "40")
        # The move's notice reaches the stub before the click does: the
        # server delivers a client's events in order.
        self.assertTrue(self.wait_for(lambda: self.geometry(window)[0] < 100), "not moved")
        self.click_at_dialog_units(window, ABOUT_CENTRE)
        box = self.box_over(window)
        dx, dy = (b - d for b, d in zip(self.centre(box), self.centre(window)))
        # The box's frame is placed where its window was asked for, so its
        # window lies lower by the title bar.
        self.assertLessEqual(abs(dx), 4, (self.geometry(box), self.geometry(window)))
        self.assertLessEqual(abs(dy), 40, (self.geometry(box), self.geometry(window)))
        props = self.props(box)
        self.assertIn("_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_DIALOG", props)
        self.assertIn("_NET_WM_STATE_MODAL", props)
        transient = re.search(r"WM_TRANSIENT_FOR\(WINDOW\): window id # (0x[0-9a-f]+)", props)
        self.assertIsNotNone(transient, props)
        self.assertEqual(int(transient.group(1), 16), int(window))
        self.assertNotIn("MAXIMIZE", re.search(r"_NET_WM_ALLOWED_ACTIONS\(ATOM\) = (.*)",
                                               props).group(1))
        self.xdotool("key", "Return")
        self.assertTrue(self.wait_box_gone(window), "Enter did not close the About box")
        self.assertEqual(self.end_with_escape(proc, window), 1, self.started_stderr())

    def test_an_ampersand_in_an_error_box_is_shown(self):
        """A file name with '&'s in the write error: the box is as wide as the
        name with them drawn, not as the name with them taken out (the
        temporary folder's random name moves the width by a few pixels)."""
        def box_width(name):
            files = {"setup.sh": ("#!/bin/sh\n", 0o755), name: "x" * 5000}
            shutil.rmtree(self.pkg)
            os.makedirs(self.pkg)
            self.build(files=files, command="setup.sh")
            proc = self.start_stub(ui="x11", DISPLAY=self.display,
                                   SFX_TEST_DOS_FAULTS="write-limit=0")
            window = self.wait_for_dialog(proc)
            self.click_at_dialog_units(window, SETUP_CENTRE)
            box = self.box_over(window)
            width = self.geometry(box)[2]
            self.xdotool("key", "Return")
            self.assertTrue(self.wait_for(lambda: proc.poll() is not None, timeout=60))
            return width

        with_marks = box_width("R&D&E&F&G&H&I.txt")
        without = box_width("RDEFGHI.txt")
        self.assertGreaterEqual(with_marks - without, 20, "the '&'s were not drawn")


@unittest.skipUnless(all(shutil.which(t) for t in TOOLS), "Xvfb, xdotool, xprop, xwininfo needed")
class QuestionTest(DesktopHarness):
    """Esc and the close request on each Yes/No question answer No: the box
    goes, and what the question would have stopped goes on."""

    def dismiss(self, how, box):
        # The close request is what a window manager's close button sends.
        if how == "escape":
            self.xdotool("key", "Escape")
        else:
            request_close(self.display, box)

    def test_cancel_while_the_command_runs(self):
        for how in ("escape", "close"):
            with self.subTest(how=how):
                files = {"setup.sh": (WAITING_SETUP, 0o755)}
                self.build(files=files, command="setup.sh")
                proc = self.start_stub(ui="x11", DISPLAY=self.display)
                window = self.wait_for_dialog(proc)
                self.click_at_dialog_units(window, SETUP_CENTRE)
                self.assertTrue(self.wait_for(lambda: self.out_file("cwd"), timeout=60))
                self.xdotool("key", "--window", window, "Escape")  # Cancel: the question
                box = self.box_over(window)
                self.dismiss(how, box)
                self.assertTrue(self.wait_box_gone(window), "the question stayed up: " + self.started_stderr())
                self.assertIsNone(proc.poll(), "the run was cancelled")
                open(os.path.join(self.out, "go"), "w").close()
                self.assertEqual(proc.wait(timeout=60), 0, self.started_stderr())
                self.assertFalse(os.path.exists(self.out_file("cwd")), "the folder was left")
                os.remove(os.path.join(self.out, "go"))
                os.remove(os.path.join(self.out, "cwd"))

    def test_abort_question_during_the_extraction(self):
        for how in ("escape", "close"):
            with self.subTest(how=how):
                files = {"setup.sh": ("#!/bin/sh\npwd > \"$E2E_OUT/cwd\"\n", 0o755),
                         "data.bin": os.urandom(400000)}
                self.build(files=files, command="setup.sh")
                proc = self.start_stub(ui="x11", DISPLAY=self.display,
                                       SFX_TEST_DOS_FAULTS="write-delay=15")
                window = self.wait_for_dialog(proc)
                self.click_at_dialog_units(window, SETUP_CENTRE)
                # The extraction, which lasts seconds, has begun once its folder is there.
                self.assertTrue(self.wait_for(self.temp_entries, timeout=60))
                self.click_at_dialog_units(window, SETUP_CENTRE)
                box = self.box_over(window)
                self.dismiss(how, box)
                self.assertTrue(self.wait_box_gone(window), "the question stayed up: " + self.started_stderr())
                self.assertEqual(proc.wait(timeout=120), 0, self.started_stderr())
                self.assertIsNotNone(self.out_file("cwd"), "the extraction was aborted")
                os.remove(os.path.join(self.out, "cwd"))


@unittest.skipUnless(all(shutil.which(t) for t in TOOLS), "Xvfb, xdotool, xprop, xwininfo needed")
class NoWindowManagerTest(DesktopHarness):
    def test_the_dialog_takes_the_focus_and_a_box_has_a_border(self):
        self.build(command="setup.sh", about="Hello 1.0")
        proc = self.start_stub(ui="x11", DISPLAY=self.display)
        window = self.wait_for_dialog(proc)
        self.assertTrue(self.wait_for(
            lambda: self.xdotool("getwindowfocus").stdout.strip() == window, timeout=10),
            "the dialog did not take the focus")
        self.assertEqual(self.geometry(window)[4], 0)
        self.xdotool("key", "alt+a")  # the keyboard reaches the dialog without a click
        box = self.box_over(window)
        self.assertEqual(self.geometry(box)[4], 1, "the box has no border")
        self.xdotool("key", "Return")
        self.assertTrue(self.wait_box_gone(window))
        self.assertEqual(self.end_with_escape(proc, window), 1, self.started_stderr())


@unittest.skipUnless(all(shutil.which(t) for t in TOOLS), "Xvfb, xdotool, xprop, xwininfo needed")
class TwoMonitorTest(DesktopHarness):
    """One screen shown by two monitors side by side (RandR's monitors, which
    the server also reports through Xinerama)."""

    screen = "1600x600x24"

    def setUp(self):
        super().setUp()
        if not shutil.which("xrandr"):
            self.skipTest("xrandr needed")
        self.run_x("xrandr", "--setmonitor", "left", "800/211x600/158+0+0", "screen")
        self.run_x("xrandr", "--setmonitor", "right", "800/211x600/158+800+0", "none")
        self.assertIn("right", self.run_x("xrandr", "--listmonitors"))

    def test_the_dialog_comes_up_on_the_monitor_with_the_pointer(self):
        for pointer_x, monitor_left in ((1200, 800), (300, 0)):
            with self.subTest(pointer_x=pointer_x):
                self.xdotool("mousemove", str(pointer_x), "300")
                self.build(command="setup.sh")
                proc = self.start_stub(ui="x11", DISPLAY=self.display)
                window = self.wait_for_dialog(proc)
                cx, cy = self.centre(window)
                self.assertLessEqual(abs(cx - (monitor_left + 400)), 2, self.geometry(window))
                self.assertLessEqual(abs(cy - 300), 2, self.geometry(window))
                self.assertEqual(self.end_with_escape(proc, window), 1, self.started_stderr())


@unittest.skipUnless(all(shutil.which(t) for t in TOOLS + ("xwd",)), "X tools and xwd needed")
class ScaleTest(DesktopHarness):
    """The dialog at the desktop's scale: Xft.dpi, or a toolkit's scale
    setting, grows the whole dialog, its texts, its icon and its boxes."""

    def setUp(self):
        super().setUp()
        icon = os.path.join(self.root, "app.ico")
        with open(icon, "wb") as f:
            f.write(make_icons.icon_file([(32, 4, make_icons.bmp_image(32, 4))]))
        # One line reaching from the ascenders' tops to the descenders' feet.
        self.build(command="setup.sh", about="Hello 1.0", icon=icon, description="Hdlbpqgy")

    def look(self, dpi=None, **env):
        """Size of the dialog and of the About box, the description's height
        in pixels and the icon's pixels, with Xft.dpi (or the environment)."""
        resources = "Xft.dpi:\t%d\n" % dpi if dpi else ""
        self.run_x("xprop", "-root", "-f", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER",
                   resources)
        proc = self.start_stub(ui="x11", DISPLAY=self.display, **env)
        window = self.wait_for_dialog(proc)
        _, _, width, height, _ = self.geometry(window)
        w, h, pixels = self.painted_pixels(window)
        # The description control: x 30..210, y 6..46 of the 271 x 70 units.
        dark_rows = [y for y in range(h * 6 // 70, h * 46 // 70)
                     if any(max(pixels[y * w + x]) < 0x60 for x in range(w * 30 // 271,
                                                                         w * 210 // 271))]
        # The icon control at 6, 6: what is not the dialog's face.
        face = pixels[2 * w + 2]
        icon = sum(1 for y in range(h * 6 // 70, h * 46 // 70) for x in range(w * 6 // 271,
                                                                            w * 28 // 271)
                   if pixels[y * w + x] != face)
        self.xdotool("key", "--window", window, "alt+a")
        box = self.box_over(window)
        box_size = self.geometry(box)[2:4]
        self.xdotool("key", "Return")
        self.assertTrue(self.wait_box_gone(window))
        self.assertEqual(self.end_with_escape(proc, window), 1, self.started_stderr())
        text_height = dark_rows[-1] - dark_rows[0] + 1 if dark_rows else 0
        return (width, height), box_size, text_height, icon

    def test_the_dialog_grows_with_the_desktop_scale(self):
        size, box, text, icon = self.look()
        self.assertGreater(text, 8)
        self.assertGreater(icon, 500)
        for scale, dpi, env in ((2, 192, {}), (1.5, 144, {}), (2, None, {"GDK_SCALE": "2"}),
                                (1.25, None, {"QT_SCALE_FACTOR": "1.25"})):
            with self.subTest(dpi=dpi, env=env):
                size_n, box_n, text_n, icon_n = self.look(dpi, **env)
                for ours, base in zip(size_n, size):
                    self.assertAlmostEqual(ours / base, scale, delta=0.05 * scale, msg=size_n)
                for ours, base in zip(box_n, box):
                    self.assertAlmostEqual(ours / base, scale, delta=0.1 * scale, msg=box_n)
                self.assertAlmostEqual(text_n / text, scale, delta=0.15 * scale, msg=text_n)
                self.assertAlmostEqual(icon_n / icon, scale * scale, delta=0.15 * scale * scale)


def solid_image(side, rgb):
    """A 32-bit BMP icon image of one opaque colour."""
    header = struct.pack("<IiiHHIIiiII", 40, side, side * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixel = bytes((rgb & 255, (rgb >> 8) & 255, (rgb >> 16) & 255, 255))
    return header + pixel * (side * side) + bytes((side + 31) // 32 * 4 * side)


@unittest.skipUnless(all(shutil.which(t) for t in TOOLS + ("xwd",)), "X tools and xwd needed")
class LargerIconTest(DesktopHarness):
    """An icon file with a 32x32 image and a larger one: the dialog shows the
    32x32 image at 96 DPI and is drawn from the larger one at 192, and the
    window manager is offered both sizes."""

    RED, BLUE = 0xE01010, 0x1010E0

    def icon_colours(self, dpi):
        """The icon control's red and blue pixels, and the sizes the window's
        _NET_WM_ICON offers."""
        self.run_x("xprop", "-root", "-f", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER",
                   "Xft.dpi:\t%d\n" % dpi)
        proc = self.start_stub(ui="x11", DISPLAY=self.display)
        window = self.wait_for_dialog(proc)
        w, h, pixels = self.painted_pixels(window)
        icons = [tuple(map(int, size)) for size in re.findall(
            r"Icon \((\d+) x (\d+)\)", self.run_x("xprop", "-id", str(window), "_NET_WM_ICON"))]
        self.assertEqual(self.end_with_escape(proc, window), 1, self.started_stderr())
        # The icon control at 6, 6 of the 271 x 70 dialog units.
        area = [pixels[y * w + x] for y in range(h * 6 // 70, h * 46 // 70)
                for x in range(w * 6 // 271, w * 28 // 271)]
        count = lambda rgb: sum(1 for p in area if p == ((rgb >> 16) & 255, (rgb >> 8) & 255,
                                                         rgb & 255))
        return count(self.RED), count(self.BLUE), icons

    def test_the_icon_is_drawn_from_its_largest_image(self):
        icon = os.path.join(self.root, "app.ico")
        with open(icon, "wb") as f:
            f.write(make_icons.icon_file([(32, 32, solid_image(32, self.RED)),
                                          (128, 32, solid_image(128, self.BLUE))]))
        self.build(command="setup.sh", icon=icon, description="Hello")
        red, blue, icons = self.icon_colours(96)
        self.assertEqual((red, blue), (32 * 32, 0))
        self.assertEqual(icons, [(32, 32), (128, 128)])
        red, blue, _ = self.icon_colours(192)
        self.assertEqual((red, blue), (0, 64 * 64))

    def test_without_a_larger_image_the_icon_is_scaled_up(self):
        icon = os.path.join(self.root, "app.ico")
        with open(icon, "wb") as f:
            f.write(make_icons.icon_file([(32, 32, solid_image(32, self.RED)),
                                          (16, 32, solid_image(16, self.BLUE))]))
        self.build(command="setup.sh", icon=icon, description="Hello")
        red, blue, icons = self.icon_colours(192)
        self.assertEqual((red, blue), (64 * 64, 0))
        self.assertEqual(icons, [(32, 32)])


def pnm_pixels(data):
    """The pixels of a binary PGM or PPM as (r, g, b) tuples."""
    kind, width, height, _, raw = data.split(maxsplit=4)
    width, height = int(width), int(height)
    if kind == b"P5":
        return width, height, [(v, v, v) for v in raw[:width * height]]
    return width, height, [tuple(raw[i:i + 3]) for i in range(0, 3 * width * height, 3)]


def ink_profile(width, height, pixels, area=None):
    """The dark pixels of `area` (x0, y0, x1, y1) as a count per column of
    their bounding box, and the box's width."""
    x0, y0, x1, y1 = area or (0, 0, width, height)
    columns = [x for y in range(y0, y1) for x in range(x0, x1) if sum(pixels[y * width + x]) < 384]
    if not columns:
        return [], 0
    left, right = min(columns), max(columns) + 1
    profile = [0] * (right - left)
    for x in columns:
        profile[x - left] += 1
    return profile, right - left


def correlation(a, b, bins=64):
    """Pearson's correlation of two profiles, both resampled to `bins`."""
    def resample(p):
        return [sum(p[i * len(p) // bins:max(i * len(p) // bins + 1, (i + 1) * len(p) // bins)])
                for i in range(bins)]
    a, b = resample(a), resample(b)
    ma, mb = sum(a) / bins, sum(b) / bins
    cov = sum((x - ma) * (y - mb) for x, y in zip(a, b))
    spread = (sum((x - ma) ** 2 for x in a) * sum((y - mb) ** 2 for y in b)) ** 0.5
    return cov / spread if spread else 0.0


def ink_mask(width, height, pixels, area=None):
    """The dark pixels of `area` (x0, y0, x1, y1) as a set of (x, y) from the
    top left of their bounding box."""
    x0, y0, x1, y1 = area or (0, 0, width, height)
    dark = [(x, y) for y in range(y0, y1) for x in range(x0, x1) if sum(pixels[y * width + x]) < 384]
    if not dark:
        return set()
    left, top = min(x for x, _ in dark), min(y for _, y in dark)
    return {(x - left, y - top) for x, y in dark}


def overlap(a, b):
    """How much of two ink masks coincide, a pixel's slip allowed either way:
    the share of each mask's pixels with a pixel of the other at most one away,
    the smaller of the two."""
    def near(p, other):
        return any((p[0] + dx, p[1] + dy) in other for dx in (-1, 0, 1) for dy in (-1, 0, 1))
    if not a or not b:
        return 0.0
    return min(sum(near(p, b) for p in a) / len(a), sum(near(p, a) for p in b) / len(b))


# Texts whose letters the desktop's text stack reorders or shapes: Hebrew,
# Arabic (joined), Devanagari (conjuncts, vowel signs before their consonant,
# marks above), each with what a renderer that does neither shows.
SCRIPTS = (("hebrew", "\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd"),
           ("arabic", "\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645"),
           ("devanagari", "\u0928\u092e\u0938\u094d\u0924\u0947 \u0926\u0941\u0928\u093f\u092f\u093e "
                          "\u0915\u094d\u0937\u0924\u094d\u0930\u093f\u092f \u0939\u093f\u0928\u094d\u0926\u0940"))
NO_SHAPER = {"SFX_TEST_NO_DISPLAY_LIBS": "libharfbuzz.so.0"}


@unittest.skipUnless(all(shutil.which(t) for t in TOOLS + ("xwd", "pango-view", "pngtopnm")),
                     "X tools, xwd, pango-view and pngtopnm needed")
class ScriptTest(DesktopHarness):
    """Descriptions in scripts that need reordering or shaping, drawn as the
    desktop's own text stack (pango-view, over HarfBuzz and FriBidi) draws
    them: Hebrew read from the right, Arabic joined, Devanagari shaped.  The
    dark pixels are compared column by column and pixel by pixel with the
    reference and with what a renderer without the algorithm shows."""

    def reference(self, text):
        path = os.path.join(self.root, "reference.png")
        subprocess.run(["pango-view", "--no-display", "--font=sans-serif 11px", "--dpi=96",
                        "--margin=2", "-o", path, "--text=" + text], check=True,
                       capture_output=True)
        data = subprocess.run(["pngtopnm", path], check=True, capture_output=True).stdout
        return pnm_pixels(data)

    def drawn(self, text, **env):
        """The description's pixels as the dialog draws it: width, height and
        pixels of the description control's area."""
        self.build(command="setup.sh", description=text)
        proc = self.start_stub(ui="x11", DISPLAY=self.display, **env)
        window = self.wait_for_dialog(proc)
        w, h, pixels = self.painted_pixels(window)
        self.assertEqual(self.end_with_escape(proc, window), 1, self.started_stderr())
        x0, y0, x1, y1 = w * 30 // 271, h * 6 // 70, w * 210 // 271, h * 46 // 70
        return x1 - x0, y1 - y0, [pixels[y * w + x] for y in range(y0, y1) for x in range(x0, x1)]

    def assert_reads_right(self, name, ours, right, wrong, shaped=True):
        """Column profiles: like the reference's, and far less like the wrong
        rendering's.  Where letters change their shapes, the ink pixel by
        pixel too (a pixel's slip allowed: the reference hints differently)."""
        (profile, width), (right_profile, right_width), (wrong_profile, _) = (
            ink_profile(*p) for p in (ours, right, wrong))
        good, bad = correlation(profile, right_profile), correlation(profile, wrong_profile)
        self.assertAlmostEqual(width / right_width, 1, delta=0.2, msg=name)
        self.assertGreater(good, 0.5, (name, good, bad))
        self.assertGreater(good, bad + 0.3, (name, good, bad))
        if shaped:
            fit, misfit = (overlap(ink_mask(*ours), ink_mask(*p)) for p in (right, wrong))
            self.assertGreater(fit, 0.9, (name, fit, misfit))
            self.assertGreater(fit, misfit + 0.2, (name, fit, misfit))

    def test_every_script_reads_as_the_desktop_draws_it(self):
        for name, text in SCRIPTS:
            with self.subTest(script=name):
                # Hebrew and Arabic forced into left-to-right order (LRO); for
                # Devanagari, its letters one after the other, as the dialog
                # draws them without the shaper.
                wrong = (self.drawn(text, **NO_SHAPER) if name == "devanagari"
                         else self.reference("\u202d" + text + "\u202c"))
                self.assert_reads_right(name, self.drawn(text), self.reference(text), wrong,
                                        shaped=name != "hebrew")

    def test_without_the_shaper_right_to_left_still_reads(self):
        """A machine without HarfBuzz: FriBidi still reorders and joins Arabic
        (its presentation forms), and Devanagari is drawn letter by letter."""
        hebrew, arabic = SCRIPTS[0][1], SCRIPTS[1][1]
        for text in (hebrew, arabic):
            with self.subTest(text=text):
                self.assert_reads_right(text, self.drawn(text, **NO_SHAPER), self.reference(text),
                                        self.reference("\u202d" + text + "\u202c"), shaped=False)
        self.assertGreater(ink_profile(*self.drawn(SCRIPTS[2][1], **NO_SHAPER))[1], 50)


if __name__ == "__main__":
    unittest.main()
