#!/usr/bin/env python3
"""End-to-end tests of the packaging tool: packages from folders and from
archives written by real zip tools, read back by real zip tools and by a walk
that reads the archive the way the stub does (local headers one after the
other, sizes from the local headers only).

Needs SFX_MKSFX (and SFX_STUB for the one test with the real stub)."""

import io
import os
import random
import shutil
import signal
import stat
import struct
import subprocess
import sys
import time
import unittest
import zipfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import sandbox  # noqa: E402
import sfxpkg  # noqa: E402
import zipcraft  # noqa: E402

SIG = sfxpkg.SIGNATURE
OPT_CTL3D, OPT_WAITHELPER, OPT_LFNWARN, OPT_TITLE, OPT_WAIT = 0x01, 0x04, 0x08, 0x10, 0x40
NOTE = b"Corvane Self-Extractor package"
MTIME = time.mktime((2021, 3, 4, 5, 6, 8, 0, 0, -1))
RNG = random.Random(1951)


def record_of(data):
    """The SfxRecord's fields, read straight from the bytes."""
    at = data.find(SIG)
    (crc, stub_length, config_offset, eocd, total, options, res30, helper, res42, res44,
     archive_crc, archive_check) = struct.unpack_from("<IIIIIHH10sHHIH", data, at + 8)
    return dict(at=at, stub_crc=crc, stub_length=stub_length, config_offset=config_offset,
                eocd_offset=eocd, total_size=total, options=options, reserved=(res30, res42, res44),
                archive_crc=archive_crc, archive_check=archive_check, helper=helper)


def archive_crc_of(data, rec):
    """The CRC-32 of the archive as the stub walks it: up to the end of the
    end record's comment."""
    comment, = struct.unpack_from("<H", data, rec["eocd_offset"] + 20)
    return zlib.crc32(data[rec["stub_length"]:rec["eocd_offset"] + 22 + comment])


def stub_crc_of(data, rec):
    head = bytearray(data[:rec["stub_length"]])
    head[rec["at"] + 8:rec["at"] + 12] = bytes(4)
    return zlib.crc32(bytes(head))


def config_content(data, rec):
    """The inflated ConfigBlock; the stream must fill its region exactly."""
    d = zlib.decompressobj(-15)
    content = d.decompress(data[rec["config_offset"]:rec["stub_length"]])
    assert d.eof and not d.unused_data, "config block does not end at stub_length"
    return content


def walk_like_stub(data, start):
    """Reads the archive from `start` as the stub's walker does and checks every
    entry's data against the local header's CRC-32 and size.  Returns the local
    entries in file order."""
    pos, entries = start, []
    while True:
        sig = data[pos:pos + 4]
        if len(sig) < 4:
            raise AssertionError("file ends inside a signature at %d" % pos)
        if sig == b"PK\x03\x04":
            (_, flags, method, mtime, mdate, crc, csize, usize, nlen, xlen) = struct.unpack_from(
                "<HHHHHIIIHH", data, pos + 4)
            name = data[pos + 30:pos + 30 + nlen]
            extra = data[pos + 30 + nlen:pos + 30 + nlen + xlen]
            pos += 30 + nlen + xlen
            entry = dict(name=name.decode("utf-8", "replace"), flags=flags, method=method, crc=crc,
                         csize=csize, usize=usize, time=mtime, date=mdate, extra=extra)
            entries.append(entry)
            if name.endswith(b"/") or name.endswith(b"\\"):
                continue
            payload = data[pos:pos + csize]
            pos += csize + (16 if flags & 8 else 0)
            if method == 8:
                d = zlib.decompressobj(-15)
                content = d.decompress(payload)
                assert d.eof, "deflate stream of %s not complete" % entry["name"]
            elif method == 0:
                content = payload
            else:
                raise AssertionError("method %d in %s" % (method, entry["name"]))
            assert zlib.crc32(content) == crc, "CRC-32 of %s" % entry["name"]
            assert len(content) == usize, "size of %s" % entry["name"]
            entry["content"] = content
        elif sig == b"PK\x01\x02":
            nlen, xlen, clen = struct.unpack_from("<HHH", data, pos + 28)
            pos += 46 + nlen + xlen + clen
        elif sig == b"PK\x05\x06":
            return entries
        else:
            raise AssertionError("invalid ZIP header at %d: %r" % (pos, sig))


def extra_ids(extra):
    """The block ids of an extra field."""
    ids, pos = [], 0
    while pos + 4 <= len(extra):
        block_id, length = struct.unpack_from("<HH", extra, pos)
        ids.append(block_id)
        pos += 4 + length
    return ids


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, **kw)


class PackageCase(unittest.TestCase):
    """A temporary folder with a fake stub and a small mixed tree."""

    def setUp(self):
        self.dir = sandbox.folder(self, "mksfx-test-")
        self.stub = os.path.join(self.dir, "stub.bin")
        sfxpkg.make_fake_stub(self.stub)
        with open(self.stub, "rb") as f:
            self.stub_bytes = f.read()
        self.tree = sfxpkg.make_tree(os.path.join(self.dir, "pkg"), {
            "setup.sh": ("#!/bin/sh\necho installed\n", 0o755),
            "readme.txt": "Read me, I compress well.\n" * 400,
            "empty.dat": b"",
            "data": {
                "random.bin": RNG.randbytes(70000),
                "deep": {"deeper": {"x.txt": "x"}},
            },
            "emptydir": None,
        })
        os.utime(self.tree, (MTIME, MTIME))
        for root, dirs, files in os.walk(self.tree):
            for name in dirs + files:
                os.utime(os.path.join(root, name), (MTIME, MTIME))
        self.out = os.path.join(self.dir, "out", "package.sfx")
        os.makedirs(os.path.dirname(self.out))

    def package(self, paths=None, **options):
        return sfxpkg.make_package(self.out, paths, stub=self.stub, **options)

    def read_out(self):
        with open(self.out, "rb") as f:
            return f.read()

    def stored_icon(self):
        """The icon as the package's configuration block holds it."""
        data = self.read_out()
        content = config_content(data, record_of(data))
        at = content.index(b"\x1f\x1f", content.index(NOTE) + len(NOTE) + 1)
        return content[at + 2:]

    def write(self, name, data):
        """A file of `data` in the test's folder; its path."""
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def tree_files(self, prefix):
        """name -> content of every file of the tree, names as archived."""
        files = {}
        for root, _, names in os.walk(self.tree):
            for name in names:
                path = os.path.join(root, name)
                rel = os.path.relpath(path, self.tree)
                with open(path, "rb") as f:
                    files[prefix + rel] = f.read()
        return files

    def assert_refused(self, result, *fragments):
        """One line on standard error naming the cause, exit 1, no output file
        and nothing left in its folder."""
        err = result.stderr.decode()
        self.assertEqual(result.code, 1, err)
        self.assertEqual(err.count("\n"), 1, err)
        self.assertTrue(err.startswith("mksfx: "), err)
        for fragment in fragments:
            self.assertIn(fragment, err)
        self.assertEqual(os.listdir(os.path.dirname(self.out)), [])

    def assert_stub_reads(self, data, rec=None):
        """The stub's walk passes the archive and agrees with the central
        directory entry for entry; returns the walked entries."""
        rec = rec or record_of(data)
        entries = walk_like_stub(data, rec["stub_length"])
        infos = zipfile.ZipFile(io.BytesIO(data)).infolist()
        self.assertEqual([e["name"] for e in entries], [i.filename for i in infos])
        for e, info in zip(entries, infos):
            self.assertEqual(e["flags"] & 8, 0, e["name"])
            self.assertNotIn(1, extra_ids(e["extra"]) + extra_ids(info.extra), e["name"])
            self.assertEqual((e["crc"], e["csize"], e["usize"], e["method"]),
                             (info.CRC, info.compress_size, info.file_size, info.compress_type),
                             e["name"])
        return entries


