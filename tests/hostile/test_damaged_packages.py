"""Damaged copies of one small package, each run by the real stub in its own
sandbox, many at once: truncated at every 997th byte, and with single bytes
changed at random (1,000 runs from a fixed seed).  Whatever the damage, the
stub ends with exit code 0 in bounded time, changes nothing beside the
package, removes its folder after a stopped extraction, and never lets the
package's command run on data that differs from what was packed."""

import collections
import concurrent.futures
import os
import random
import struct
import unittest
import zipfile

from hostile_support import (COPY_OUT_SETUP, HEADER_CORRUPT, MSG, STOPPING, HostileTestCase,
                             Sandbox, record_fault_in, box_text, sfxpkg, write_program)
import sandbox  # noqa: E402  (tests/support, put on the path by hostile_support)

STEP = 997
FLIPS = 1000
SEED = 19971
WORKERS = max(2, min(16, os.cpu_count() or 2))
# At most this many cuts fall in the executable's unloaded tail (section
# headers, debug data), which only a sanitized build makes large.
TAIL_CUTS = 64


def payload_files():
    """The package's files: text, incompressible bytes, an empty file, a
    folder; no two-character name parts, so that no single changed byte can
    make a ".." out of a name."""
    noise = random.Random(5).randbytes(30000)
    return {
        "setup.sh": (COPY_OUT_SETUP, 0o755),
        "readme.txt": "Read me first.\n" * 200,
        "noise.bin": noise,
        "empty.txt": "",
        "docs": {"guide.txt": "".join("line %d of the guide\n" % i for i in range(800)),
                 "deep": {"one.txt": "x"}},
    }


def contents(files):
    """The multiset of the non-empty file contents a payload spec gives.
    Empty files are left out: a changed byte can turn a folder entry into an
    empty file or an empty file into a folder entry without touching data."""
    found = collections.Counter()
    for value in files.values():
        if isinstance(value, dict):
            found.update(contents(value))
        else:
            content = value[0] if isinstance(value, tuple) else value
            if content:
                found[content.encode() if isinstance(content, str) else content] += 1
    return found


def loaded_end(path):
    """The end of the last loaded segment of an ELF file: cut in front of it
    the file cannot be executed at all, which says nothing of the stub."""
    with open(path, "rb") as f:
        head = f.read(64)
        phoff, = struct.unpack_from("<Q", head, 32)
        phentsize, phnum = struct.unpack_from("<HH", head, 54)
        end = 0
        for i in range(phnum):
            f.seek(phoff + i * phentsize)
            p_type, _, p_offset, _, _, p_filesz = struct.unpack("<IIQQQQ", f.read(40))
            if p_type == 1:  # PT_LOAD
                end = max(end, p_offset + p_filesz)
    return end


def record_fields(data):
    signature = bytes([ord("K"), ord("D"), ord("R"), 1, ord("s"), ord("f"), ord("x"), 2])
    at = data.index(signature)
    crc, stub_length, config_offset, eocd = struct.unpack_from("<IIII", data, at + 8)
    return at, stub_length, config_offset


def structure_bytes(path, size):
    """The offsets of the archive's records and names (not its data): local
    headers with their names, the central directory and the end record."""
    offsets = []
    with zipfile.ZipFile(path) as z:
        for info in z.infolist():
            offsets.extend(range(info.header_offset, info.header_offset + 30 + len(info.orig_filename)))
        offsets.extend(range(z.start_dir, size))
    return offsets


class Master:
    """The intact package, built once per test."""

    def __init__(self, **options):
        self.folder = sandbox.new_folder("sfxh-master-", short=True)
        files = payload_files()
        tree = sfxpkg.make_tree(os.path.join(self.folder, "pkg"), files)
        self.path = os.path.join(self.folder, "p.sfx")
        names = [os.path.join(tree, n) for n in sorted(os.listdir(tree))]
        sfxpkg.make_package(self.path, names, command="setup.sh", description="damaged", **options)
        with open(self.path, "rb") as f:
            self.data = f.read()
        self.record, self.stub_length, self.config_offset = record_fields(self.data)
        self.contents = contents(files)
        self.loaded_end = loaded_end(self.path)
        self.structure = structure_bytes(self.path, len(self.data))

    def remove(self):
        sandbox.remove(self.folder)


