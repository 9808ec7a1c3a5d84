"""Damaged copies of one package on either host: cut at points spread over
the configuration block and the archive, and with single bytes of the
configuration block and of the archive's records changed (from a fixed
seed).  The executable image itself is left whole: a cut or changed image
is the loader's affair, and Windows' loader refuses what Linux's may run.
Whatever the damage, the run ends with the status of the first failure it
reports (0 when none), changes nothing beside the package, removes its
folder, and never lets the command run on data that differs from what was
packed."""

import os
import random
import shutil
import sys
import unittest
import zipfile

from both_hosts_support import HOST, BothHostsTest, fnv, print_differences, sfxpkg

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "hostile"))
from hostile_support import expected_status  # noqa: E402

CUTS = 24
FLIPS = 40
SEED = 16061


class DamagedTableTest(BothHostsTest):
    @classmethod
    def tearDownClass(cls):
        print_differences()
        super().tearDownClass()

    def master(self):
        self.build(self.files({"noise.bin": random.Random(5).randbytes(20000),
                               "empty.txt": ""}))
        with open(self.package, "rb") as f:
            data = f.read()
        info = sfxpkg.package_info(self.package)
        with zipfile.ZipFile(self.package) as z:
            structure = []
            for entry in z.infolist():
                structure.extend(range(entry.header_offset,
                                       entry.header_offset + 30 + len(entry.orig_filename)))
            structure.extend(range(z.start_dir, len(data)))
        return data, info["config_offset"], info["stub_length"], structure, self.packed_files()

    def packed_files(self):
        found = {}
        pkg = os.path.join(self.root, "pkg")
        for folder, _, files in os.walk(pkg):
            for name in files:
                path = os.path.join(folder, name)
                with open(path, "rb") as f:
                    content = f.read()
                found[os.path.relpath(path, pkg).replace(os.sep, "/")] = (len(content),
                                                                          fnv(content))
        return found

    def damaged_copies(self):
        data, config_offset, stub_length, structure, packed = self.master()
        rng = random.Random(SEED)
        copies = []
        step = (len(data) - config_offset) // CUTS
        for i in range(CUTS):
            at = config_offset + i * step + rng.randrange(step)
            copies.append(("cut at %d" % at, data[:at]))
        places = list(range(config_offset, stub_length)) + structure
        for _ in range(FLIPS):
            at = rng.choice(places)
            copy = bytearray(data)
            copy[at] ^= rng.randrange(1, 256)
            copies.append(("byte %d changed" % at, bytes(copy)))
        return copies, packed

    def test_damaged_copies(self):
        copies, packed = self.damaged_copies()
        contents = {digest for _, digest in packed.values()}
        for label, copy in copies:
            with self.subTest(label):
                for path in (self.report_path, self.package):
                    if os.path.exists(path):
                        os.remove(path)
                with open(self.package, "wb") as f:
                    f.write(copy)
                os.chmod(self.package, 0o755)
                result = self.run_package(["/AUTO"])
                self.assertEqual(result.code, expected_status(self.stderr), self.stderr)
                report = self.report()
                if report is not None:
                    altered = {name: digest for name, (_, digest) in report.files.items()
                               if digest not in contents}
                    self.assertEqual(altered, {}, "the command ran on altered data")
                if result.code == 126:
                    # The command could not be started: the files are kept,
                    # and the line that says so names the folder.
                    self.assertIn("the extracted files were kept in", self.stderr)
                    self.remove_kept_folders()
                self.assert_folder_removed()

    def remove_kept_folders(self):
        for name in self.new_temp_entries():
            self.assertTrue(name.startswith("PLXR"), name)
            shutil.rmtree(os.path.join(HOST.temp_folder(self.root), name))


if __name__ == "__main__":
    unittest.main()
