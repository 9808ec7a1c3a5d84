"""The real stub driven through the headless display's step script: its dialog
appears and can be photographed, its buttons and keys work, and a script that
goes wrong ends the program instead of leaving it waiting."""

import os
import struct
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
import sandbox  # noqa: E402
import sfxpkg  # noqa: E402


def png_size(path):
    with open(path, "rb") as f:
        data = f.read(24)
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        raise AssertionError("not a PNG file: %r" % data[:16])
    return struct.unpack(">II", data[16:24])


class HeadlessStub(unittest.TestCase):

    def setUp(self):
        self.dir = sandbox.folder(self, "user-e2e-")
        self.marker = os.path.join(self.dir, "ran")
        script = "#!/bin/sh\necho ran > '%s'\n" % self.marker
        sfxpkg.make_tree(os.path.join(self.dir, "pkg"), {"setup.sh": (script, 0o755)})
        self.package = os.path.join(self.dir, "demo.run")
        sfxpkg.make_package(self.package, [os.path.join(self.dir, "pkg", "setup.sh")],
                            command="setup.sh", description="Headless test package")

    def run_script(self, steps, timeout_seconds=20):
        env = {"SFX_HEADLESS_SCRIPT": steps, "SFX_HEADLESS_TIMEOUT": str(timeout_seconds),
               "TMPDIR": self.dir}
        return sfxpkg.run_stub(self.package, ui="headless", env=env, timeout=120)

    def test_snapshots_the_dialog_and_the_about_box_then_cancels(self):
        dialog_png = os.path.join(self.dir, "dialog.png")
        about_png = os.path.join(self.dir, "about.png")
        result = self.run_script("wait-dialog; snapshot %s; click 112; wait-dialog; snapshot %s; "
                                 "key RETURN; key ESCAPE" % (dialog_png, about_png))
        self.assertEqual(result.code, 1, result.stderr)  # cancelled
        self.assertNotIn(b"headless script", result.stderr)
        width, height = png_size(dialog_png)
        # 271 x 70 dialog units of an 8-point font: wider than high, a few
        # hundred pixels across.
        self.assertGreater(width, 2 * height)
        self.assertGreater(width, 200)
        about_width, about_height = png_size(about_png)
        self.assertNotEqual((about_width, about_height), (width, height))
        self.assertFalse(os.path.exists(self.marker), "Cancel before Setup runs nothing")

    def test_setup_button_runs_the_command(self):
        result = self.run_script("wait-dialog; key alt+s")
        self.assertEqual(result.code, 0, result.stderr)
        self.assertTrue(os.path.exists(self.marker), result.stderr)

    def test_a_step_that_cannot_be_done_ends_the_program(self):
        result = self.run_script("wait-dialog; click 4242")
        self.assertEqual(result.code, 1)  # the dialog ends as by Cancel
        self.assertIn(b'headless script: step 2 "click 4242" cannot be done', result.stderr)
        self.assertFalse(os.path.exists(self.marker))

    def test_a_wait_that_is_never_met_times_out(self):
        result = self.run_script("wait-dialog No such window; click 1", timeout_seconds=1)
        self.assertEqual(result.code, 1)  # the dialog ends as by Cancel
        self.assertIn(b"timed out", result.stderr)
        self.assertFalse(os.path.exists(self.marker))


if __name__ == "__main__":
    unittest.main()