class FromPathsTest(PackageCase):

    def test_folder_package_reads_with_every_zip_tool(self):
        self.package([self.tree], command="pkg/setup.sh")
        self.assertEqual(run(["unzip", "-tq", self.out]).returncode, 0)
        listed = run(["bsdtar", "-tf", self.out]).stdout.decode().split()
        expected = set(self.tree_files("pkg/")) | {"pkg/", "pkg/data/", "pkg/data/deep/",
                                                   "pkg/data/deep/deeper/", "pkg/emptydir/"}
        self.assertEqual(set(listed), expected)
        seven = run(["7z", "t", self.out])
        self.assertEqual(seven.returncode, 0, seven.stdout)
        self.assertIn(b"Everything is Ok", seven.stdout)
        with zipfile.ZipFile(self.out) as z:
            self.assertIsNone(z.testzip())
            for name, content in self.tree_files("pkg/").items():
                self.assertEqual(z.read(name), content, name)

    def test_names_count_from_each_paths_parent(self):
        children = sorted(os.path.join(self.tree, n) for n in os.listdir(self.tree))
        self.package(children)
        names = zipfile.ZipFile(self.out).namelist()
        self.assertIn("setup.sh", names)
        self.assertIn("data/deep/deeper/x.txt", names)
        self.assertFalse([n for n in names if n.startswith("pkg")], names)
        self.addCleanup(os.chdir, os.getcwd())
        os.chdir(self.dir)
        self.package(["pkg/data/"])
        self.assertEqual(zipfile.ZipFile(self.out).namelist()[0], "data/")

    def test_layout_record_and_sequential_walk(self):
        self.package([self.tree], command="pkg/setup.sh", description="Hello")
        data = self.read_out()
        rec = record_of(data)
        at = self.stub_bytes.find(SIG)
        self.assertEqual(rec["at"], at)
        # Only the record's fields differ from the stub.
        self.assertEqual(data[:at + 8], self.stub_bytes[:at + 8])
        self.assertEqual(data[at + 52:len(self.stub_bytes)], self.stub_bytes[at + 52:])
        self.assertEqual(rec["reserved"], (0, 0xFFFF, 2))
        self.assertEqual(rec["archive_check"], 1)
        self.assertEqual(rec["archive_crc"], archive_crc_of(data, rec))
        self.assertEqual(rec["config_offset"], len(self.stub_bytes))
        self.assertEqual(config_content(data, rec), b"\0pkg/setup.sh\0" + NOTE + b"\0Hello\0")
        self.assertEqual(rec["stub_crc"], stub_crc_of(data, rec))
        self.assertEqual(rec["eocd_offset"], len(data) - 22)
        self.assertEqual(data[rec["eocd_offset"]:rec["eocd_offset"] + 4], b"PK\x05\x06")
        cd_size, cd_offset = struct.unpack_from("<II", data, rec["eocd_offset"] + 12)
        self.assertEqual(cd_offset + cd_size, rec["eocd_offset"])
        entries = self.assert_stub_reads(data, rec)
        self.assertEqual(struct.unpack_from("<I", data, rec["stub_length"])[0], 0x04034B50)
        self.assertEqual(rec["total_size"], sum(len(c) for c in self.tree_files("").values()))
        self.assertEqual(rec["total_size"], sum(e["usize"] for e in entries))

    def test_entry_attributes(self):
        self.package([self.tree])
        infos = {i.filename: i for i in zipfile.ZipFile(self.out).infolist()}
        for info in infos.values():
            self.assertEqual(info.create_system, 3, info.filename)
            self.assertEqual(info.date_time, (2021, 3, 4, 5, 6, 8), info.filename)
        self.assertEqual(infos["pkg/setup.sh"].external_attr >> 16, stat.S_IFREG | 0o755)
        self.assertEqual(infos["pkg/readme.txt"].external_attr >> 16, stat.S_IFREG | 0o644)
        self.assertTrue(stat.S_ISDIR(infos["pkg/emptydir/"].external_attr >> 16))
        self.assertEqual(infos["pkg/emptydir/"].compress_size, 0)
        self.assertEqual(infos["pkg/readme.txt"].compress_type, zipfile.ZIP_DEFLATED)
        self.assertLess(infos["pkg/readme.txt"].compress_size, 1000)
        # Deflate cannot shrink random bytes or a short text: stored.
        self.assertEqual(infos["pkg/data/random.bin"].compress_type, zipfile.ZIP_STORED)
        self.assertEqual(infos["pkg/data/deep/deeper/x.txt"].compress_type, zipfile.ZIP_STORED)
        self.assertEqual(infos["pkg/empty.dat"].file_size, 0)

    def test_output_is_executable_less_umask(self):
        old = os.umask(0o027)
        try:
            self.package([self.tree])
        finally:
            os.umask(old)
        self.assertEqual(stat.S_IMODE(os.stat(self.out).st_mode), 0o750)

    def test_refused_inputs(self):
        link = os.path.join(self.dir, "link")
        os.symlink(os.path.join(self.tree, "setup.sh"), link)
        fifo = os.path.join(self.dir, "fifo")
        os.mkfifo(fifo)
        os.symlink("setup.sh", os.path.join(self.tree, "inner-link"))
        other = os.path.join(sfxpkg.make_tree(os.path.join(self.dir, "other"), {"setup.sh": "2"}),
                             "setup.sh")
        cases = [
            ([link], "symbolic link"),
            ([self.tree], "inner-link: is a symbolic link"),
            ([fifo], "neither a regular file nor a folder"),
            ([os.path.join(self.dir, "missing")], "missing: cannot read"),
            ([os.path.join(self.tree, "setup.sh"), other], '"setup.sh" is given twice'),
        ]
        for paths, fragment in cases:
            with self.subTest(fragment=fragment):
                self.assert_refused(self.package(paths, check=False), fragment)

    def test_names_beyond_the_stubs_buffer_are_refused(self):
        deep = os.path.join(self.dir, "p")
        name = "d" * 200 + "/" + "f" * 60
        sfxpkg.make_tree(deep, {name.split("/")[0]: {name.split("/")[1]: "x"}})
        self.assert_refused(self.package([deep], check=False), "263 bytes long", "at most 261")


