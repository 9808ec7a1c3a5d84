#!/usr/bin/env python3
"""Writes small Windows icon files with known pixels into a folder.

Each image follows a fixed pattern that the tests recompute:
  palette images (1, 4, 8 bits): index (x + 2*y) % colours, palette entry i is
    RGB((i*37) & 255, (i*91) & 255, (i*13+50) & 255);
  24 and 32 bits: RGB((x*8) & 255, (y*8) & 255, (x*y) & 255);
  32 bits: alpha ((x+y)*4) & 255 and an all-clear AND mask;
  others: the AND mask makes the 4x4 block at the top left transparent.
The PNG image is 16x16 RGBA (png_wide.ico: 300x1): RGB(x*16, y*16, 128), alpha (x*16) | 15.
"""
import os
import struct
import sys
import zlib


def palette_color(i):
    return ((i * 37) & 255, (i * 91) & 255, (i * 13 + 50) & 255)


def true_color(x, y):
    return ((x * 8) & 255, (y * 8) & 255, (x * y) & 255)


def row_bytes(width, bits):
    return ((width * bits + 31) // 32) * 4


def bmp_image(side, bits):
    colours = 1 << bits if bits <= 8 else 0
    header = struct.pack("<IiiHHIIiiII", 40, side, side * 2, 1, bits, 0, 0, 0, 0, colours, 0)
    palette = b"".join(bytes((b, g, r, 0)) for r, g, b in map(palette_color, range(colours)))
    xor = bytearray()
    mask = bytearray()
    for y in reversed(range(side)):  # bottom row first
        row = bytearray(row_bytes(side, bits))
        mrow = bytearray(row_bytes(side, 1))
        for x in range(side):
            if bits <= 8:
                index = (x + 2 * y) % colours
                bit = x * bits
                row[bit // 8] |= index << (8 - bits - bit % 8)
            else:
                r, g, b = true_color(x, y)
                px = bytes((b, g, r)) if bits == 24 else bytes((b, g, r, ((x + y) * 4) & 255))
                row[x * len(px):(x + 1) * len(px)] = px
            if bits != 32 and x < 4 and y < 4:
                mrow[x // 8] |= 0x80 >> (x % 8)
        xor += row
        mask += mrow
    return header + palette + bytes(xor) + bytes(mask)


def png_image(side, height=None):
    height = side if height is None else height
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(side):
            raw += bytes(((x * 16) & 255, (y * 16) & 255, 128, ((x * 16) | 15) & 255))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(raw))) + chunk(b"IEND", b""))


def icon_file(images):
    """images: list of (side, bits, data)."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    body = b""
    for side, bits, data in images:
        colours = (1 << bits) if bits < 8 else 0
        out += struct.pack("<BBBBHHII", side & 255, side & 255, colours & 255, 0, 1, bits, len(data),
                           offset + len(body))
        body += data
    return out + body


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    files = {
        "bits1.ico": [(32, 1, bmp_image(32, 1))],
        "bits4.ico": [(32, 4, bmp_image(32, 4))],
        "bits8.ico": [(32, 8, bmp_image(32, 8))],
        "bits24.ico": [(32, 24, bmp_image(32, 24))],
        "bits32.ico": [(32, 32, bmp_image(32, 32))],
        "png.ico": [(16, 32, png_image(16))],
        # Wider than any icon may be: refused before it is decoded.
        "png_wide.ico": [(300, 32, png_image(300, 1))],
        # Three sizes of one icon: the 32x32 image is the one to pick.
        "sizes.ico": [(16, 8, bmp_image(16, 8)), (32, 4, bmp_image(32, 4)), (48, 24, bmp_image(48, 24))],
    }
    for name, images in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(icon_file(images))


if __name__ == "__main__":
    main()
