"""A Windows package's own face in Explorer: mksfx sets the PE image's icon
resource from --icon and its version resource from --product-name,
--product-version, --company and --file-description (defaults for what is
not given), read back here from the image's resource directory as Windows
reads it; the manifest stays, and the package still loads, checks itself,
runs under Wine and signs.

Environment: SFX_MKSFX, SFX_STUB, SFX_PROBE, SFX_WINE_RUN, SFX_WINE_PREFIX."""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
import sfxpkg  # noqa: E402

STUB = os.environ["SFX_STUB"]
PROBE = os.environ["SFX_PROBE"]
WINE_RUN = os.environ["SFX_WINE_RUN"]
PREFIX = os.environ["SFX_WINE_PREFIX"]
RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def icon_file(sides=(16, 32)):
    """A 32-bit icon file with one image of each side, each its own colour."""
    images = []
    for n, side in enumerate(sides):
        pixels = bytes((0x10 * n, 0x80, 0x20, 0xFF)) * (side * side)
        images.append(struct.pack("<IiiHHIIiiII", 40, side, side * 2, 1, 32, 0, 0, 0, 0, 0, 0)
                      + pixels + bytes(side * 4))
    head = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for side, image in zip(sides, images):
        head += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return head + b"".join(images), images


def resources(path):
    """The image's resources as Windows finds them: {(type, id): bytes}."""
    with open(path, "rb") as f:
        data = f.read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    count, optional_size = struct.unpack_from("<H", data, pe + 6)[0], \
        struct.unpack_from("<H", data, pe + 20)[0]
    optional = pe + 24
    wide = struct.unpack_from("<H", data, optional)[0] == 0x20B
    rva, _ = struct.unpack_from("<II", data, optional + (112 if wide else 96) + 2 * 8)
    sections = [struct.unpack_from("<IIII", data, optional + optional_size + 40 * i + 8)
                for i in range(count)]

    def at(address):
        for vsize, va, raw_size, raw in sections:
            if va <= address < va + max(vsize, raw_size):
                return raw + address - va
        raise AssertionError("RVA %x outside every section" % address)

    root = at(rva)
    found = {}

    def walk(offset, level, key):
        named, ids = struct.unpack_from("<HH", data, offset + 12)
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", data, offset + 16 + 8 * i)
            here = key + (name,)
            if target & 0x80000000:
                walk(root + (target & 0x7FFFFFFF), level + 1, here)
            else:
                address, size = struct.unpack_from("<II", data, root + target)
                found[here[:2]] = data[at(address):at(address) + size]

    walk(root, 0, ())
    return found


def version_strings(blob):
    """The version resource's string values, key -> text."""
    text = blob.decode("utf-16-le", "replace")
    values = {}
    for key in ("CompanyName", "FileDescription", "FileVersion", "OriginalFilename",
                "ProductName", "ProductVersion"):
        at = text.find(key + "\0")
        if at >= 0:
            start = at + len(key) + 1
            while text[start] == "\0":
                start += 1
            values[key] = text[start:text.index("\0", start)]
    return values


class PackageResourcesTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="sfx-res-")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.report = os.path.join(self.work, "report.txt")

    def package(self, name="paquet.exe", **options):
        tree = os.path.join(self.work, "tree")
        sfxpkg.make_tree(tree, {"a.txt": "alpha\n"})
        shutil.copy(PROBE, os.path.join(tree, "probe.exe"))
        out = os.path.join(self.work, name)
        sfxpkg.make_package(out, [os.path.join(tree, "a.txt"), os.path.join(tree, "probe.exe")],
                            stub=STUB, command="probe.exe %s 0" % windows_path(self.report),
                            description="Resources", **options)
        return out

    def test_icon_and_version_are_the_packages_own(self):
        data, images = icon_file()
        icon = os.path.join(self.work, "package.ico")
        with open(icon, "wb") as f:
            f.write(data)
        pkg = self.package(icon=icon, product_name="Grüße Ελληνικά 日本語",
                           product_version="2.3.4", company="Corvane Test",
                           file_description="Installs the test")
        found = resources(pkg)
        group = found[(RT_GROUP_ICON, 1)]
        self.assertEqual(struct.unpack_from("<HHH", group), (0, 1, 2))
        for i, image in enumerate(images):
            width, _, _, _, planes, bits, size, ident = struct.unpack_from("<BBBBHHIH", group,
                                                                           6 + 14 * i)
            self.assertEqual((width, planes, bits, size), ((16, 32)[i], 1, 32, len(image)))
            self.assertEqual(found[(RT_ICON, ident)], image)
        version = found[(RT_VERSION, 1)]
        fixed = version.find(struct.pack("<I", 0xFEEF04BD))
        self.assertEqual(struct.unpack_from("<II", version, fixed + 8), (0x00020003, 0x00040000))
        self.assertEqual(version_strings(version), {
            "CompanyName": "Corvane Test", "FileDescription": "Installs the test",
            "FileVersion": "2.3.4.0", "OriginalFilename": "paquet.exe",
            "ProductName": "Grüße Ελληνικά 日本語", "ProductVersion": "2.3.4.0"})
        self.assertIn(b'level="asInvoker"', found[(RT_MANIFEST, 1)])
        self.assert_runs(pkg)

    def test_defaults_fill_what_is_not_given(self):
        pkg = self.package(name="Setup Tool.exe", product_version="7")
        strings = version_strings(resources(pkg)[(RT_VERSION, 1)])
        self.assertEqual(strings["ProductName"], "Setup Tool")
        self.assertEqual(strings["FileDescription"], "Setup Tool setup")
        self.assertEqual(strings["ProductVersion"], "7.0.0.0")
        self.assertNotIn("CompanyName", strings)
        titled = self.package(name="other.exe", company="C", title="The Title")
        self.assertEqual(version_strings(resources(titled)[(RT_VERSION, 1)])["ProductName"],
                         "The Title")
        # Without an icon the stub's own stays.
        with open(STUB, "rb") as f:
            self.assertEqual(resources(pkg)[(RT_GROUP_ICON, 1)], resources(STUB)[(RT_GROUP_ICON, 1)])

    def test_a_version_that_is_no_version_is_refused(self):
        out = os.path.join(self.work, "bad.exe")
        for bad in ("1.2.3.4.5", "1.x", "70000", ""):
            with self.subTest(bad=bad):
                made = sfxpkg.make_package(out, [PROBE], stub=STUB, command="probe.exe",
                                           check=False, product_version=bad or ".")
                self.assertEqual(made.code, 1, made.stderr)
                self.assertIn(b"--product-version takes up to four numbers", made.stderr)
                self.assertFalse(os.path.exists(out))

    def assert_runs(self, pkg):
        env = dict(os.environ, SFX_UI="batch")
        env.pop("DISPLAY", None)
        for args in (["--check"], ["/AUTO"]):
            proc = subprocess.run([WINE_RUN, PREFIX, pkg] + args, capture_output=True, env=env,
                                  timeout=120)
            self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertTrue(os.path.exists(self.report), "the command ran")


if __name__ == "__main__":
    unittest.main()
