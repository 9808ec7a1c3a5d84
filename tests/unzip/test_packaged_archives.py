"""End to end: archives from real zip tools, packaged with mksfx and run by the
real stub in batch mode.

With --zip, mksfx rewrites what the sequential walk cannot pass (data
descriptors, Zip64 fields), so every archive must extract completely: the
package's command copies the extracted folder, and the copy must match what
Info-ZIP unzip extracts from the same archive, file for file, byte for byte,
with the same modification times (and permission bits, for entries made on
Unix).  With --zip-as-is the walkable archives extract the same way and the
others stop with one of the walk's messages, leaving nothing behind.
"""

import os
import random
import stat
import struct
import subprocess
import sys
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import sandbox  # noqa: E402
import sfxpkg  # noqa: E402

WALK_MESSAGES = (b"ZIP damaged: file ", b"Invalid ZIP header.",
                 b"ZIP is damaged or has been changed since it was created")

PYTHON_WRITER = r"""
import os, sys, zipfile
class Unseekable:
    def __init__(self, f): self.f = f
    def write(self, b): return self.f.write(b)
    def flush(self): self.f.flush()
out = open(sys.argv[2], 'wb')
target = Unseekable(out) if sys.argv[1] == 'stream' else out
with zipfile.ZipFile(target, 'w', zipfile.ZIP_DEFLATED) as z:
    for folder, dirs, files in sorted(os.walk('.')):
        dirs.sort()
        for name in sorted(files):
            z.write(os.path.join(folder, name))
out.close()
"""

# label, shell command run inside the tree writing $ARCHIVE
TOOLS = [
    ("zip6", 'zip -q -r -6 "$ARCHIVE" .'),
    ("zip_stdin_pipe", 'cat readme.txt | zip -q - - | cat > "$ARCHIVE"'),
    ("python_deflated", 'python3 "$WRITER" file "$ARCHIVE"'),
    ("python_stream", 'python3 "$WRITER" stream "$ARCHIVE"'),
    ("bsdtar", 'bsdtar -c --format zip -f "$ARCHIVE" .'),
    ("7z", '7z a -tzip -mx=5 "$ARCHIVE" . >/dev/null'),
]


def make_tree(root):
    rng = random.Random(1951)
    text = "".join("line %d of the package's readme\n" % i for i in range(6000))
    noise = bytes(rng.randrange(256) for _ in range(50000))
    files = {
        "readme.txt": text.encode(),
        "setup.sh": b"#!/bin/sh\necho installed\n",
        "bin/tool.bin": noise,
        "empty.txt": b"",
        "docs/a/b/deep.txt": text[:3000].encode(),
        "data/large.dat": (noise + text.encode()) * 24,
    }
    when = 1700000000
    for name, content in sorted(files.items()):
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content)
        os.chmod(path, 0o755 if name.endswith((".sh", ".bin")) else 0o644)
        when += 7202
        os.utime(path, (when, when))


def local_headers_hold_the_truth(archive):
    """True when each local header has the CRC and sizes of its central entry."""
    with open(archive, "rb") as f:
        data = f.read()
    with zipfile.ZipFile(archive) as z:
        for info in z.infolist():
            crc, csize, usize = struct.unpack_from("<III", data, info.header_offset + 14)
            if (crc, csize, usize) != (info.CRC, info.compress_size, info.file_size):
                return False
    return True


def unix_modes(archive):
    with zipfile.ZipFile(archive) as z:
        return all(i.create_system == 3 and i.external_attr >> 16 for i in z.infolist())


def files_under(root):
    found = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            found[os.path.relpath(path, root)] = path
    return found


class PackagedArchivesTest(unittest.TestCase):
    def setUp(self):
        self.work = sandbox.folder(self, "unzip-e2e-")
        self.tree = os.path.join(self.work, "tree")
        make_tree(self.tree)
        self.tmp = os.path.join(self.work, "tmp")
        self.home = os.path.join(self.work, "home")
        os.makedirs(self.tmp)
        os.makedirs(self.home)
        with open(os.path.join(self.work, "writer.py"), "w") as f:
            f.write(PYTHON_WRITER)

    def make_archive(self, label, command):
        archive = os.path.join(self.work, label + ".zip")
        env = dict(os.environ, ARCHIVE=archive, WRITER=os.path.join(self.work, "writer.py"))
        subprocess.run(command, shell=True, cwd=self.tree, env=env, check=True)
        reference = os.path.join(self.work, label + "-unzip")
        subprocess.run(["unzip", "-qq", "-o", archive, "-d", reference], check=True)
        return archive, reference

    def run_package(self, label, archive, as_is):
        copy = os.path.join(self.work, label + "-copy")
        package = os.path.join(self.work, label + ".sfx")
        kind = {"zip_as_is": archive} if as_is else {"zip": archive}
        command = "/bin/cp -rp . " + copy
        made = sfxpkg.make_package(package, command=command, check=not as_is, **kind)
        if made.code != 0:
            # mksfx takes as it stands only what the stub reads as every zip
            # tool does; the stub must still cope with what another tool wrote.
            self.assertIn(b"use --zip", made.stderr)
            with open(archive, "rb") as f:
                sfxpkg.assemble_package(package, f.read(), command=command)
        result = sfxpkg.run_stub(package, env={"TMPDIR": self.tmp, "HOME": self.home},
                                 timeout=120)
        # The temporary folder is gone and nothing else was left there.
        self.assertEqual(os.listdir(self.tmp), [])
        return copy, result

    def assert_same_files(self, copy, reference, compare_modes):
        ours, theirs = files_under(copy), files_under(reference)
        self.assertEqual(sorted(ours), sorted(theirs))
        for name, path in theirs.items():
            with open(path, "rb") as a, open(ours[name], "rb") as b:
                self.assertEqual(a.read(), b.read(), name)
            mine, real = os.stat(ours[name]), os.stat(path)
            self.assertEqual(int(mine.st_mtime), int(real.st_mtime), name)
            if compare_modes:
                self.assertEqual(stat.S_IMODE(mine.st_mode), stat.S_IMODE(real.st_mode), name)

    def test_rewritten_archives_extract_completely(self):
        for label, command in TOOLS:
            with self.subTest(tool=label):
                archive, reference = self.make_archive(label, command)
                copy, result = self.run_package(label, archive, as_is=False)
                self.assertEqual(result.code, 0, result.stderr)
                self.assertFalse(any(m in result.stderr for m in WALK_MESSAGES), result.stderr)
                self.assert_same_files(copy, reference, unix_modes(archive))

    def test_archives_as_is_extract_or_stop_cleanly(self):
        for label, command in TOOLS:
            with self.subTest(tool=label):
                before = set(os.listdir(self.work))
                archive, reference = self.make_archive(label, command)
                copy, result = self.run_package(label + "-as-is", archive, as_is=True)
                if local_headers_hold_the_truth(archive):
                    self.assertEqual(result.code, 0, result.stderr)
                    self.assert_same_files(copy, reference, unix_modes(archive))
                else:
                    # Damaged (65, a read past the end too), never success.
                    self.assertEqual(result.code, 65, result.stderr)
                    self.assertTrue(any(m in result.stderr for m in WALK_MESSAGES),
                                    result.stderr)
                    # The run stopped: the command never ran.
                    self.assertFalse(os.path.exists(copy))
                # Nothing new but this tool's own archive, package, copy and
                # unzip's reference.
                for item in set(os.listdir(self.work)) - before:
                    self.assertTrue(item.startswith(label), item)

if __name__ == "__main__":
    unittest.main()
