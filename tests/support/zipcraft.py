"""Hand-made ZIP archives for the Python suites: every field a damaged or
hostile archive could get wrong can be set on its own, names are bytes (NUL,
control bytes and backslashes stay as given), and the central directory may
say something other than the local headers do, leave a local entry out or
list one twice.

    data = build([Entry(b"a.txt", b"hello"), Entry(b"../x", b"bad", method=0)])
    build([Entry(b"c.txt", b"c")], aliases={b"c.txt": [b"d.txt"]})
    Entry(b"a.txt", b"a", descriptor="unsigned", local_fields=(0, 0, 0))  # streamed
"""

import struct
import zlib
from dataclasses import dataclass, field
from typing import List, Optional, Tuple

LOCAL_SIG = 0x04034B50
CENTRAL_SIG = 0x02014B50
END_SIG = 0x06054B50
DESCRIPTOR_SIG = 0x08074B50
ZIP64_END_SIG = 0x06064B50
ZIP64_LOCATOR_SIG = 0x07064B50

MADE_BY_DOS = 0x0014
MADE_BY_UNIX = 0x0314
DOS_DATE = (2024 - 1980) << 9 | 3 << 5 | 5  # 2024-03-05
DOS_TIME = 6 << 11 | 7 << 5 | 4            # 06:07:08


def deflate(data, level=6):
    compressor = zlib.compressobj(level, zlib.DEFLATED, -15)
    return compressor.compress(data) + compressor.flush()


@dataclass
class Entry:
    name: bytes
    data: bytes = b""
    method: int = 8               # 8 deflates; any other stores the data as is
    flags: int = 0
    crc: Optional[int] = None     # what the headers claim, else the true CRC-32
    local_size: Optional[int] = None  # the local header's compressed size, if it lies
    descriptor: Optional[str] = None  # None, "signed" or "unsigned" (12 bytes)
    made_by: int = MADE_BY_DOS
    external: int = 0
    central_name: Optional[bytes] = None
    payload: Optional[bytes] = None   # the compressed bytes, if given ready-made
    local_extra: bytes = b""
    size: Optional[int] = None        # the uncompressed size claimed
    # The local header's CRC-32, compressed and uncompressed size, if they
    # differ from the central record's (a streaming writer's zeros, a lie).
    local_fields: Optional[Tuple[int, int, int]] = None
    listed: bool = True               # False: no central record for it
    central_extra: bytes = b""
    central_size: Optional[int] = None  # the central record's uncompressed size
    time: int = DOS_TIME
    date: int = DOS_DATE


@dataclass
class Layout:
    """Where build() put things: each entry's local header offset and the
    central directory's offset and size."""
    local_offsets: List[int] = field(default_factory=list)
    central_offset: int = 0
    central_size: int = 0


def payload_of(entry):
    if entry.payload is not None:
        return entry.payload
    return deflate(entry.data) if entry.method == 8 else entry.data


def local_record(entry, payload, crc):
    size = len(entry.data) if entry.size is None else entry.size
    csize = len(payload) if entry.local_size is None else entry.local_size
    flags = entry.flags | (0x0008 if entry.descriptor else 0)
    fields = (crc, csize, size) if entry.local_fields is None else entry.local_fields
    header = struct.pack("<IHHHHHIIIHH", LOCAL_SIG, 20, flags, entry.method, entry.time,
                         entry.date, *fields, len(entry.name), len(entry.local_extra))
    record = header + entry.name + entry.local_extra + payload
    if entry.descriptor == "signed":
        record += struct.pack("<IIII", DESCRIPTOR_SIG, crc, len(payload), size)
    elif entry.descriptor == "unsigned":
        record += struct.pack("<III", crc, len(payload), size)
    return record


def central_record(entry, payload, crc, offset, name=None):
    if name is None:
        name = entry.name if entry.central_name is None else entry.central_name
    size = len(entry.data) if entry.size is None else entry.size
    if entry.central_size is not None:
        size = entry.central_size
    flags = entry.flags | (0x0008 if entry.descriptor else 0)
    return struct.pack("<IHHHHHHIIIHHHHHII", CENTRAL_SIG, entry.made_by, 20, flags, entry.method,
                       entry.time, entry.date, crc, len(payload), size, len(name),
                       len(entry.central_extra), 0, 0, 0, entry.external,
                       offset) + name + entry.central_extra


def end_record(count, central_size, central_offset, comment=b""):
    return struct.pack("<IHHHHIIH", END_SIG, 0, 0, count, count, central_size, central_offset,
                       len(comment)) + comment


def zip64_end_records(count, central_size, central_offset, at):
    """A Zip64 end record at offset `at` and its locator."""
    record = struct.pack("<IQHHIIQQQQ", ZIP64_END_SIG, 44, 45, 45, 0, 0, count, count,
                         central_size, central_offset)
    locator = struct.pack("<IIQI", ZIP64_LOCATOR_SIG, 0, at, 1)
    return record + locator


def zip64_sizes_field(size, compressed=None):
    """A Zip64 extended information extra field with the uncompressed size
    (and the compressed one, when given)."""
    values = [size] + ([] if compressed is None else [compressed])
    return struct.pack("<HH", 0x0001, 8 * len(values)) + b"".join(
        struct.pack("<Q", v) for v in values)


def build(entries, comment=b"", extra_central=(), zip64_end=False, layout=None, aliases=None):
    """The archive's bytes: local records in order, then the central directory
    (the listed entries, each followed by a record under every name that
    `aliases` gives for it, then the `extra_central` records given as (Entry,
    local offset) pairs), then the end record, with Zip64 end records in front
    of it when asked."""
    out = bytearray()
    central = bytearray()
    count = 0
    layout = layout if layout is not None else Layout()
    aliases = aliases or {}
    for entry in entries:
        payload = payload_of(entry)
        crc = zlib.crc32(entry.data) if entry.crc is None else entry.crc
        layout.local_offsets.append(len(out))
        if entry.listed:
            for name in [None] + list(aliases.get(entry.name, ())):
                central += central_record(entry, payload, crc, len(out), name)
                count += 1
        out += local_record(entry, payload, crc)
    for entry, offset in extra_central:
        payload = payload_of(entry)
        crc = zlib.crc32(entry.data) if entry.crc is None else entry.crc
        central += central_record(entry, payload, crc, offset)
        count += 1
    layout.central_offset = len(out)
    layout.central_size = len(central)
    out += central
    if zip64_end:
        out += zip64_end_records(count, len(central), layout.central_offset, len(out))
        out += end_record(0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, comment)
    else:
        out += end_record(count, len(central), layout.central_offset, comment)
    return bytes(out)
