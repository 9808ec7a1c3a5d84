"""The dialog's faults mended, on a real X server (Xvfb) driven with xdotool,
with the real stub: an extraction made to last by a slow disk, and what the
user does to the dialog meanwhile (closing it, clicking twice, Alt, a click on
the greyed Setup button), its keyboard while "&Done" is awaited, and the
Meter's border.  Skipped when Xvfb or xdotool is missing."""

import glob
import os
import random
import shutil
import subprocess
import time
import unittest

from e2e_support import REPORTING_SETUP
from test_x11 import SETUP_CENTRE, X11Harness, xwd_pixels

CANCEL_CENTRE = (215 + 25, 24 + 7)
HIGHLIGHT = (0x00, 0x00, 0x80)
FRAME = (0x00, 0x00, 0x00)
# Every write of the extraction waits this long: 150 pieces of 2 KiB last
# several seconds, long enough to act while the extraction runs.
SLOW_DISK = {"SFX_TEST_DOS_FAULTS": "write-delay=25"}
BIG = random.Random(7).randbytes(400 * 1024)
# A setup program that reports, then runs until $E2E_OUT/release appears.
WAITING_SETUP = REPORTING_SETUP + """
n=0
while [ ! -e "$out/release" ] && [ $n -lt 3000 ]; do sleep 0.01; n=$((n+1)); done
"""


