"""Faults in the middle of an extraction, end to end with the real stub: a
disk that fills up during an entry's write (a 1 MB tmpfs as TMPDIR), a read
error and a short read of the program's own file inside an entry (the DOS
services' fault settings), and a display connection that closes while the
stub extracts under X11 (Xvfb killed).  Each ends with its message and the
folder removed, exit code 0, nothing changed beside the package."""

import os
import random
import shutil
import subprocess
import time
import unittest
import zipfile

from hostile_support import (COPY_OUT_SETUP, MSG, HostileTestCase, box, message_prefix, sfxpkg)

BIG = 3 << 20  # more than the 1 MB disk holds
PIECE = 32768  # start-up's reads of its own file
TOUCH_SETUP = b'#!/bin/sh\ntouch "$HOSTILE_OUT/ran"\n'


def noise(size, seed=7):
    return random.Random(seed).randbytes(size)


class FaultTestCase(HostileTestCase):
    def package(self, sb, files, **options):
        """Packages `files` (a make_tree spec) with setup.sh as the command."""
        tree = sfxpkg.make_tree(os.path.join(sb.root, "pkg"), files)
        names = [os.path.join(tree, n) for n in sorted(os.listdir(tree))]
        sfxpkg.make_package(sb.package, names, command="setup.sh", description="faults",
                            **options)
        shutil.rmtree(tree)

    def assert_stopped(self, sb, run, *texts):
        self.assert_clean_run(sb, run)
        for text in texts:
            self.assertIn(text, run.stderr)
        self.assertIsNone(sb.tree(), "the command ran after a stopped extraction")
        self.assertEqual(sb.temp_entries(), [], "the folder stayed")


class FullDiskTest(FaultTestCase):
    def mount_small_disk(self, folder):
        if os.geteuid() != 0:
            self.skipTest("mounting a tmpfs needs root")
        done = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m,mode=0700", "tmpfs", folder],
                              capture_output=True)
        if done.returncode != 0:
            self.skipTest("cannot mount a tmpfs here: %s" % done.stderr.decode().strip())
        self.addCleanup(lambda: subprocess.run(["umount", "-l", folder], capture_output=True))

    def test_a_full_disk_during_an_entry_stops_with_the_write_error(self):
        sb = self.sandbox()
        self.package(sb, {"setup.sh": (COPY_OUT_SETUP, 0o755), "a.txt": "first\n",
                          "big.bin": noise(BIG)})
        self.mount_small_disk(sb.tmp)
        run = sb.run()
        # The entry is named by its full output path, as the stub writes it.
        self.assert_stopped(sb, run, message_prefix("MSG_WRITE_ERROR"),
                            "/big.bin.  Possible cause: disk full.")
        self.assertEqual(run.stderr.count(box("")), 1, run.stderr)


class ReadFaultTest(FaultTestCase):
    def big_package(self, sb):
        self.package(sb, {"setup.sh": (COPY_OUT_SETUP, 0o755), "a.txt": "first\n",
                          "big.bin": noise(1 << 20)})
        info = sfxpkg.package_info(sb.package)
        with zipfile.ZipFile(sb.package) as z:
            entry = z.getinfo("big.bin")
        with open(sb.package, "rb") as f:
            f.seek(entry.header_offset + 26)
            name_length, extra_length = (int.from_bytes(f.read(2), "little") for _ in range(2))
        data_start = entry.header_offset + 30 + name_length + extra_length
        # Start-up reads the stub in 32 KB pieces up to its SfxRecord's
        # signature, then all of it for its CRC-32, then the ConfigBlock and the
        # end record's signature; the walk reads on from the archive's start.
        stub_length, config_offset = info["stub_length"], info["config_offset"]
        search = min(stub_length, ((info["record_offset"] + 7) // PIECE + 1) * PIECE)
        before_walk = search + stub_length + (stub_length - config_offset) + 4
        return before_walk + (data_start - stub_length) + entry.compress_size // 2

    def test_a_read_error_inside_an_entry_stops_with_the_read_error(self):
        for code, label in ((30, "read error"), (0, "short read")):
            with self.subTest(label):
                sb = self.sandbox()
                limit = self.big_package(sb)
                setting = "read-limit=%d:%d" % (limit, code) if code else "read-limit=%d" % limit
                run = sb.run(SFX_TEST_DOS_FAULTS=setting)
                # The read error names the program's own file, not the entry;
                # a read that comes back short met the file's end: damage.
                expected = MSG["MSG_READ_ERROR"] % sb.package if code else MSG["MSG_ZIP_DAMAGED"]
                self.assert_stopped(sb, run, box(expected))
                self.assertEqual(run.stderr.count(box("")), 1, run.stderr)

    def test_the_limit_falls_inside_the_entry(self):
        # The same limit a little higher than the whole file lets it through:
        # the failures above are the entry's, not start-up's.
        sb = self.sandbox()
        limit = self.big_package(sb)
        run = sb.run(SFX_TEST_DOS_FAULTS="read-limit=%d:30" % (limit * 4))
        self.assert_clean_run(sb, run)
        self.assertEqual(run.stderr, "")
        self.assertIsNotNone(sb.tree())


def start_xvfb():
    """An Xvfb on a display it chooses itself; (process, ":N") or (None, None)."""
    if shutil.which("Xvfb") is None:
        return None, None
    read_end, write_end = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "800x600x24",
                             "-nolisten", "tcp"], pass_fds=(write_end,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as f:
        number = f.readline().strip()
    if not number:
        proc.kill()
        proc.wait()
        return None, None
    return proc, ":" + number


class DisplayLossTest(FaultTestCase):
    def test_the_display_closing_mid_extraction_ends_cleanly(self):
        xvfb, display = start_xvfb()
        if xvfb is None:
            self.skipTest("Xvfb not available")
        self.addCleanup(lambda: (xvfb.poll() is None and xvfb.kill(), xvfb.wait()))
        sb = self.sandbox()
        # Zeros pack small and take a while to write out.
        self.package(sb, {"setup.sh": (TOUCH_SETUP, 0o755), "zeros.bin": b"\0" * (400 << 20)})
        watcher = self.kill_when_writing(sb, xvfb)
        run = sb.run(timeout=300, args=["/AUTO"], SFX_UI="x11", DISPLAY=display)
        self.assertTrue(watcher["killed"], "the extraction ended before the display went")
        # The display gone is a hang-up: the run stops as for SIGHUP (129), the
        # command never runs and the folder goes.
        self.assert_clean_run(sb, run, statuses=(128 + 1,))
        self.assertIsNone(sb.tree(), "the command ran without its display")
        self.assertEqual(sb.temp_entries(), [], "the folder stayed")

    def kill_when_writing(self, sb, xvfb):
        """Kills Xvfb, from another thread, once zeros.bin is being written."""
        import threading
        state = {"killed": False}

        def watch():
            end = time.monotonic() + 120
            while time.monotonic() < end:
                for folder in os.listdir(sb.tmp) if os.path.isdir(sb.tmp) else []:
                    path = os.path.join(sb.tmp, folder, "zeros.bin")
                    try:
                        if os.path.getsize(path) > (16 << 20):
                            xvfb.kill()
                            state["killed"] = True
                            return
                    except OSError:
                        pass
                time.sleep(0.002)

        thread = threading.Thread(target=watch, daemon=True)
        thread.start()
        self.addCleanup(thread.join)
        return state


if __name__ == "__main__":
    unittest.main()
