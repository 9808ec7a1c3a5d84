"""Start-up of real packages made by mksfx, run unattended (SFX_UI=batch):
the self-checks, what a damaged or truncated file shows, and the exit code."""

import os
import shutil
import struct
import subprocess
import sys
import unittest
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
import sandbox  # noqa: E402
import sfxpkg  # noqa: E402

HEADER_CORRUPT = (b"Corvane Self-Extractor header corrupt.  Possible cause:  "
                  b"bad disk or file transfer error")
ZIP_DAMAGED = sfxpkg.messages()["MSG_ZIP_DAMAGED"].encode()


class StartupEndToEnd(unittest.TestCase):

    def setUp(self):
        self.dir = sandbox.folder(self, "startup-e2e-")
        self.marker = os.path.join(self.dir, "ran")
        script = "#!/bin/sh\necho ran > '%s'\n" % self.marker
        sfxpkg.make_tree(os.path.join(self.dir, "pkg"), {"setup.sh": (script, 0o755)})

    def package(self, name="demo.run", **options):
        out = os.path.join(self.dir, name)
        sfxpkg.make_package(out, [os.path.join(self.dir, "pkg", "setup.sh")],
                            command="setup.sh", description="Start-up test", **options)
        with open(out, "rb") as f:
            return out, bytearray(f.read())

    def rewrite(self, path, data):
        with open(path, "wb") as f:
            f.write(data)
        os.chmod(path, 0o755)

    def run_package(self, path):
        if os.path.exists(self.marker):
            os.remove(self.marker)
        result = sfxpkg.run_stub(path, args=["/AUTO"], env={"TMPDIR": self.dir})
        ran = os.path.exists(self.marker)
        # A refused package ends as a damaged one, never with 0.
        self.assertEqual(result.code, 0 if ran else 65, result.stderr)
        return result, ran

    def test_intact_package_runs_its_command(self):
        path, _ = self.package()
        result, ran = self.run_package(path)
        self.assertTrue(ran, result.stderr)
        self.assertNotIn(HEADER_CORRUPT, result.stderr)

    def test_changed_stub_byte_is_refused(self):
        path, data = self.package()
        info = sfxpkg.package_info(path)
        for place in (100, info["record_offset"] + 28, info["config_offset"]):
            with self.subTest(place=place):
                damaged = bytearray(data)
                damaged[place] ^= 0x01
                self.rewrite(path, damaged)
                result, ran = self.run_package(path)
                self.assertFalse(ran)
                self.assertIn(HEADER_CORRUPT, result.stderr)
                # Exactly one box, which names the program once.
                self.assertEqual(result.stderr.count(b"Corvane Self-Extractor"), 1,
                                 result.stderr)

    def test_without_stub_crc_damage_goes_unnoticed(self):
        path, data = self.package(no_stub_crc=True)
        data[sfxpkg.package_info(path)["record_offset"] + 30] ^= 0x01  # a reserved byte
        self.rewrite(path, data)
        result, ran = self.run_package(path)
        self.assertTrue(ran, result.stderr)

    def as_made_before_the_archive_check(self, path, data):
        """The package as mksfx made it before the whole-archive check: the
        record's last six bytes zero, the stub's CRC-32 over that record."""
        info = sfxpkg.package_info(path)
        record = info["record_offset"]
        data[record + 46:record + 52] = bytes(6)
        head = bytearray(data[:info["stub_length"]])
        head[record + 8:record + 12] = bytes(4)
        data[record + 8:record + 12] = struct.pack("<I", zlib.crc32(bytes(head)))
        return info

    def test_a_changed_name_is_refused_before_the_command(self):
        # "setup.sh" becomes "setup/sh" in its local header: its data is
        # intact; its central record tells before anything is written.
        path, data = self.package()
        info = sfxpkg.package_info(path)
        at = data.index(b"setup.sh", info["stub_length"])
        data[at + 5] ^= 0x01
        self.rewrite(path, data)
        result, ran = self.run_package(path)
        self.assertFalse(ran)
        self.assertIn(b"setup/sh: the local header and the central record differ (name)",
                      result.stderr)
        self.assertEqual(os.listdir(self.dir).count("demo.run"), 1)
        self.assertEqual([n for n in os.listdir(self.dir) if n.startswith("PLXR")], [])

    def test_packages_made_before_the_archive_check_still_run(self):
        path, data = self.package()
        self.as_made_before_the_archive_check(path, data)
        self.rewrite(path, data)
        result, ran = self.run_package(path)
        self.assertTrue(ran, result.stderr)
        self.assertTrue(sfxpkg.package_info(path)["archive_crc_text"].startswith("none"))

    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("unshare"),
                         "a mount namespace needs root and unshare")
    def test_without_proc_the_package_finds_itself_and_runs(self):
        # /proc hidden under an empty tmpfs in a mount namespace of the run's
        # own, as in a container or a chroot without it.
        if os.environ.get("SFX_STUB_SANITIZED") == "1":
            self.skipTest("the sanitizers of this build stop the program without /proc")
        path, _ = self.package()
        for args, relative in ((["/AUTO"], False), (["--check"], True)):
            with self.subTest(args=args, relative=relative):
                started = "./demo.run" if relative else path
                line = "mount -t tmpfs none /proc && SFX_UI=batch TMPDIR='%s' exec %s %s" % (
                    self.dir, started, " ".join(args))
                proc = subprocess.run(["unshare", "-m", "sh", "-c", line], cwd=self.dir,
                                      capture_output=True, timeout=60)
                self.assertEqual(proc.returncode, 0, proc.stderr)
                self.assertNotIn(HEADER_CORRUPT, proc.stderr)
        self.assertTrue(os.path.exists(self.marker), "the command did not run")

    def test_end_record_elsewhere_gives_zip_damaged(self):
        path, data = self.package()
        info = sfxpkg.package_info(path)
        data[info["eocd_offset"] + 2] = 0x07
        self.rewrite(path, data)
        result, ran = self.run_package(path)
        self.assertFalse(ran)
        self.assertIn(ZIP_DAMAGED, result.stderr)

    def test_truncated_download_is_reported_never_run(self):
        path, data = self.package()
        info = sfxpkg.package_info(path)
        for cut in (info["eocd_offset"] + 3, info["stub_length"] + 10, info["config_offset"] + 5):
            with self.subTest(cut=cut):
                self.rewrite(path, data[:cut])
                result, ran = self.run_package(path)
                self.assertFalse(ran)
                self.assertTrue(HEADER_CORRUPT in result.stderr or ZIP_DAMAGED in result.stderr,
                                result.stderr)

    def test_stub_length_below_eight_is_refused(self):
        path, data = self.package(no_stub_crc=True)
        info = sfxpkg.package_info(path)
        record = info["record_offset"]
        struct.pack_into("<II", data, record + 8, 0x12345678, 7)  # stub_crc, stub_length
        self.rewrite(path, data)
        result, ran = self.run_package(path)
        self.assertFalse(ran)
        self.assertIn(HEADER_CORRUPT, result.stderr)


if __name__ == "__main__":
    unittest.main()