@unittest.skipUnless(shutil.which("Xvfb") and shutil.which("xdotool"), "Xvfb and xdotool needed")
class DialogFaultsTest(X11Harness):
    def build_slow(self, setup=REPORTING_SETUP, **options):
        self.build({"setup.sh": (setup, 0o755), "readme.txt": "hello\n",
                    "docs": {"guide.txt": "guide\n"}, "big.bin": BIG}, command="setup.sh",
                   **options)

    def start_extraction(self, setup=REPORTING_SETUP, **options):
        """The stub's dialog up and Setup clicked; returns (proc, window)
        once the extraction is under way."""
        self.build_slow(setup, **options)
        proc = self.start_stub(ui="x11", DISPLAY=self.display, **SLOW_DISK)
        window = self.wait_for_dialog(proc)
        self.click_at_dialog_units(window, SETUP_CENTRE)
        # big.bin comes first and takes seconds.
        self.assertTrue(self.wait_for(lambda: any(
            os.path.exists(os.path.join(self.tmp, d, "big.bin")) for d in os.listdir(self.tmp))),
            "the extraction did not start")
        return proc, window

    def extracted(self):
        """The bytes of big.bin written so far."""
        sizes = [os.path.getsize(path) for path in glob.glob(os.path.join(self.tmp, "*", "big.bin"))]
        return max(sizes, default=0)

    def windows_become(self, count, timeout=15):
        return self.wait_for(lambda: len(self.visible_windows()) == count, timeout=timeout)

    def answer(self, key, windows_left=1):
        self.assertEqual(self.xdotool("key", key).returncode, 0)
        self.assertTrue(self.windows_become(windows_left), "the question did not close")

    def assert_aborted(self, proc):
        proc.wait(timeout=60)
        self.assertIsNone(self.out_file("cwd"), "the command ran after the abort")
        self.assertEqual(self.temp_entries(), [], "the folder stayed")

    def assert_completed(self, proc):
        self.assertEqual(proc.wait(timeout=60), 0, self.started_stderr())
        self.assertIsNotNone(self.out_file("cwd"), "the command did not run")
        self.assertEqual(self.temp_entries(), [])

    def start_openbox(self):
        wm = subprocess.Popen(["openbox"], env=dict(os.environ, DISPLAY=self.display),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: wm.poll() is None and wm.kill())
        self.assertTrue(self.wait_for(lambda: self.xdotool("search", "--class", "openbox")
                                      .returncode == 0 or wm.poll() is not None, timeout=10))
        time.sleep(0.5)

    def close_during_extraction(self, answer):
        """Alt+F4 on the dialog during the extraction: the abort question, then
        `answer` to it."""
        proc, window = self.start_extraction()
        self.xdotool("mousemove", "--window", window, "5", "5")
        self.assertEqual(self.xdotool("key", "alt+F4").returncode, 0)
        self.assertTrue(self.windows_become(2), "no abort question")
        if answer == "No":
            self.answer("Return")  # the default
            self.assert_completed(proc)
        else:
            self.xdotool("key", "y")
            self.assert_aborted(proc)

    def test_closing_during_extraction_asks_and_no_goes_on(self):
        self.close_during_extraction("No")

    def test_closing_during_extraction_asks_and_yes_aborts(self):
        self.close_during_extraction("Yes")

    @unittest.skipUnless(shutil.which("openbox"), "openbox needed")
    def test_the_window_managers_close_asks_too(self):
        self.start_openbox()
        self.close_during_extraction("Yes")

    def test_a_second_queued_click_on_cancel_does_not_end_the_dialog(self):
        proc, window = self.start_extraction(WAITING_SETUP)
        geometry = self.xdotool("getwindowgeometry", "--shell", window).stdout
        size = dict(line.split("=") for line in geometry.split())
        x = int(size["WIDTH"]) * CANCEL_CENTRE[0] // 271
        y = int(size["HEIGHT"]) * CANCEL_CENTRE[1] // 70
        self.xdotool("mousemove", "--window", window, str(x), str(y), "click", "--repeat", "2",
                     "--delay", "5", "1")
        self.assertTrue(self.windows_become(2), "no abort question")
        self.answer("Return")  # No
        self.assertTrue(self.wait_for(lambda: self.out_file("mode") is not None),
                        "the command did not run")
        self.assertEqual(len(self.visible_windows()), 1, "the dialog ended behind the question")
        self.assertIsNone(proc.poll())
        open(os.path.join(self.out, "release"), "w").close()
        self.assert_completed(proc)

    def test_alt_is_passed_on_and_a_click_on_greyed_setup_asks(self):
        proc, window = self.start_extraction()
        self.xdotool("mousemove", "--window", window, "5", "5")
        for keys in ("alt", "alt+d"):
            self.assertEqual(self.xdotool("key", keys).returncode, 0)
        # Three pieces written after the keys: the stub has read its input in
        # between (an abort question would have stopped the extraction).
        goal = min(self.extracted() + 3 * 2048, len(BIG))
        self.assertTrue(self.wait_for(lambda: self.extracted() >= goal),
                        "the extraction stopped after Alt")
        self.assertEqual(len(self.visible_windows()), 1, "Alt asked the abort question")
        self.click_at_dialog_units(window, SETUP_CENTRE)
        self.assertTrue(self.windows_become(2), "a click on the greyed Setup asked nothing")
        self.answer("Return")
        self.assert_completed(proc)

    def test_the_keyboard_works_while_done_is_awaited(self):
        self.build(command="setup.sh", wait=True)
        proc = self.start_stub(ui="x11", DISPLAY=self.display)
        window = self.wait_for_dialog(proc)
        self.click_at_dialog_units(window, SETUP_CENTRE)
        self.assertTrue(self.wait_for(lambda: self.out_file("mode") is not None))
        time.sleep(0.5)  # the command has ended: "&Done" is awaited
        self.xdotool("mousemove", "--window", window, "5", "5")
        for keys in ("Return", "Escape", "alt+d"):
            with self.subTest(keys=keys):
                self.assertEqual(self.xdotool("key", keys).returncode, 0)
                self.assertTrue(self.windows_become(2), "%s did nothing" % keys)
                self.answer("n")
        self.assertIsNone(proc.poll(), "No ended the wait")
        self.assertEqual(self.xdotool("key", "Return").returncode, 0)
        self.assertTrue(self.windows_become(2))
        self.xdotool("key", "y")
        self.assertEqual(proc.wait(timeout=60), 0, self.started_stderr())
        self.assertEqual(self.temp_entries(), [])

    @unittest.skipUnless(shutil.which("xwd"), "xwd needed")
    def test_the_meter_has_a_border(self):
        proc, window = self.start_extraction()

        def framed():
            dump = subprocess.run(["xwd", "-silent", "-id", window],
                                  env=dict(os.environ, DISPLAY=self.display),
                                  capture_output=True).stdout
            if not dump:
                return None
            width, height, pixels = xwd_pixels(dump)
            spots = [(i % width, i // width) for i, p in enumerate(pixels) if p == HIGHLIGHT]
            if not spots:
                return None
            left = min(x for x, _ in spots)
            top = min(y for x, y in spots if x == left)
            bottom = max(y for x, y in spots if x == left)
            if bottom - top < 4:
                return None  # nothing done yet: only the text is in the colour
            column = [pixels[y * width + left - 1] for y in range(top, bottom + 1)]
            return all(p == FRAME for p in column) and pixels[(top - 1) * width + left] == FRAME

        seen = []
        self.assertTrue(self.wait_for(lambda: seen.append(framed()) or seen[-1] is not None,
                                      timeout=20), "the Meter was not seen")
        self.assertTrue(seen[-1], "the Meter has no frame")
        proc.wait(timeout=60)


if __name__ == "__main__":
    unittest.main()
