"""Writes the Windows stub's icon: one 32 x 32 image of 32 bits, a parcel in
blue with a band of yellow across it.

    make_icon.py OUTPUT.ico
"""

import struct
import sys

SIDE = 32


def pixel(x, y):
    """Blue, green, red, alpha of one pixel (rows from the top)."""
    if not (4 <= x < 28 and 6 <= y < 28):
        return (0, 0, 0, 0)
    if 14 <= x < 18 or 15 <= y < 19:
        return (0x20, 0xC8, 0xF0, 0xFF)  # the band
    edge = x in (4, 27) or y in (6, 27)
    return (0x60, 0x30, 0x10, 0xFF) if edge else (0xC0, 0x70, 0x30, 0xFF)


def image():
    rows = [b"".join(bytes(pixel(x, y)) for x in range(SIDE)) for y in range(SIDE)]
    colour = b"".join(reversed(rows))  # a BMP's rows run from the bottom
    mask = bytes(SIDE * SIDE // 8)  # the alpha channel decides; the mask shows all
    header = struct.pack("<IiiHHIIiiII", 40, SIDE, 2 * SIDE, 1, 32, 0, len(colour) + len(mask),
                         0, 0, 0, 0)
    return header + colour + mask


def main():
    data = image()
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIDE, SIDE, 0, 0, 1, 32, len(data), 6 + 16)
    with open(sys.argv[1], "wb") as f:
        f.write(directory + entry + data)


if __name__ == "__main__":
    main()
