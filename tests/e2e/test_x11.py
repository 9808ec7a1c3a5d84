"""The stub on a real X server (Xvfb): a click with xdotool on "&Setup" of a
package whose command shows nothing and ends.  Skipped when Xvfb or xdotool
is missing."""

import os
import shutil
import subprocess
import time
import unittest

from e2e_support import PackageTest

DISPLAY_NUMBER = 72
# MainDialog's template: 271 x 70 dialog units; "&Setup" at (215, 6), 50 x 14.
DIALOG_UNITS = (271, 70)
SETUP_CENTRE = (215 + 25, 6 + 7)


@unittest.skipUnless(shutil.which("Xvfb") and shutil.which("xdotool"), "Xvfb and xdotool needed")
class X11Test(PackageTest):
    def setUp(self):
        super().setUp()
        self.display = ":%d" % DISPLAY_NUMBER
        lock = "/tmp/.X%d-lock" % DISPLAY_NUMBER
        if os.path.exists(lock):
            self.skipTest("display %s is taken" % self.display)
        self.xvfb = subprocess.Popen(["Xvfb", self.display, "-screen", "0", "1024x768x24",
                                      "-nolisten", "tcp"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(self.stop_xvfb)
        self.assertTrue(self.wait_for(lambda: self.xdotool("getdisplaygeometry").returncode == 0,
                                      timeout=20), "Xvfb did not start")

    def stop_xvfb(self):
        self.xvfb.terminate()
        try:
            self.xvfb.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.xvfb.kill()

    def xdotool(self, *args):
        env = dict(os.environ, DISPLAY=self.display)
        return subprocess.run(["xdotool"] + list(args), capture_output=True, text=True, env=env)

    def test_click_setup_runs_the_package(self):
        self.build(command="setup.sh")
        proc = self.start_stub(ui="x11", DISPLAY=self.display)
        found = []
        self.assertTrue(self.wait_for(lambda: found.append(
            self.xdotool("search", "--onlyvisible", "--name", "Corvane Self-Extractor").stdout.split())
            or found[-1], timeout=120),
            "the dialog did not appear (stub %s): %s" % (
                "running" if proc.poll() is None else "ended %s" % proc.returncode,
                self.started_stderr()))
        window = found[-1][0]
        geometry = self.xdotool("getwindowgeometry", "--shell", window).stdout
        size = dict(line.split("=") for line in geometry.split())
        width, height = int(size["WIDTH"]), int(size["HEIGHT"])
        x = width * SETUP_CENTRE[0] // DIALOG_UNITS[0]
        y = height * SETUP_CENTRE[1] // DIALOG_UNITS[1]
        time.sleep(0.3)  # let the first paint settle
        self.assertEqual(self.xdotool("mousemove", "--window", window, str(x), str(y),
                                      "click", "1").returncode, 0)
        self.assertEqual(proc.wait(timeout=60), 0, self.started_stderr())
        cwd = self.assert_ran_in_fresh_folder()
        self.assertFalse(os.path.exists(cwd))
        self.assertEqual(self.temp_entries(), [])


if __name__ == "__main__":
    unittest.main()