def changed_byte(data, at, flip):
    """The copy with one byte changed, made only when its job runs: a thousand
    copies of a sanitized stub held at once would not fit in memory."""
    def make():
        copy = bytearray(data)
        copy[at] ^= flip
        return bytes(copy)
    return make


def kind_of(outcome):
    """The outcome without its arguments, for the summary."""
    for n in STOPPING + ("MSG_ZIP_DAMAGED",):
        if outcome.startswith(MSG[n].split("%s")[0]):
            return n
    if outcome.startswith(HEADER_CORRUPT):
        return "header corrupt"
    if record_fault_in(outcome):
        return "records differ"
    return outcome


KNOWN = [HEADER_CORRUPT, MSG["MSG_ZIP_DAMAGED"], MSG["MSG_COULD_NOT_RUN"] % "setup.sh"] + [
    MSG[n].split("%s")[0] for n in STOPPING]


class DamagedPackagesTest(HostileTestCase):
    def master(self, **options):
        master = Master(**options)
        self.addCleanup(master.remove)
        return master

    def run_damaged(self, data, timeout=120):
        """Runs a damaged copy in a fresh sandbox; what the checks need."""
        sb = Sandbox()
        try:
            write_program(sb.package, data() if callable(data) else data)
            run = sb.run(timeout=timeout)
            return sb, run, sb.tree()
        except BaseException:
            sb.remove()
            raise

    def check(self, sb, run, tree, master, label):
        try:
            self.assert_clean_run(sb, run, label)
            boxes = [box_text(line) for line in run.stderr.splitlines()
                     if box_text(line) is not None]
            if tree is not None:
                # Names may change with a byte of the archive, data never.
                found = collections.Counter(v[2] for v in tree.values() if v[0] == "file" and v[1])
                self.assertEqual(found, master.contents, label + ": data changed, yet it ran")
                self.assertEqual(sb.temp_entries(), [], label)
            else:
                self.assertEqual(len(boxes), 1, label + ": " + run.stderr)
                text = boxes[0]
                self.assertTrue(any(text.startswith(k) for k in KNOWN) or record_fault_in(text),
                                label + ": " + text)
            return boxes[0] if boxes else "complete"
        finally:
            sb.remove()

    def run_all(self, master, jobs):
        """Runs (label, data, expect) jobs in parallel; expect(text) checks the
        outcome's message.  Returns a count of outcomes."""
        outcomes = collections.Counter()
        with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
            futures = {pool.submit(self.run_damaged, data): (label, expect)
                       for label, data, expect in jobs}
            for future in concurrent.futures.as_completed(futures):
                label, expect = futures[future]
                sb, run, tree = future.result()
                with self.subTest(label):
                    outcome = self.check(sb, run, tree, master, label)
                    if expect is not None:
                        expect(label, outcome)
                    outcomes[kind_of(outcome)] += 1
        return outcomes

    def cuts(self, master):
        first = max(master.loaded_end, master.config_offset - TAIL_CUTS * STEP)
        return [n for n in range(STEP, len(master.data), STEP) if n >= first]

    def expect_in(self, *texts):
        def expect(label, outcome):
            self.assertTrue(any(outcome.startswith(t) for t in texts), "%s: %s" % (label, outcome))
        return expect

    def test_truncation_with_every_check(self):
        master = self.master()
        header = self.expect_in(HEADER_CORRUPT)
        # A cut behind the end record's signature passes the end check.
        archive = self.expect_in(MSG["MSG_ZIP_DAMAGED"])
        jobs = [("cut at %d" % n, master.data[:n], header if n < master.stub_length else archive)
                for n in self.cuts(master)]
        self.assertGreater(len(jobs), 20)
        print("\ntruncation, every check:", dict(self.run_all(master, jobs)))

    def test_truncation_without_the_end_check_reaches_the_walk(self):
        master = self.master(no_end_check=True)
        header = self.expect_in(HEADER_CORRUPT)
        jobs = []
        for n in self.cuts(master):
            if n < master.stub_length:
                jobs.append(("cut at %d" % n, master.data[:n], header))
            else:
                jobs.append(("cut at %d" % n, master.data[:n], self.expect_damaged))
        print("\ntruncation, no end check:", dict(self.run_all(master, jobs)))

    def expect_damaged(self, label, outcome):
        # The walk meets the end of the file: the package is shorter than its
        # records say.
        self.assertEqual(outcome, MSG["MSG_ZIP_DAMAGED"], label)

    def sweep_one(self, master, at, flip):
        """One byte of the archive's records changed, run as an unattended
        install and checked: (the run's outcome, its status, the check's
        status)."""
        data = changed_byte(master.data, at, flip)
        sb, run, tree = self.run_damaged(data)
        label = "byte %d ^ 0x%02x" % (at, flip)
        try:
            self.assert_clean_run(sb, run, label)
            self.assertIsNone(tree, label + ": a damaged package ran its command")
            self.assertNotEqual(run.code, 0, label)
            self.assertEqual(sb.temp_entries(), [], label)
            check = sb.run(args=("--check",))
            self.assert_clean_run(sb, check, label + " --check", statuses=(65, 73))
            outcome = next((box_text(l) for l in run.stderr.splitlines()
                            if box_text(l) is not None), run.stderr)
            return kind_of(outcome), run.code, check.code
        finally:
            sb.remove()

    def test_every_byte_of_the_records_flipped(self):
        """The sweep: each byte of the local headers with their names, of the
        central directory and of the end record, one bit changed (the lowest,
        which turns "." into "/"; the highest on every other byte).  No damaged
        package runs its command or ends with 0, and --check reports each.
        Fewer runs at once than the other tests: the sweep is long, and the
        suites beside it (a window manager's) must not starve."""
        master = self.master()
        outcomes = collections.Counter()
        statuses = collections.Counter()
        variants = [(at, 0x01) for at in master.structure]
        variants += [(at, 0x80) for at in master.structure[::2]]
        with concurrent.futures.ThreadPoolExecutor(max(2, WORKERS // 4)) as pool:
            futures = [pool.submit(self.sweep_one, master, at, flip) for at, flip in variants]
            for future in concurrent.futures.as_completed(futures):
                kind, run_code, check_code = future.result()
                outcomes[kind] += 1
                statuses["run %d, --check %d" % (run_code, check_code)] += 1
        print("\nsweep of %d variants:" % len(futures), dict(outcomes), dict(statuses))

    def test_random_byte_changes(self):
        master = self.master()
        rng = random.Random(SEED)
        record = range(master.record, master.record + 52)
        # The record, the ConfigBlock and the archive: data, never code.  Half
        # the changes go to the archive's records and names, which are few
        # bytes beside its data.
        jobs = []
        for i in range(FLIPS):
            if i % 20 == 0:
                at = rng.choice(record)
            elif i % 10 == 1:
                at = rng.randrange(master.config_offset, master.stub_length)
            elif i % 2 == 0:
                at = rng.choice(master.structure)
            else:
                at = rng.randrange(master.stub_length, len(master.data))
            jobs.append(("byte %d" % at, changed_byte(master.data, at, rng.randrange(1, 256)),
                         None))
        print("\nrandom byte changes:", dict(self.run_all(master, jobs)))


if __name__ == "__main__":
    unittest.main()
