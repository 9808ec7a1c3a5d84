// The PNG writer's files, read back by Python's zlib, which checks the
// stream's Adler-32 and each chunk's CRC independently of our code.
#include "platform/testing/png_write.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "surface_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

// Prints "width height" and then "x,y=rrggbb" for the asked pixels, after
// checking every CRC and the zlib stream.
constexpr const char* kReader = R"PY(
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n'
pos, chunks = 8, {}
while pos < len(data):
    n, = struct.unpack('>I', data[pos:pos+4]); kind = data[pos+4:pos+8]; body = data[pos+8:pos+8+n]
    crc, = struct.unpack('>I', data[pos+8+n:pos+12+n])
    assert crc == zlib.crc32(kind + body), kind
    chunks.setdefault(kind, b''); chunks[kind] += body; pos += 12 + n
w, h, depth, colour = struct.unpack('>IIBB', chunks[b'IHDR'][:10])
assert (depth, colour) == (8, 2)
raw = zlib.decompress(chunks[b'IDAT'])
assert len(raw) == h * (1 + 3 * w)
print(w, h)
for arg in sys.argv[2:]:
    x, y = map(int, arg.split(','))
    row = raw[y * (1 + 3 * w):]
    assert row[0] == 0
    print('%d,%d=%02x%02x%02x' % ((x, y) + tuple(row[1 + 3 * x:4 + 3 * x])))
)PY";

std::string ReadBack(const std::string& path, const std::string& points) {
  std::string script = path + ".py";
  FILE* f = std::fopen(script.c_str(), "w");
  std::fputs(kReader, f);
  std::fclose(f);
  std::string out = gditest::RunCommand("python3 '" + script + "' '" + path + "' " + points);
  std::filesystem::remove(script);
  return out;
}

TEST(PngWrite, PythonReadsBackTheArea) {
  // 200 x 120 pixels is more than one stored block of 65535 bytes.
  gditest::TestSurface s(260, 130, 0);
  for (int y = 0; y < 130; ++y) {
    for (int x = 0; x < 260; ++x) {
      s.surface().pixels[y * 260 + x] =
          (static_cast<uint32_t>(x) << 16) | (static_cast<uint32_t>(y) << 8) | 0x5A;
    }
  }
  testsupport::TempFolder dir("sfx-png");
  std::string path = dir.str() + "/shot.png";
  ASSERT_TRUE(plat::WritePng(path.c_str(), s.surface(), 50, 7, 200, 120));
  // Surface (50 + x, 7 + y) holds (50 + x, 7 + y, 0x5A).
  EXPECT_EQ(ReadBack(path, "0,0 199,119 10,100"),
            "200 120\n0,0=32075a\n199,119=f97e5a\n10,100=3c6b5a\n");
}

TEST(PngWrite, AreasOutsideTheSurfaceAreRefused) {
  gditest::TestSurface s(10, 10);
  EXPECT_TRUE(plat::EncodePng(s.surface(), 0, 0, 10, 10).size() > 8);
  EXPECT_TRUE(plat::EncodePng(s.surface(), 1, 0, 10, 10).empty());
  EXPECT_TRUE(plat::EncodePng(s.surface(), 0, 0, 0, 10).empty());
  EXPECT_TRUE(plat::EncodePng(s.surface(), -1, 0, 5, 5).empty());
  EXPECT_FALSE(plat::WritePng("/nonexistent-dir/x.png", s.surface(), 0, 0, 5, 5));
}

}  // namespace
