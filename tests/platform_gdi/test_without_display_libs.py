"""The stub on a machine without the display, font and image libraries: it
names none of them as a link dependency, and with the loader made to miss
them (SFX_TEST_NO_DISPLAY_LIBS=1) it chooses batch mode by itself, even with
an X server at hand, and runs the package to the end."""

import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from e2e_support import PackageTest, sfxpkg  # noqa: E402

LOADED_AT_RUN_TIME = ("libX11", "libfreetype", "libfontconfig", "libpng")


def start_xvfb():
    """An Xvfb of this test's own on the first free display of :71 to :79."""
    for n in range(71, 80):
        lock = "/tmp/.X%d-lock" % n
        if os.path.exists(lock):
            continue
        proc = subprocess.Popen(["Xvfb", ":%d" % n, "-screen", "0", "640x480x24", "-nolisten",
                                 "tcp", "-noreset"], stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        for _ in range(100):
            if proc.poll() is not None:
                break
            try:
                with open(lock) as f:
                    if int(f.read().strip() or 0) == proc.pid:
                        time.sleep(0.2)
                        return proc, ":%d" % n
            except (OSError, ValueError):
                pass
            time.sleep(0.05)
        if proc.poll() is None:
            proc.terminate()
            proc.wait()
    return None, None


class WithoutDisplayLibrariesTest(PackageTest):
    def test_the_stub_links_none_of_them(self):
        out = subprocess.run(["readelf", "-d", sfxpkg.find_stub()], capture_output=True,
                             text=True, check=True).stdout
        needed = [line for line in out.splitlines() if "(NEEDED)" in line]
        self.assertTrue(needed, out)
        for line in needed:
            for lib in LOADED_AT_RUN_TIME:
                self.assertNotIn(lib, line)

    def test_batch_mode_is_chosen_and_the_package_runs(self):
        xvfb, display = start_xvfb()
        self.assertIsNotNone(xvfb, "Xvfb could not be started")
        self.addCleanup(lambda: (xvfb.terminate(), xvfb.wait()))
        self.build(command="setup.sh")
        result = self.run_stub(ui=None, DISPLAY=display, SFX_TEST_NO_DISPLAY_LIBS="1")
        self.assertEqual(result.code, 0, self.stderr)
        cwd = self.assert_ran_in_fresh_folder()
        self.assertFalse(os.path.exists(cwd))
        self.assertEqual(self.temp_entries(), [])

    def test_batch_mode_loads_none_of_them(self):
        # Batch mode shows nothing, so a whole run must not even try to load the
        # display or font libraries; the dynamic loader lists every object it opens.
        self.build(command="setup.sh")
        result = self.run_stub(ui="batch", LD_DEBUG="files")
        self.assertEqual(result.code, 0, self.stderr)
        opened = [line for line in self.stderr.splitlines() if "file=" in line]
        self.assertTrue(opened, "LD_DEBUG reported nothing")
        for lib in LOADED_AT_RUN_TIME:
            self.assertFalse([line for line in opened if lib in line], lib)


if __name__ == "__main__":
    unittest.main()
