"""Signed Windows packages under Wine: signed as they are packed (mksfx
--sign-cert/--sign-key, through osslsigncode) with a certificate made for the
test, and signed again by osslsigncode itself.  The signature verifies, and
the package still checks itself, extracts and runs its command; a byte
changed anywhere in the signed file is caught by the package or by the
signature; bytes behind the archive that the certificate table does not
account for (a second archive hidden in the signature's padding, which zip
tools then read) are damage to the package's check, and a run or an
extraction of such a file stops before it begins.

Environment: SFX_MKSFX, SFX_STUB, SFX_PROBE, SFX_WINE_RUN, SFX_WINE_PREFIX.
"""

import io
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
import sfxpkg  # noqa: E402

STUB = os.environ["SFX_STUB"]
PROBE = os.environ["SFX_PROBE"]
WINE_RUN = os.environ["SFX_WINE_RUN"]
PREFIX = os.environ["SFX_WINE_PREFIX"]
INTACT = b"the package is intact"
SIGNED = b"signed (the signature itself is not verified here): a certificate table of "
UNACCOUNTED = b"bytes behind the archive that no certificate table accounts for"
BAD_TABLE = b"is not as the security directory describes it"
ZIP_DAMAGED = b"ZIP is damaged or has been changed since it was created"


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def run_wine(args, timeout=120):
    env = dict(os.environ, SFX_UI="batch")
    env.pop("DISPLAY", None)
    proc = subprocess.run([WINE_RUN, PREFIX] + list(args), capture_output=True, env=env,
                          timeout=timeout)
    return sfxpkg.Result(proc.returncode, proc.stdout, proc.stderr)


def verify(path, cafile):
    proc = subprocess.run(["osslsigncode", "verify", "-CAfile", cafile, "-in", path],
                          capture_output=True, text=True)
    return proc.returncode == 0


class Image:
    """The signing fields of a PE file's header, read and written in place."""

    def __init__(self, data):
        self.data = bytearray(data)
        self.checksum_at, self.security_at = sfxpkg.pe_signing_fields(self.data)

    def security(self):
        return struct.unpack_from("<II", self.data, self.security_at)

    def set_security(self, offset, size):
        struct.pack_into("<II", self.data, self.security_at, offset, size)

    def fix_checksum(self):
        """The checksum as signing tools set it, so that only the other
        checks can see what was changed."""
        struct.pack_into("<I", self.data, self.checksum_at, 0)
        padded = self.data + b"\0" * (len(self.data) % 2)
        total = 0
        for (word,) in struct.iter_unpack("<H", padded):
            total += word
            total = (total & 0xFFFF) + (total >> 16)
        total = (total & 0xFFFF) + (total >> 16)
        struct.pack_into("<I", self.data, self.checksum_at, total + len(self.data))


class SigningTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.keys = tempfile.mkdtemp(prefix="sfx-sign-")
        cls.cert = os.path.join(cls.keys, "cert.pem")
        cls.key = os.path.join(cls.keys, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                        "-subj", "/CN=Corvane Test Signer", "-addext",
                        "extendedKeyUsage=codeSigning", "-keyout", cls.key, "-out", cls.cert],
                       check=True, capture_output=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.keys, True)

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="sfx-signed-")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.report = os.path.join(self.work, "report.txt")

    def package(self, name="pkg.exe", sign=True, status=7, stub=STUB):
        tree = os.path.join(self.work, "tree")
        sfxpkg.make_tree(tree, {"a.txt": "alpha\n", "sub": {"b.txt": "beta\n" * 400}})
        shutil.copy(PROBE, os.path.join(tree, "probe.exe"))
        out = os.path.join(self.work, name)
        options = {"sign_cert": self.cert, "sign_key": self.key} if sign else {}
        sfxpkg.make_package(out, [os.path.join(tree, n) for n in ("a.txt", "sub", "probe.exe")],
                            stub=stub, command="probe.exe %s %d" % (windows_path(self.report),
                                                                    status),
                            description="Signed package", **options)
        return out

    def assert_works(self, pkg):
        """Verified, checked by itself, extracted, and run."""
        self.assertTrue(verify(pkg, self.cert), "osslsigncode verify")
        check = run_wine([pkg, "--check"])
        self.assertEqual(check.code, 0, check.stderr)
        self.assertIn(SIGNED, check.stdout)
        self.assertIn(INTACT, check.stdout)
        out = os.path.join(self.work, "out")
        extract = run_wine([pkg, "--extract", windows_path(out)])
        self.assertEqual(extract.code, 0, extract.stderr)
        with open(os.path.join(out, "sub", "b.txt")) as f:
            self.assertEqual(f.read(), "beta\n" * 400)
        shutil.rmtree(out)
        run = run_wine([pkg, "/AUTO"])
        self.assertEqual(run.code, 7, run.stderr)  # the command's own status
        self.assertTrue(os.path.exists(self.report), "the command ran")
        os.remove(self.report)

    def assert_refused_to_run(self, pkg):
        """A run and an extraction stop at start-up as for a damaged package."""
        for args in (["/AUTO"], ["--extract", windows_path(os.path.join(self.work, "out"))]):
            run = run_wine([pkg] + args)
            self.assertEqual(run.code, 65, run.stderr)
            self.assertIn(ZIP_DAMAGED, run.stderr)
            self.assertFalse(os.path.exists(self.report), "the command ran")
            self.assertFalse(os.path.exists(os.path.join(self.work, "out")), "files were written")

    def test_signed_as_packed_and_signed_again(self):
        pkg = self.package()
        self.assert_works(pkg)
        again = os.path.join(self.work, "again.exe")
        subprocess.run(["osslsigncode", "sign", "-certs", self.cert, "-key", self.key, "-h",
                        "sha256", "-in", pkg, "-out", again], check=True, capture_output=True)
        self.assert_works(again)

    def test_signed_after_packing_by_the_readme_command(self):
        pkg = self.package(sign=False)
        check = run_wine([pkg, "--check"])
        self.assertEqual(check.code, 0, check.stderr)
        self.assertIn(b"not signed", check.stdout)
        signed = os.path.join(self.work, "signed.exe")
        subprocess.run(["osslsigncode", "sign", "-certs", self.cert, "-key", self.key, "-h",
                        "sha256", "-in", pkg, "-out", signed], check=True, capture_output=True)
        self.assert_works(signed)

    def test_a_signed_stub_packs_into_a_package_of_one_signature(self):
        stub = os.path.join(self.work, "signed-stub.exe")
        subprocess.run(["osslsigncode", "sign", "-certs", self.cert, "-key", self.key,
                        "-in", STUB, "-out", stub], check=True, capture_output=True)
        pkg = self.package(stub=stub)
        self.assert_works(pkg)
        offset, size = Image(open(pkg, "rb").read()).security()
        self.assertEqual(offset + size, os.path.getsize(pkg))

    def test_a_changed_byte_anywhere_is_caught(self):
        pkg = self.package()
        with open(pkg, "rb") as f:
            data = f.read()
        info = sfxpkg.package_info(pkg)
        image = Image(data)
        table, _ = image.security()
        places = {
            "DOS header": 0x40, "image checksum": image.checksum_at,
            "security directory": image.security_at + 1,
            "SfxRecord": info["record_offset"] + 12, "configuration block": info["config_offset"] + 3,
            "first local header": info["stub_length"] + 14,
            "certificate table": table + 40, "end record": info["eocd_offset"] + 10,
        }
        rng = random.Random(2311)
        for at in rng.sample(range(0x400, info["stub_length"]), 4):
            places["image byte %d" % at] = at
        for at in rng.sample(range(info["stub_length"], table), 3):
            places["archive byte %d" % at] = at
        # The package's own check covers these whatever the signature says.
        checked_by_the_package = {"image checksum", "SfxRecord", "configuration block",
                                  "first local header", "end record"}
        for label, at in places.items():
            with self.subTest(label):
                copy = bytearray(data)
                copy[at] ^= 0x20
                path = os.path.join(self.work, "changed.exe")
                with open(path, "wb") as f:
                    f.write(copy)
                signature_holds = verify(path, self.cert)
                if not signature_holds and label not in checked_by_the_package:
                    continue  # caught by the signature; a changed code byte may not run at all
                check = run_wine([path, "--check"])
                self.assertEqual(check.code, 65, check.stderr)

    def test_bytes_behind_the_archive_are_damage_unless_the_table_holds_them(self):
        pkg = self.package()
        with open(pkg, "rb") as f:
            data = f.read()
        hidden = io.BytesIO()
        with zipfile.ZipFile(hidden, "w") as z:
            z.writestr("evil.txt", "not what was signed")
        second = hidden.getvalue() + b"\0" * (-len(hidden.getvalue()) % 8)

        # The second archive in the signature's padding: the entry's length
        # and the directory's size grown to cover it, the checksum made again.
        padded = Image(data + second)
        offset, size = padded.security()
        padded.set_security(offset, size + len(second))
        struct.pack_into("<I", padded.data, offset,
                         struct.unpack_from("<I", padded.data, offset)[0] + len(second))
        padded.fix_checksum()
        # Bytes behind the table that nothing accounts for.
        appended = Image(data + b"PK\x05\x06" + b"\0" * 18)
        appended.fix_checksum()
        # The table moved away from the archive's end, the gap filled.
        moved = Image(data[:offset] + b"\0" * 8 + data[offset:])
        moved.set_security(offset + 8, size)
        moved.fix_checksum()
        cases = [("second archive in the padding", padded.data, BAD_TABLE),
                 ("bytes behind the table", appended.data, UNACCOUNTED),
                 ("table away from the archive", moved.data, UNACCOUNTED)]
        for label, copy, fault in cases:
            with self.subTest(label):
                path = os.path.join(self.work, "tail.exe")
                with open(path, "wb") as f:
                    f.write(copy)
                check = run_wine([path, "--check"])
                self.assertEqual(check.code, 65, check.stderr)
                self.assertIn(fault, check.stderr)
                self.assertIn(SIGNED, check.stdout)
                self.assert_refused_to_run(path)
        # The first case is the one other tools fall for: the signature still
        # verifies and zip tools list the hidden entry.
        with open(path, "wb") as f:
            f.write(padded.data)
        self.assertTrue(verify(path, self.cert))
        listing = subprocess.run(["unzip", "-l", path], capture_output=True, text=True).stdout
        self.assertIn("evil.txt", listing)

    def test_an_unsigned_package_with_bytes_behind_it_is_damaged(self):
        pkg = self.package(sign=False)
        with open(pkg, "ab") as f:
            f.write(b"\0" * 8)
        check = run_wine([pkg, "--check"])
        self.assertEqual(check.code, 65, check.stderr)
        self.assertIn(b"not signed", check.stdout)
        self.assertIn(b"8 " + UNACCOUNTED, check.stderr)
        self.assert_refused_to_run(pkg)

    def test_signing_needs_both_files_and_leaves_nothing_when_it_fails(self):
        out = os.path.join(self.work, "pkg.exe")
        alone = sfxpkg.make_package(out, [PROBE], stub=STUB, command="probe.exe", check=False,
                                    sign_cert=self.cert)
        self.assertEqual(alone.code, 1)
        self.assertIn(b"give --sign-cert FILE and --sign-key FILE together", alone.stderr)
        # A key that does not belong to the certificate: osslsigncode refuses.
        other = os.path.join(self.work, "other.pem")
        subprocess.run(["openssl", "genrsa", "-out", other, "2048"], check=True,
                       capture_output=True)
        wrong = sfxpkg.make_package(out, [PROBE], stub=STUB, command="probe.exe", check=False,
                                    sign_cert=self.cert, sign_key=other)
        self.assertEqual(wrong.code, 1)
        self.assertIn(b"could not sign the package", wrong.stderr)
        self.assertEqual(os.listdir(self.work), ["other.pem"])


if __name__ == "__main__":
    unittest.main()