class MistakesTest(PackageCase):
    """Mistakes that would give a package failing at install time, or a lost
    input, are refused while packing: one line, status 1, no output."""

    def tree_with(self, layout):
        return sfxpkg.make_tree(os.path.join(self.dir, "t%d" % len(os.listdir(self.dir))), layout)

    def test_commands_the_stub_cannot_start(self):
        plain = self.tree_with({"setup.sh": ("#!/bin/sh\n", 0o644), "sub": {"x": "x"}})
        no_shebang = self.tree_with({"setup.sh": ("echo hi\n", 0o755)})
        children = lambda t: sorted(os.path.join(t, n) for n in os.listdir(t))
        cases = [
            ([self.tree], "setup.sh", ['program "setup.sh" is not in the package',
                                       '"pkg/setup.sh"', "folder's contents"]),
            (children(self.tree), "missing.sh --go", ['"missing.sh" is not in the package']),
            (children(self.tree), "data/deep/none", ['"data/deep/none" is not in the package']),
            (children(plain), "setup.sh", ["without an executable bit", "chmod +x setup.sh",
                                           '--command "sh setup.sh"']),
            (children(plain), '"./setup.sh" a', ["without an executable bit"]),
            (children(plain), "sub", ['"sub" is a folder']),
            (children(no_shebang), "setup.sh", ["no #! line", '--command "sh setup.sh"']),
            (children(self.tree), '""', ["names no program"]),
        ]
        for paths, command, fragments in cases:
            with self.subTest(command=command, paths=paths[0]):
                self.assert_refused(self.package(paths, command=command, check=False),
                                    "--command", *fragments)

    def test_warnings_name_what_the_target_needs(self):
        children = sorted(os.path.join(self.tree, n) for n in os.listdir(self.tree))
        cases = [
            (dict(command="sh setup.sh"), ["warning", '"sh" is not in the package',
                                           "found on PATH", "target machine must have it"]),
            (dict(), ["warning", "only extract its files"]),
            (dict(command="/bin/true"), []),
            (dict(command='"setup.sh" --now'), []),
            # The dialog shows 5 lines of about 45 characters; longer lines wrap.
            (dict(command="setup.sh", description="\n".join("line %d" % i for i in range(6))),
             ["warning", "--description", "shows 5 lines", "takes about 6", "not seen"]),
            (dict(command="setup.sh", description="a\nb\nc\nd\n" + "\u05e9" * 50),
             ["warning", "takes about 6", "the longest 50 characters"]),
            (dict(command="setup.sh", description="a\nb\nc\n" + "w" * 90), []),
            (dict(command="setup.sh", description="\n".join(["\u0645\u0631\u062d\u0628\u0627"] * 5)),
             []),
        ]
        for options, fragments in cases:
            with self.subTest(options=options):
                result = self.package(children, **options)
                err = result.stderr.decode()
                self.assertEqual(err.count("\n"), 1 if fragments else 0, err)
                for fragment in fragments:
                    self.assertIn(fragment, err)

    def test_archive_entries_need_an_executable_bit(self):
        source = os.path.join(self.dir, "in.zip")
        script = b"#!/bin/sh\n" + b"echo installing\n" * 100
        cases = [((3, 0o100755), script, None), ((3, 0o100644), script, "without an executable bit"),
                 ((0, 0), script, "without an executable bit"),
                 ((3, 0), script, "without an executable bit"),
                 ((3, 0o100755), b"echo no first line\n" * 100, "no #! line"),
                 ((3, 0o100755), b"\x7fELF" + bytes(100), None)]
        for (system, mode), content, fragment in cases:
            for method in (zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED):
                with zipfile.ZipFile(source, "w") as z:
                    info = zipfile.ZipInfo("setup.sh", (2020, 1, 1, 0, 0, 0))
                    info.create_system, info.external_attr = system, mode << 16
                    info.compress_type = method
                    z.writestr(info, content)
                for mode_name in ("zip", "zip_as_is"):
                    with self.subTest(mode=oct(mode), content=content[:6], method=method,
                                      source=mode_name):
                        result = self.package(command="setup.sh", check=False,
                                              **{mode_name: source})
                        if fragment:
                            self.assert_refused(result, fragment)
                        else:
                            self.assertEqual(result.code, 0, result.stderr)
                            os.remove(self.out)

    def test_output_that_would_destroy_or_swallow_an_input(self):
        setup = os.path.join(self.tree, "setup.sh")
        with open(setup, "rb") as f:
            before = f.read()
        archive = os.path.join(self.dir, "in.zip")
        with zipfile.ZipFile(archive, "w") as z:
            z.writestr("a.txt", "a")
        icon = os.path.join(self.dir, "app.ico")
        with open(icon, "wb") as f:
            f.write(make_icon(bytes(100)))
        link = os.path.join(self.dir, "link-to-setup")
        os.symlink(setup, link)
        cases = [
            (setup, dict(paths=[setup]), "is one of the inputs"),
            (link, dict(paths=[setup]), "is one of the inputs"),
            (os.path.join(self.tree, "data", "new.sfx"), dict(paths=[self.tree]),
             "lies inside the folder"),
            (os.path.join(self.tree, "new.sfx"), dict(paths=[self.tree + "/"]),
             "lies inside the folder"),
            (archive, dict(zip=archive), "is one of the inputs"),
            (archive, dict(zip_as_is=archive), "is one of the inputs"),
            (self.stub, dict(paths=[setup]), "is the stub"),
            (icon, dict(paths=[setup], icon=icon), "--icon"),
        ]
        for out, options, fragment in cases:
            with self.subTest(out=os.path.relpath(out, self.dir), options=str(options)):
                listing = sorted(os.listdir(os.path.dirname(out)))
                result = sfxpkg.make_package(out, stub=self.stub, check=False,
                                             command="setup.sh", **options)
                err = result.stderr.decode()
                self.assertEqual(result.code, 1, err)
                self.assertEqual(err.count("\n"), 1, err)
                self.assertIn(fragment, err)
                self.assertEqual(sorted(os.listdir(os.path.dirname(out))), listing)
        with open(setup, "rb") as f:
            self.assertEqual(f.read(), before)
        with open(self.stub, "rb") as f:
            self.assertEqual(f.read(), self.stub_bytes)

    def test_special_files_are_refused_without_blocking(self):
        fifo = os.path.join(self.dir, "fifo")
        os.mkfifo(fifo)
        setup = [os.path.join(self.tree, "setup.sh")]
        cases = [
            (dict(zip=fifo), "--zip is a FIFO"),
            (dict(zip_as_is=fifo), "--zip-as-is is a FIFO"),
            (dict(paths=setup, icon=fifo), "--icon is a FIFO"),
            (dict(paths=setup, stub=fifo), "--stub is a FIFO"),
            (dict(paths=setup, stub="/dev/null"), "--stub is a device"),
            (dict(paths=[fifo]), "neither a regular file nor a folder"),
        ]
        for options, fragment in cases:
            with self.subTest(options=str(options)):
                options.setdefault("stub", self.stub)
                args = sfxpkg.mksfx_arguments(self.out, command="setup.sh", **options)
                self.assert_refused(sfxpkg.run_mksfx(args, timeout=30), fragment)

    def test_a_signal_leaves_no_temporary_file(self):
        big = os.path.join(self.dir, "big")
        os.makedirs(big)
        with open(os.path.join(big, "zeros.bin"), "wb") as f:
            f.truncate(3 << 30)  # sparse: seconds of work, no disk
        args = sfxpkg.mksfx_arguments(self.out, [big], stub=self.stub)
        proc = subprocess.Popen([sfxpkg.find_mksfx()] + args, stderr=subprocess.PIPE)
        out_dir = os.path.dirname(self.out)
        deadline = time.monotonic() + 60
        while not os.listdir(out_dir) and time.monotonic() < deadline and proc.poll() is None:
            time.sleep(0.01)
        self.assertTrue(os.listdir(out_dir), "no temporary file was made")
        proc.terminate()
        proc.communicate(timeout=60)
        self.assertEqual(proc.returncode, -signal.SIGTERM)
        self.assertEqual(os.listdir(out_dir), [])

    def test_names_the_stub_would_read_differently(self):
        cases = [
            ({"a\\b.txt": "x"}, ["holds a backslash", "folder separator"]),
            ({"d" * 120: {"f" * 121: "x"}}, ["242 bytes long", "at most 259", "241 or fewer"]),
        ]
        for layout, fragments in cases:
            with self.subTest(layout=str(layout)[:40]):
                tree = self.tree_with(layout)
                paths = [os.path.join(tree, n) for n in layout]
                self.assert_refused(self.package(paths, check=False), *fragments)
        tree = self.tree_with({"d" * 120: {"f" * 120: "x"}})
        self.package([os.path.join(tree, "d" * 120)])  # 241 characters: taken
        os.remove(self.out)
        source = os.path.join(self.dir, "dots.zip")
        with zipfile.ZipFile(source, "w") as z:
            z.writestr("a/../../evil.txt", "x")
        self.assert_refused(self.package(zip=source, check=False), '".." level')


