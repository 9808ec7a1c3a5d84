"""A 1 GiB entry of zeros end to end: packaged by mksfx --zip, extracted by
the real stub in batch mode to the disk, checked byte for byte by the
package's command, the folder removed; in bounded time and, with a release
stub, in under 16 MB of memory.  (The Meter's positions over the same entry
are checked in memory by hostile_tests.)"""

import os
import unittest
import zlib

from hostile_support import HostileTestCase, sfxpkg
import zipcraft  # tests/support, put on the path by hostile_support

SIZE = 1 << 30
CHUNK = 1 << 20

# The command compares the file with /dev/zero: equal up to the file's end.
CHECK_SETUP = b"""#!/bin/sh
stat -c %s zeros.bin > "$HOSTILE_OUT/size"
cmp zeros.bin /dev/zero > "$HOSTILE_OUT/cmp" 2>&1
touch "$HOSTILE_OUT/ran"
"""


def zeros_entry():
    """zlib's stream of SIZE zeros, built from one fully flushed megabyte
    (which stands alone) repeated, and an empty final block."""
    compressor = zlib.compressobj(9, zlib.DEFLATED, -15)
    piece = compressor.compress(b"\0" * CHUNK) + compressor.flush(zlib.Z_FULL_FLUSH)
    stream = piece * (SIZE // CHUNK) + compressor.flush(zlib.Z_FINISH)
    crc = 0
    zeros = b"\0" * CHUNK
    for _ in range(SIZE // CHUNK):
        crc = zlib.crc32(zeros, crc)
    return zipcraft.Entry(b"zeros.bin", b"", crc=crc, payload=stream, size=SIZE)


class LargeEntryTest(HostileTestCase):
    def test_a_gigabyte_of_zeros(self):
        sb = self.sandbox()
        archive = os.path.join(sb.root, "zeros.zip")
        setup = zipcraft.Entry(b"setup.sh", CHECK_SETUP, made_by=zipcraft.MADE_BY_UNIX,
                               external=0o100755 << 16)
        with open(archive, "wb") as f:
            f.write(zipcraft.build([setup, zeros_entry()]))
        self.assertLess(os.path.getsize(archive), 4 << 20)
        sfxpkg.make_package(sb.package, zip=archive, command="setup.sh", description="zeros")
        run = sb.run(timeout=600)
        self.assert_clean_run(sb, run, "1 GiB of zeros")
        self.assertEqual(run.stderr, "")
        with open(os.path.join(sb.out, "size")) as f:
            self.assertEqual(int(f.read()), SIZE)
        with open(os.path.join(sb.out, "cmp")) as f:
            self.assertIn("EOF on zeros.bin", f.read())
        self.assertEqual(sb.temp_entries(), [])
        print("\n1 GiB of zeros: %.1f s, peak memory %d KB%s" % (
            run.seconds, run.maxrss_kb, " (sanitized stub)" if self.sanitized else ""))


if __name__ == "__main__":
    unittest.main()
