#!/usr/bin/env python3
"""Enters the program's load configuration record in a 64-bit PE image's
data directory, which the GNU linker of this tool chain leaves empty: the
record is the one the program defines as `_load_config_used`
(platform/win32/kernel/dll_search.cpp), its size its own first field.

    set_load_config.py NM IMAGE
"""

import struct
import subprocess
import sys

SYMBOL = "_load_config_used"
LOAD_CONFIG_ENTRY = 10
PE32_PLUS = 0x20B


def symbol_address(nm, image):
    listing = subprocess.run([nm, image], capture_output=True, text=True, check=True).stdout
    for line in listing.splitlines():
        fields = line.split()
        if len(fields) == 3 and fields[2] == SYMBOL:
            return int(fields[0], 16)
    sys.exit("%s: no %s" % (image, SYMBOL))


def file_offset(image, sections, count, rva):
    for i in range(count):
        size, address, raw_size, raw_at = struct.unpack_from("<IIII", image, sections + 40 * i + 8)
        if address <= rva < address + max(size, raw_size):
            return raw_at + rva - address
    sys.exit("address %#x lies in no section" % rva)


def main(nm, path):
    with open(path, "rb") as f:
        image = bytearray(f.read())
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if image[pe:pe + 4] != b"PE\0\0":
        sys.exit("%s: not a PE image" % path)
    count, optional_size = struct.unpack_from("<H12xH", image, pe + 6)
    optional = pe + 24
    magic, = struct.unpack_from("<H", image, optional)
    base, = struct.unpack_from("<Q", image, optional + 24)
    entries, = struct.unpack_from("<I", image, optional + 108)
    if magic != PE32_PLUS or entries <= LOAD_CONFIG_ENTRY:
        sys.exit("%s: not a 64-bit image with a load configuration entry" % path)
    rva = symbol_address(nm, path) - base
    size, = struct.unpack_from("<I", image, file_offset(image, optional + optional_size, count, rva))
    struct.pack_into("<II", image, optional + 112 + 8 * LOAD_CONFIG_ENTRY, rva, size)
    with open(path, "wb") as f:
        f.write(image)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