class CompressionTest(PackageCase):
    """Levels, Zopfli, parallel jobs and reproducible output, read back by
    zipfile and by the stub's walk."""

    def add_text_files(self, count=40):
        words = [b"alpha", b"beta", b"gamma", b"delta", b"epsilon", b"zeta", b"eta", b"theta"]
        files = {}
        for i in range(count):
            text = b" ".join(RNG.choice(words) for _ in range(RNG.randrange(50, 9000)))
            files["t%02d.txt" % i] = text
        sfxpkg.make_tree(os.path.join(self.tree, "texts"), files)
        return files

    def packed(self, *options, env=None, paths=None):
        args = sfxpkg.mksfx_arguments(self.out, paths or [self.tree], stub=self.stub)
        args[args.index("--"):args.index("--")] = list(options)
        run_env = dict(os.environ, **(env or {}))
        proc = subprocess.run([sfxpkg.find_mksfx()] + args, capture_output=True, env=run_env)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        data = self.read_out()
        self.assert_stub_reads(data)
        with zipfile.ZipFile(self.out) as z:
            for name, content in self.tree_files("pkg/").items():
                self.assertEqual(z.read(name), content, name)
        return data

    def test_levels_store_and_deflate(self):
        self.add_text_files()
        sizes = {}
        for level in (0, 1, 6, 12):
            data = self.packed("-%d" % level)
            infos = zipfile.ZipFile(io.BytesIO(data)).infolist()
            methods = {i.compress_type for i in infos if not i.is_dir()}
            if level == 0:
                self.assertEqual(methods, {zipfile.ZIP_STORED})
            else:
                self.assertIn(zipfile.ZIP_DEFLATED, methods)
            for i in infos:
                if i.compress_type == zipfile.ZIP_DEFLATED:
                    self.assertLess(i.compress_size, i.file_size, i.filename)
            sizes[level] = len(data)
        self.assertLess(sizes[12], sizes[6])
        self.assertLess(sizes[6], sizes[1])
        self.assertLess(sizes[1], sizes[0])
        zopfli = self.packed("--zopfli")
        self.assertLessEqual(len(zopfli), sizes[12])

    def test_same_output_whatever_the_jobs(self):
        self.add_text_files(120)
        first = self.packed("-j", "1")
        for jobs in ("2", "7", "32"):
            with self.subTest(jobs=jobs):
                self.assertEqual(self.packed("-j", jobs), first)
        names = [i.filename for i in zipfile.ZipFile(io.BytesIO(first)).infolist()]
        self.assertEqual(names[:3], ["pkg/", "pkg/data/", "pkg/data/deep/"])
        self.assertEqual([n for n in names if n.startswith("pkg/texts/t")],
                         sorted(n for n in names if n.startswith("pkg/texts/t")))

    def test_source_date_epoch_caps_the_times(self):
        epoch_2000 = 946684800  # 2000-01-01 00:00:00 UTC, before the files' time
        data = self.packed(env={"SOURCE_DATE_EPOCH": str(epoch_2000)})
        for info in zipfile.ZipFile(io.BytesIO(data)).infolist():
            self.assertEqual(info.date_time, (2000, 1, 1, 0, 0, 0), info.filename)
        later = int(MTIME) + 86400
        data = self.packed(env={"SOURCE_DATE_EPOCH": str(later), "TZ": "Asia/Tokyo"})
        again = self.packed(env={"SOURCE_DATE_EPOCH": str(later), "TZ": "America/Lima"})
        self.assertEqual(data, again)  # times in UTC, whatever the zone
        utc = time.gmtime(MTIME)[:6]
        for info in zipfile.ZipFile(io.BytesIO(data)).infolist():
            self.assertEqual(info.date_time, utc[:5] + (utc[5] // 2 * 2,), info.filename)

    def test_a_file_beyond_the_whole_file_limit(self):
        big = os.path.join(self.tree, "big.bin")
        with open(big, "wb") as f:
            for i in range(70):  # 70 MiB: streamed, not held whole
                f.write(bytes([i]) * (1 << 20))
        data = self.packed()
        info = zipfile.ZipFile(io.BytesIO(data)).getinfo("pkg/big.bin")
        self.assertEqual(info.compress_type, zipfile.ZIP_DEFLATED)
        self.assertLess(info.compress_size, 1 << 20)

    def test_bad_levels_and_jobs_are_usage_errors(self):
        for option in (["-13"], ["-j", "0"], ["-j", "x"], ["-5x"]):
            with self.subTest(option=option):
                result = sfxpkg.run_mksfx(["-o", self.out] + option + [self.tree])
                self.assertEqual(result.code, 2, result.stderr)
                self.assertFalse(os.path.exists(self.out))
        args = ["-o", self.out, "--stub", self.stub, self.tree]
        proc = subprocess.run([sfxpkg.find_mksfx()] + args, capture_output=True,
                              env=dict(os.environ, SOURCE_DATE_EPOCH="soon"))
        self.assertEqual(proc.returncode, 2)


def make_icon(image_bytes):
    """An icon file: header, one directory entry, then the image bytes."""
    header = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", 32, 32, 16, 0, 1, 4, len(image_bytes), 22)
    return header + entry + image_bytes


def bmp_icon_image(argb, side, bits=32):
    """A BMP icon image of side x side pixels (0xAARRGGBB, top row first): 32
    bits with an all-clear AND mask, or 8 bits with a palette and the mask
    taken from alpha."""
    rows = [argb[y * side:(y + 1) * side] for y in range(side)][::-1]
    and_row = (side + 31) // 32 * 4
    mask = bytearray()
    for row in rows:
        line = bytearray(and_row)
        for x, p in enumerate(row):
            if bits == 8 and not p >> 24:
                line[x // 8] |= 0x80 >> (x % 8)
        mask += line
    if bits == 32:
        pixels = b"".join(struct.pack("<I", p) for row in rows for p in row)
        palette = b""
    else:
        colours = sorted({p & 0xFFFFFF for p in argb if p >> 24})
        index = {c: i for i, c in enumerate(colours)}
        palette = b"".join(struct.pack("<I", c) for c in colours) + bytes(4 * (256 - len(colours)))
        pixels = b"".join(bytes(index.get(p & 0xFFFFFF, 0) for p in row) + bytes(-side % 4)
                          for row in rows)
    header = struct.pack("<IiiHHIIiiII", 40, side, 2 * side, 1, bits, 0, 0, 0, 0, 0, 0)
    return header + palette + pixels + bytes(mask)


def png_image(argb, width, height):
    """An RGBA PNG written with zlib."""
    raw = b"".join(b"\0" + b"".join(struct.pack(">I", ((p & 0xFFFFFF) << 8) | (p >> 24))
                                    for p in argb[y * width:(y + 1) * width])
                   for y in range(height))
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data)))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def png_pixels(data):
    """The 0xAARRGGBB pixels of an 8-bit RGBA or RGB PNG, and its size."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack_from(">I4s", data, pos)
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack_from(">IIBB", body)
            assert depth == 8 and colour in (2, 6), (depth, colour)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    n = 4 if colour == 6 else 3
    raw, stride, prev, out = zlib.decompress(idat), width * n, bytearray(width * n), []
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - n] if i >= n else 0
            b, c = prev[i], prev[i - n] if i >= n else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        prev = line
        for x in range(width):
            r, g, bl = line[x * n:x * n + 3]
            alpha = line[x * n + 3] if n == 4 else 255
            out.append(alpha << 24 | r << 16 | g << 8 | bl)
    return out, width, height


def icon_file(images):
    """An icon file of (width, height, bits, image bytes)."""
    head = struct.pack("<HHH", 0, 1, len(images))
    offset, entries, body = 6 + 16 * len(images), b"", b""
    for width, height, bits, data in images:
        entries += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, bits, len(data),
                               offset + len(body))
        body += data
    return head + entries + body


def icon_images(icon):
    """(width, height, bits, bytes) of each image of an icon file."""
    count = struct.unpack_from("<H", icon, 4)[0]
    out = []
    for i in range(count):
        w, h, _, _, _, bits, size, offset = struct.unpack_from("<BBBBHHII", icon, 6 + 16 * i)
        out.append((w or 256, h or 256, bits, icon[offset:offset + size]))
    return out


def gradient(side, alpha=lambda x, y: 255):
    """A smooth many-coloured image, as icons usually are."""
    return [alpha(x, y) << 24 | (x * 255 // side) << 16 | (y * 255 // side) << 8 | ((x + y) * 3 & 255)
            for y in range(side) for x in range(side)]


class IconTest(PackageCase):
    """--icon: the image the dialog shows, in a form the stub reads that fits
    the configuration block."""

    def test_a_common_32_bit_icon_is_stored_as_png(self):
        # Soft edges: alpha that a 256-colour bitmap with a mask cannot hold.
        argb = gradient(32, lambda x, y: min(255, 40 + 8 * min(x, y, 31 - x, 31 - y)))
        icon = icon_file([(32, 32, 32, bmp_icon_image(argb, 32))])
        self.assertEqual(len(icon), 4286)
        self.package([self.tree], icon=self.write("app.ico", icon), description="d" * 60)
        (width, height, bits, image), = icon_images(self.stored_icon())
        self.assertEqual((width, height, bits), (32, 32, 32))
        self.assertEqual(png_pixels(image), (argb, 32, 32))

    def test_the_image_the_dialog_shows_is_chosen(self):
        side32 = gradient(32)
        icon = icon_file([(16, 16, 32, bmp_icon_image(gradient(16), 16)),
                          (48, 48, 32, bmp_icon_image(gradient(48), 48)),
                          (32, 32, 8, bmp_icon_image([p & 0xFFC0C0C0 for p in side32], 32, 8)),
                          (32, 32, 32, bmp_icon_image(side32, 32))])
        self.package([self.tree], icon=self.write("many.ico", icon))
        (width, height, bits, image), = icon_images(self.stored_icon())
        self.assertEqual((width, height), (32, 32))
        pixels = png_pixels(image)[0] if image[:4] == b"\x89PNG" else None
        self.assertEqual(pixels, side32, "the deepest 32x32 image, PNG-compressed")
        # A large PNG image is scaled to the dialog's size.
        big = png_image(gradient(256), 256, 256)
        self.package([self.tree], icon=self.write("big.png", big))
        (width, height, _, image), = icon_images(self.stored_icon())
        self.assertEqual((width, height), (32, 32))
        self.assertEqual(png_pixels(image)[1:], (32, 32))
        # A small icon in few colours goes in as it is.
        small = icon_file([(32, 32, 8, bmp_icon_image([p & 0xFFC0C0C0 for p in side32], 32, 8))])
        self.package([self.tree], icon=self.write("small.ico", small))
        self.assertEqual(self.stored_icon(), small)

    def larger_icon(self):
        """The icon file before the configuration block, closed by its length
        and mark; None when the package has none."""
        data = self.read_out()
        end = record_of(data)["config_offset"]
        length, mark = struct.unpack_from("<I8s", data, end - 12)
        if mark != b"PLXRICON":
            return None
        self.assertEqual(stub_crc_of(data, record_of(data)), record_of(data)["stub_crc"])
        return data[end - 12 - length:end - 12]

    def test_the_largest_image_is_carried_beside_the_dialogs(self):
        side32 = gradient(32)
        large = bmp_icon_image(gradient(128), 128)
        icon = icon_file([(16, 16, 32, bmp_icon_image(gradient(16), 16)),
                          (128, 128, 32, large), (32, 32, 32, bmp_icon_image(side32, 32))])
        self.package([self.tree], icon=self.write("many.ico", icon))
        small, big = icon_images(self.larger_icon())
        self.assertEqual(small, icon_images(self.stored_icon())[0], "the dialog's image first")
        self.assertEqual(big, (128, 128, 32, large), "the largest image as it came")
        info = sfxpkg.run_mksfx(["--info", self.out]).stdout
        self.assertIn(b"larger_icon: %d bytes" % len(self.larger_icon()), info)
        # A PNG file's one image, larger than the dialog's.
        png = png_image(gradient(256), 256, 256)
        self.package([self.tree], icon=self.write("big.png", png))
        small, big = icon_images(self.larger_icon())
        self.assertEqual(small[:2], (32, 32))
        self.assertEqual(big, (256, 256, 32, png))
        # Nothing larger than what the dialog shows: no larger icon.
        for name, only in (("32.ico", [(32, 32, 32, bmp_icon_image(side32, 32))]),
                           ("16.ico", [(16, 16, 32, bmp_icon_image(gradient(16), 16))])):
            self.package([self.tree], icon=self.write(name, icon_file(only)))
            self.assertIsNone(self.larger_icon(), name)
        self.assertIn(b"larger_icon: none", sfxpkg.run_mksfx(["--info", self.out]).stdout)

    def test_when_nothing_fits_the_message_says_what_would(self):
        noise = [RNG.randrange(1 << 32) for _ in range(32 * 32)]
        too_big = self.write("noise.ico", icon_file([(32, 32, 32, bmp_icon_image(noise, 32))]))
        self.assert_refused(self.package([self.tree], icon=too_big, check=False),
                            "noise.ico", "no image of the icon fits", "256 colours or fewer",
                            "PNG image is at most about")
        with_small = self.write("two.ico", icon_file([(32, 32, 32, bmp_icon_image(noise, 32)),
                                                      (16, 16, 32, bmp_icon_image(gradient(16), 16))]))
        result = self.package([self.tree], icon=with_small)
        self.assertIn(b"the 32x32 image does not fit", result.stderr)
        self.assertEqual(icon_images(self.stored_icon())[0][:2], (16, 16))
        os.remove(self.out)
        broken = self.write("broken.ico", icon_file([(32, 32, 32, b"\x28" + bytes(30))]))
        self.assert_refused(self.package([self.tree], icon=broken, check=False),
                            "no image the stub can show")

    def test_the_real_stub_shows_the_stored_forms_alike(self):
        stub = os.environ.get("SFX_STUB")
        if not stub or not os.path.isfile(stub):
            self.skipTest("no built sfxstub")
        opaque = [p | 0xFF000000 for p in gradient(32)]
        opaque = [p & 0xFFE0E0C0 for p in opaque]  # few enough colours for 8 bits
        forms = {
            "as 8-bit bitmap": icon_file([(32, 32, 8, bmp_icon_image(opaque, 32, 8))]),
            "32-bit, re-encoded": icon_file([(32, 32, 32, bmp_icon_image(opaque, 32))]),
            "PNG file": png_image(opaque, 32, 32),
        }
        shots = {}
        for name, icon in list(forms.items()) + [("no icon", None)]:
            options = dict(icon=self.write("i.ico", icon)) if icon else {}
            sfxpkg.make_package(self.out, [os.path.join(self.tree, "setup.sh")], stub=stub,
                                command="setup.sh", description="Icon test", **options)
            shot = os.path.join(self.dir, "shot.png")
            env = {"SFX_HEADLESS_SCRIPT": "wait-dialog; snapshot %s; key ESCAPE" % shot,
                   "SFX_HEADLESS_TIMEOUT": "30", "TMPDIR": self.dir}
            result = sfxpkg.run_stub(self.out, ui="headless", env=env, timeout=120)
            self.assertEqual(result.code, 1, result.stderr)  # Escape: cancelled
            with open(shot, "rb") as f:
                shots[name] = png_pixels(f.read())
        self.assertEqual(shots["32-bit, re-encoded"], shots["as 8-bit bitmap"])
        self.assertEqual(shots["PNG file"], shots["as 8-bit bitmap"])
        self.assertNotEqual(shots["no icon"], shots["as 8-bit bitmap"])


class InfoTest(PackageCase):

    def test_every_field_round_trips(self):
        icon = icon_file([(32, 32, 8, bmp_icon_image([p & 0xFFC0C0C0 for p in gradient(32)], 32,
                                                     8))])
        icon_path = os.path.join(self.dir, "app.ico")
        with open(icon_path, "wb") as f:
            f.write(icon)
        options = dict(command="pkg/setup.sh --quiet", description="Line one\nLine two\r\nthree",
                       about="Hello 1.0\n(c) us", title="Hello Setup", icon=icon_path,
                       helper="HELPER9CH", wait=True, ctl3d=True, lfn_warn=True)
        self.package([self.tree], **options)
        data = self.read_out()
        rec = record_of(data)
        info = sfxpkg.package_info(self.out)
        self.assertEqual(rec["options"], OPT_CTL3D | OPT_WAITHELPER | OPT_LFNWARN | OPT_TITLE
                         | OPT_WAIT)
        self.assertEqual(rec["helper"], b"HELPER9CH\0")
        self.assertEqual(config_content(data, rec),
                         b"Hello 1.0\n(c) us\0pkg/setup.sh --quiet\0" + NOTE +
                         b"\0Line one\r\nLine two\r\nthree\0Hello Setup\0\x1f\x1f" + icon)
        for key in ("stub_crc", "stub_length", "config_offset", "eocd_offset", "total_size",
                    "options"):
            self.assertEqual(info[key], rec[key], key)
        self.assertIn("matches", info["stub_crc_text"])
        self.assertIn("end record found", info["eocd_offset_text"])
        self.assertIn("CTL3D WAITHELPER LFNWARN TITLE WAIT", info["options_text"])
        self.assertEqual(info["helper_module"], b"HELPER9CH")
        self.assertEqual(info["reserved_text"], "0x0000 at 30, 0xffff at 42, 0x0002 at 44 "
                                                "(not read by the stub)")
        self.assertEqual(info["about"], b"Hello 1.0\n(c) us")
        self.assertEqual(info["command"], b"pkg/setup.sh --quiet")
        self.assertEqual(info["note"], NOTE)
        self.assertEqual(info["description"], b"Line one\r\nLine two\r\nthree")
        self.assertEqual(info["title"], b"Hello Setup")
        self.assertEqual(info["icon"], len(icon))

    def test_fields_are_named_in_words_and_entries_listed(self):
        self.package([self.tree], command="pkg/setup.sh")
        result = sfxpkg.run_mksfx(["--info", self.out])
        text = result.stdout.decode()
        self.assertNotRegex(text, r"reserved_\d|string\d")
        fields = [l for l in text.splitlines()[:text.splitlines().index("entries: 10")]]
        for line in fields:
            key, _, value = line.partition(": ")
            if not value.startswith('"') and key not in ("options", "icon"):
                self.assertRegex(value, r"\(.*[a-z]{3,}.*\)$", key)  # a meaning in words
        listing = sfxpkg.package_info(self.out)["listing"]
        rows = [l.split(None, 4) for l in listing[2:-2]]
        unzip_rows = [l.split(None, 3) for l in run(["unzip", "-l", self.out]).stdout.decode()
                      .splitlines()[3:-2]]
        self.assertEqual([r[4] for r in rows], [u[3] for u in unzip_rows])
        self.assertEqual([r[0] for r in rows], [u[0] for u in unzip_rows])
        self.assertEqual([r[2] for r in rows], [u[2] for u in unzip_rows])  # the time
        infos = zipfile.ZipFile(self.out).infolist()
        self.assertEqual([r[3] for r in rows],
                         ["deflated" if i.compress_type == 8 else "stored" for i in infos])
        self.assertEqual(int(listing[-1].split()[0]), sum(i.file_size for i in infos))
        self.assertTrue(listing[-1].endswith("10 entries"), listing[-1])

    def test_switches_that_zero_fields(self):
        self.package([self.tree], no_stub_crc=True, no_end_check=True, no_progress=True)
        data = self.read_out()
        rec = record_of(data)
        self.assertEqual((rec["stub_crc"], rec["eocd_offset"], rec["total_size"]), (0, 0, 0))
        self.assertEqual(rec["options"], 0)
        self.assertEqual(rec["helper"], bytes(10))
        # No title and no icon: the block ends with the description's NUL.
        self.assertEqual(config_content(data, rec), b"\0\0" + NOTE + b"\0\0")
        info = sfxpkg.package_info(self.out)
        self.assertNotIn("title", info)
        self.assertEqual(info["icon_text"], "none")
        self.assertIn("not checked", info["stub_crc_text"])
        self.assertEqual(run(["unzip", "-tq", self.out]).returncode, 0)

    def test_info_reports_damage(self):
        self.package([self.tree])
        data = bytearray(self.read_out())
        data[10] ^= 0x40
        with open(self.out, "wb") as f:
            f.write(data)
        self.assertIn("does not match", sfxpkg.package_info(self.out)["stub_crc_text"])
        result = sfxpkg.run_mksfx(["--info", self.stub[:-4]])
        self.assertEqual(result.code, 1)
        self.assertIn(b"cannot open", result.stderr)
        result = sfxpkg.run_mksfx(["--info", os.path.join(self.tree, "readme.txt")])
        self.assertEqual(result.code, 1)
        self.assertIn(b"no SfxRecord signature", result.stderr)


class LimitsTest(PackageCase):

    def write(self, name, content):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(content)
        return path

    def test_longest_texts_are_taken(self):
        command = "pkg/setup.sh " + "c" * 186
        options = dict(about="a" * 515, command=command, description="d\n" * 85,
                       title="t" * 64, helper="h" * 9)
        self.package([self.tree], **options)
        info = sfxpkg.package_info(self.out)
        self.assertEqual(info["about"], b"a" * 515)
        self.assertEqual(info["command"], command.encode())
        self.assertEqual(info["description"], b"d\r\n" * 85)
        self.assertEqual(info["title"], b"t" * 64)
        self.assertEqual(info["helper_module"], b"h" * 9)

    def test_refused_limits(self):
        unreadable = self.write("big.ico", make_icon(bytes(3600)))
        noise = [RNG.randrange(1 << 32) for _ in range(32 * 32)]
        big_random = self.write("rand.ico", icon_file([(32, 32, 32, bmp_icon_image(noise, 32))]))
        not_icon = self.write("text.ico", b"just text, not an icon")
        no_sig = self.write("nosig.bin", bytes(4096))
        two_sigs = self.write("twosig.bin", self.stub_bytes * 2)
        cases = [
            (dict(about="a" * 516), ["--about text is 516 bytes", "at most 515 bytes"]),
            (dict(command="c" * 200), ["--command text is 200", "at most 199"]),
            (dict(description="d" * 256), ["--description text is 256", "at most 255"]),
            (dict(description="d\n" * 86), ["--description text is 258"]),
            (dict(title="t" * 65), ["--title text is 65", "at most 64"]),
            # 33 letters of two bytes each: the limit is the stub's buffer, in bytes.
            (dict(title="\u00e9" * 33), ["--title text is 66 bytes", "at most 64 bytes"]),
            (dict(helper="h" * 10), ["--helper name", "at most 9"]),
            (dict(icon=unreadable), ["big.ico: holds no image the stub can show"]),
            (dict(icon=big_random), ["rand.ico: no image of the icon fits", "1500 bytes compressed",
                                     "3584 inflated"]),
            (dict(icon=not_icon), ["text.ico: not an icon file"]),
            (dict(stub=no_sig), ["nosig.bin: no SfxRecord signature"]),
            (dict(stub=two_sigs), ["twosig.bin: the SfxRecord signature occurs more than once"]),
        ]
        for options, fragments in cases:
            with self.subTest(options=str(options)[:60]):
                stub = options.pop("stub", self.stub)
                args = sfxpkg.mksfx_arguments(self.out, [self.tree], stub=stub, **options)
                self.assert_refused(sfxpkg.run_mksfx(args), *fragments)

    def test_usage_errors(self):
        for args in (["--zip"], [self.tree], ["-o", self.out], ["-o", self.out, "--bogus", "x"],
                     ["-o", self.out, "--zip", "a.zip", self.tree]):
            with self.subTest(args=args):
                result = sfxpkg.run_mksfx(args)
                self.assertEqual(result.code, 2)
                self.assertEqual(result.stderr.count(b"\n"), 1, result.stderr)
                self.assertFalse(os.path.exists(self.out))


class UnseekableFile(io.RawIOBase):
    """A write-only stream without seek, so zipfile writes data descriptors."""

    def __init__(self, f):
        self.f = f

    def writable(self):
        return True

    def write(self, b):
        return self.f.write(b)


class ArchiveCase(PackageCase):

    def archive(self, name):
        return os.path.join(self.dir, name)

    def zip_from_stdin(self):
        path = self.archive("stdin.zip")
        text = "".join("%d\n" % i for i in range(20000)).encode()
        z = run(["zip", "-q", "-", "-"], input=text)
        with open(path, "wb") as f:
            f.write(z.stdout)
        return path, {"-": text}

    def zip_to_pipe(self):
        path = self.archive("pipe.zip")
        with open(path, "wb") as f:
            zipper = subprocess.Popen(["zip", "-qr", "-", "."], cwd=self.tree,
                                      stdout=subprocess.PIPE)
            shutil.copyfileobj(zipper.stdout, f)  # a pipe: zip cannot seek back
            zipper.stdout.close()
            self.assertEqual(zipper.wait(), 0)
        return path, self.tree_files("")

    def python_unseekable(self):
        path = self.archive("python.zip")
        files = {"a/text.txt": b"hello " * 1000, "stored.bin": RNG.randbytes(3000)}
        with open(path, "wb") as f, zipfile.ZipFile(UnseekableFile(f), "w") as z:
            z.writestr("a/", b"", compress_type=zipfile.ZIP_DEFLATED)
            z.writestr("a/text.txt", files["a/text.txt"], compress_type=zipfile.ZIP_DEFLATED)
            with z.open("stored.bin", "w") as w:
                w.write(files["stored.bin"])
        return path, files

    def bsdtar_zip(self):
        path = self.archive("bsdtar.zip")
        self.assertEqual(run(["bsdtar", "--format", "zip", "-cf", path, "-C", self.tree,
                              "."]).returncode, 0)
        return path, {"./" + k: v for k, v in self.tree_files("").items()}

    def seven_zip(self):
        path = self.archive("7z.zip")
        self.assertEqual(run(["7z", "a", "-tzip", path, "."], cwd=self.tree).returncode, 0)
        return path, self.tree_files("")


class ZipRewriteTest(ArchiveCase):

    def test_archives_of_real_tools_become_sequential(self):
        makers = [self.zip_from_stdin, self.zip_to_pipe, self.python_unseekable, self.bsdtar_zip,
                  self.seven_zip]
        for maker in makers:
            with self.subTest(tool=maker.__name__):
                source, files = maker()
                with zipfile.ZipFile(source) as z:
                    had_descriptors = any(i.flag_bits & 8 for i in z.infolist())
                    source_names = z.namelist()
                result = self.package(zip=source)
                data = self.read_out()
                entries = self.assert_stub_reads(data)
                self.assertEqual([e["name"] for e in entries], source_names)
                walked = {e["name"]: e["content"] for e in entries if "content" in e}
                for name, content in files.items():
                    self.assertEqual(walked[name], content, name)
                self.assertEqual(run(["unzip", "-tq", self.out]).returncode, 0)
                told = b"data descriptors dropped" in result.stderr
                self.assertEqual(told, had_descriptors, result.stderr)
                rec = record_of(data)
                self.assertEqual(rec["total_size"], sum(e["usize"] for e in entries))
                self.assertEqual(rec["eocd_offset"], len(data) - 22)

    def test_the_tools_under_test_write_descriptors(self):
        # The rewrite test is only as strong as its inputs: these tools must
        # really leave the local sizes to data descriptors.
        for maker in (self.zip_from_stdin, self.zip_to_pipe, self.python_unseekable,
                      self.bsdtar_zip):
            with self.subTest(tool=maker.__name__):
                source, _ = maker()
                with open(source, "rb") as f:
                    first = f.read(30)
                self.assertTrue(struct.unpack_from("<H", first, 6)[0] & 8 or
                                any(i.flag_bits & 8 for i in zipfile.ZipFile(source).infolist()))

    def test_stdin_archive_loses_its_zip64_field(self):
        source, _ = self.zip_from_stdin()
        result = self.package(zip=source)
        self.assertIn(b"Zip64 extra fields dropped", result.stderr)
        data = self.read_out()
        rec = record_of(data)
        extra_length = struct.unpack_from("<H", data, rec["stub_length"] + 28)[0]
        self.assertEqual(extra_length, 0)
        self.assertLessEqual(struct.unpack_from("<H", data, rec["stub_length"] + 4)[0], 20)

    def assert_rewrite_matches(self, source):
        """--zip takes the archive, and what the stub's walk reads from the
        package is, entry by entry, what zipfile reads from the source."""
        result = self.package(zip=source, check=False)
        self.assertEqual(result.code, 0, result.stderr)
        entries = self.assert_stub_reads(self.read_out())
        with zipfile.ZipFile(source) as z:
            self.assertEqual([e["name"] for e in entries], z.namelist())
            for e in entries:
                if not e["name"].endswith("/"):
                    self.assertEqual(e["content"], z.read(e["name"]), e["name"])

    def test_inflated_sizes_around_the_buffer_sizes(self):
        # The check inflates each 64 KiB piece of input into 64 KiB buffers: a
        # short stream that inflates to more than one buffer, and streams that
        # end just before, on and after a buffer's end, must all pass.
        chunk = 64 * 1024
        kinds = {
            "repeated": lambda n: (b"repeated text " * (n // 14 + 1))[:n],
            "random": lambda n: RNG.randbytes(n),
            "random then repeated": lambda n: RNG.randbytes(min(n, chunk + 7)) + b"z" * max(
                0, n - chunk - 7),
        }
        source = self.archive("sizes.zip")
        for size in (chunk - 1, chunk, chunk + 1, 2 * chunk - 1, 2 * chunk, 2 * chunk + 1,
                     3 * chunk + 5):
            for kind, make in kinds.items():
                for level in (1, 6, 9):
                    with self.subTest(size=size, kind=kind, level=level):
                        with zipfile.ZipFile(source, "w", zipfile.ZIP_DEFLATED,
                                             compresslevel=level) as z:
                            z.writestr("a.bin", make(size))
                            z.writestr("b.txt", b"after")
                        self.assert_rewrite_matches(source)

    def test_random_archives_of_zipfile(self):
        rng = random.Random(800)
        source = self.archive("random.zip")
        for round_ in range(150):
            with self.subTest(round=round_):
                with zipfile.ZipFile(source, "w") as z:
                    for i in range(rng.randint(1, 4)):
                        n = rng.choice((rng.randrange(200), rng.randrange(300000)))
                        unit = rng.randbytes(rng.randint(1, 40))
                        content = (unit * (n // len(unit) + 1))[:n]
                        if rng.random() < 0.4:
                            content = rng.randbytes(rng.randrange(90000)) + content
                        z.writestr("f%d.bin" % i, content,
                                   compress_type=rng.choice((zipfile.ZIP_DEFLATED,
                                                             zipfile.ZIP_STORED)),
                                   compresslevel=rng.randint(0, 9))
                self.assert_rewrite_matches(source)

    def test_refused_archives_name_the_entry(self):
        bzip2, secret = self.archive("bzip2.zip"), self.archive("secret.zip")
        for args in (["-Z", "bzip2", bzip2], ["-P", "pass", secret]):
            self.assertEqual(run(["zip", "-q"] + args + ["readme.txt", "setup.sh"],
                                 cwd=self.tree).returncode, 0)
        long_name = self.archive("long.zip")
        with open(long_name, "wb") as f:
            f.write(zipcraft.build([entry("n" * 300, b"x")]))
        huge = self.archive("huge.zip")
        with open(huge, "wb") as f:
            f.write(zipcraft.build([entry("small.txt", b"s"),
                                    entry("huge.bin", b"h", zip64_size=5 << 30)]))
        cases = [
            (bzip2, ['entry "readme.txt"', "method 12"]),
            (secret, ['entry "readme.txt"', "encrypted"]),
            (long_name, ['name "nnnn', "300 bytes long"]),
            (huge, ['entry "huge.bin"', "4 GiB or more", "Zip64"]),
        ]
        for source, fragments in cases:
            with self.subTest(archive=os.path.basename(source)):
                self.assert_refused(self.package(zip=source, check=False),
                                    os.path.basename(source), *fragments)

    def test_hand_made_archives(self):
        cases = [
            ("descriptor without signature", zipcraft.build([entry("a.txt", b"alpha" * 50,
                                                                    descriptor="bare")]),
             ["a.txt"], b"descriptors dropped"),
            ("local entry not in the directory",
             zipcraft.build([entry("ghost.txt", b"boo" * 20, listed=False),
                             entry("b.txt", b"beta")]),
             ["b.txt"], b"does not list were left out"),
            ("needless Zip64 field in the directory",
             zipcraft.build([entry("z.txt", b"zed" * 10, zip64_size=30)]), ["z.txt"],
             b"Zip64 extra fields dropped"),
            ("folder entry with data", zipcraft.build([entry("dir/", b"\x03\x00", method=8)]),
             ["dir/"], b"2 data bytes dropped"),
        ]
        for title, archive, names, told in cases:
            with self.subTest(case=title):
                source = self.archive("hand.zip")
                with open(source, "wb") as f:
                    f.write(archive)
                result = self.package(zip=source)
                self.assertIn(told, result.stderr)
                entries = self.assert_stub_reads(self.read_out())
                self.assertEqual([e["name"] for e in entries], names)
                self.assertEqual(run(["unzip", "-tq", self.out]).returncode, 0)

    def test_shared_data_is_refused(self):
        many = {b"big.bin": [b"copy%d.bin" % i for i in range(50)]}
        cases = [
            ("two central entries on one local header",
             zipcraft.build([entry("c.txt", b"gamma" * 9)], aliases={b"c.txt": [b"c2.txt"]})),
            ("fifty records on one entry",
             zipcraft.build([entry("a.txt", b"a"), entry("big.bin", RNG.randbytes(100000))],
                       aliases=many)),
        ]
        for title, archive in cases:
            with self.subTest(case=title):
                source = self.archive("shared.zip")
                with open(source, "wb") as f:
                    f.write(archive)
                self.assert_refused(self.package(zip=source, check=False), "overlap",
                                    "shared data")

    def test_damaged_data_is_refused(self):
        archive = bytearray(zipcraft.build([entry("a.txt", b"alpha" * 50)]))
        archive[40] ^= 1
        source = self.archive("bad.zip")
        with open(source, "wb") as f:
            f.write(archive)
        self.assert_refused(self.package(zip=source, check=False), 'entry "a.txt"', "CRC-32")

    def test_damaged_archives_end_in_one_error_line(self):
        source, _ = self.zip_to_pipe()
        with open(source, "rb") as f:
            original = f.read()
        rng = random.Random(7)
        damaged = self.archive("damaged.zip")
        for round_ in range(120):
            data = bytearray(original)
            for _ in range(rng.randint(1, 4)):
                data[rng.randrange(len(data))] = rng.randrange(256)
            if round_ % 3 == 0:
                del data[rng.randrange(len(data)):]
            with open(damaged, "wb") as f:
                f.write(data)
            for mode in ("zip", "zip_as_is"):
                result = self.package(check=False, **{mode: damaged})
                self.assertIn(result.code, (0, 1), result.stderr)
                if result.code:
                    self.assertEqual(result.stderr.count(b"\n"), 1, result.stderr)
                    self.assertFalse(os.path.exists(self.out))
                else:
                    os.remove(self.out)

    def test_zip64_end_records_are_dropped(self):
        source = zip64_end_archive(self.archive("z64.zip"), self.tree_files(""))
        result = self.package(zip=source)
        self.assertIn(b"Zip64 end records dropped", result.stderr)
        data = self.read_out()
        self.assertNotIn(b"PK\x06\x06", data)
        self.assertNotIn(b"PK\x06\x07", data)
        self.assert_stub_reads(data)


def zip64_end_archive(path, files):
    """A small archive that carries Zip64 end records (zipfile writes them when
    the entry count passes its limit, lowered here)."""
    limit = zipfile.ZIP_FILECOUNT_LIMIT
    zipfile.ZIP_FILECOUNT_LIMIT = 2
    try:
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
            for name, content in sorted(files.items()):
                z.writestr(name, content)
    finally:
        zipfile.ZIP_FILECOUNT_LIMIT = limit
    with open(path, "rb") as f:
        assert b"PK\x06\x06" in f.read()
    return path


class ZipAsIsTest(ArchiveCase):

    def zip_to_file(self):
        path = self.archive("file.zip")
        self.assertEqual(run(["zip", "-qr", path, "."], cwd=self.tree).returncode, 0)
        return path, self.tree_files("")

    def test_entries_are_copied_byte_for_byte(self):
        source, _ = self.zip_to_file()
        with open(source, "rb") as f:
            original = f.read()
        self.package(zip_as_is=source)
        data = self.read_out()
        base = record_of(data)["stub_length"]
        copy = data[base:]
        self.assertEqual(len(copy), len(original))
        eocd = original.rindex(b"PK\x05\x06")
        cd_size, cd_offset = struct.unpack_from("<II", original, eocd + 12)
        self.assertEqual(copy[:cd_offset], original[:cd_offset])
        # In the central directory only the local header offsets moved.
        pos, count = cd_offset, 0
        while pos < cd_offset + cd_size:
            nlen, xlen, clen = struct.unpack_from("<HHH", original, pos + 28)
            size = 46 + nlen + xlen + clen
            self.assertEqual(copy[pos:pos + 42], original[pos:pos + 42])
            self.assertEqual(struct.unpack_from("<I", copy, pos + 42)[0],
                             struct.unpack_from("<I", original, pos + 42)[0] + base)
            self.assertEqual(copy[pos + 46:pos + size], original[pos + 46:pos + size])
            pos += size
            count += 1
        self.assertGreater(count, 3)
        self.assertEqual(struct.unpack_from("<I", copy, eocd + 16)[0], cd_offset + base)
        self.assertEqual(copy[eocd + 20:], original[eocd + 20:])
        self.assertEqual(run(["unzip", "-tq", self.out]).returncode, 0)
        self.assertEqual(record_of(data)["eocd_offset"], base + eocd)

    def test_archives_the_stub_reads_as_they_stand(self):
        def python_seekable():
            path = self.archive("py.zip")
            with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
                for name, content in sorted(self.tree_files("").items()):
                    z.writestr(name, content)
            return path, self.tree_files("")
        for maker in (self.zip_to_file, self.seven_zip, python_seekable):
            with self.subTest(tool=maker.__name__):
                source, files = maker()
                self.package(zip_as_is=source)
                entries = self.assert_stub_reads(self.read_out())
                walked = {e["name"]: e["content"] for e in entries if "content" in e}
                self.assertEqual(walked, files)

    def test_archives_the_stub_would_read_otherwise_are_refused(self):
        ghost = [entry("ghost.txt", b"boo" * 20, listed=False), entry("b.txt", b"beta")]
        hidden_inner = zipcraft.build([entry("hidden.txt", b"surprise")]).split(b"PK\x01\x02")[0]
        hidden = [entry("cover.txt", hidden_inner, local_size=0)]
        bzip2, secret = self.archive("bzip2.zip"), self.archive("secret.zip")
        for args in (["-Z", "bzip2", bzip2], ["-P", "pass", secret]):
            self.assertEqual(run(["zip", "-q"] + args + ["readme.txt"], cwd=self.tree).returncode, 0)
        hand = {
            "ghost.zip": (zipcraft.build(ghost), "missing from the central directory"),
            "hidden.zip": (zipcraft.build(hidden), "disagrees with the central directory"),
            "alias.zip": (zipcraft.build([entry("c.txt", b"c" * 9)], aliases={b"c.txt": [b"d.txt"]}),
                          "two central records point at one local header"),
            "bare.zip": (zipcraft.build([entry("a.txt", b"alpha", descriptor="bare")]),
                         "data descriptor"),
            "dirdata.zip": (zipcraft.build([entry("dir/", b"\x03\x00", method=8)]), "carries data"),
            "z64field.zip": (zipcraft.build([entry("z.txt", b"zed", zip64_size=3)]), "Zip64"),
            "prefix.zip": (b"junk" + zipcraft.build([entry("a.txt", b"a")]), "offsets"),
        }
        cases = [(secret, "encrypted"), (bzip2, "compression method 12"),
                 (zip64_end_archive(self.archive("z64.zip"), self.tree_files("")),
                  "Zip64 end records")]
        for maker, fragment in ((self.zip_from_stdin, "Zip64 fields"),
                                (self.zip_to_pipe, "data descriptor"),
                                (self.python_unseekable, 'folder entry "a/" carries data'),
                                (self.bsdtar_zip, "data descriptor")):
            cases.append((maker()[0], fragment))
        for name, (data, fragment) in hand.items():
            with open(self.archive(name), "wb") as f:
                f.write(data)
            cases.append((self.archive(name), fragment))
        for source, fragment in cases:
            with self.subTest(archive=os.path.basename(source)):
                self.assert_refused(self.package(zip_as_is=source, check=False),
                                    "cannot read this archive as it stands", fragment,
                                    "use --zip")
        # What --zip makes of the hidden entry: the central directory's view.
        self.package(zip=self.archive("hidden.zip"))
        self.assertEqual([e["name"] for e in self.assert_stub_reads(self.read_out())],
                         ["cover.txt"])


class RealStubTest(PackageCase):

    def test_real_stub_is_accepted(self):
        stub = os.environ.get("SFX_STUB")
        if not stub or not os.path.isfile(stub):
            self.skipTest("no built sfxstub")
        sfxpkg.make_package(self.out, [self.tree], stub=stub, command="pkg/setup.sh")
        info = sfxpkg.package_info(self.out)
        self.assertIn("matches", info["stub_crc_text"])
        self.assertEqual(info["config_offset"], os.path.getsize(stub))
        self.assertEqual(run(["unzip", "-tq", self.out]).returncode, 0)

    def test_the_hint_for_a_script_without_its_bit_works(self):
        stub = os.environ.get("SFX_STUB")
        if not stub or not os.path.isfile(stub):
            self.skipTest("no built sfxstub")
        tree = sfxpkg.make_tree(os.path.join(self.dir, "plain"),
                                {"setup.sh": ("echo installed-by-sh\n", 0o644)})
        paths = [os.path.join(tree, "setup.sh")]
        refused = sfxpkg.make_package(self.out, paths, stub=stub, command="setup.sh", check=False)
        self.assertEqual(refused.code, 1)
        self.assertIn(b'--command "sh setup.sh"', refused.stderr)
        made = sfxpkg.make_package(self.out, paths, stub=stub, command="sh setup.sh")
        self.assertIn(b"found on PATH", made.stderr)
        result = sfxpkg.run_stub(self.out, args=["/AUTO"], timeout=120)
        self.assertEqual(result.code, 0, result.stderr)
        self.assertIn(b"installed-by-sh", result.stdout)


def entry(name, content, method=0, descriptor=None, zip64_size=None, local_size=None,
          **fields):
    """One entry of a hand-made archive, as zip on Unix writes it; stored
    unless told, `content` being the stored bytes (deflated ones for method
    8).  With a descriptor ("bare": without its signature) the local CRC-32
    and sizes are 0; with local_size the local header states that size (of
    empty data); zip64_size goes into a Zip64 field of the central record."""
    if method == 8:
        fields.update(data=zlib.decompress(content, -15), payload=content)
    else:
        fields.update(data=content)
    if descriptor is not None:
        fields.update(descriptor={"bare": "unsigned", "sig": "signed"}[descriptor],
                      local_fields=(0, 0, 0))
    if local_size is not None:
        fields.update(local_fields=(zlib.crc32(b""), local_size, local_size))
    if zip64_size is not None:
        fields.update(central_extra=zipcraft.zip64_sizes_field(zip64_size),
                      central_size=0xFFFFFFFF)
    return zipcraft.Entry(name.encode(), method=method, made_by=0x031E,
                          external=0o100644 << 16, time=0, date=0x5284, **fields)


if __name__ == "__main__":
    unittest.main()
