// The PNG writer: signature, IHDR, one IDAT of a zlib stream made of stored
// blocks, IEND; each chunk with its CRC-32.
#include "platform/testing/png_write.h"

#include <array>
#include <cstdio>

#include "platform/types.h"

namespace plat {
namespace {

// EncodePng checks the area, flattens it into filter-prefixed rows, has StoredZlib wrap them and
// frames each part with PutChunk; WritePng saves the resulting bytes. An empty vector is how
// EncodePng tells WritePng that the area was refused.
constexpr uint8_t kColorTypeRgb = 2;
constexpr size_t kMaxStoredBlock = 65535;

void PutBe32(std::vector<uint8_t>* out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(v >> shift));
}

// The CRC register starts as all ones and is inverted at the end, as PNG requires; the table is
// built once, on the first call.
uint32_t Crc32(const uint8_t* p, size_t n) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

uint32_t Adler32(const std::vector<uint8_t>& data) {
  uint32_t a = 1, b = 0;
  for (uint8_t byte : data) {
    a = (a + byte) % 65521;
    // Reducing both sums at every byte keeps them below 65521, so each fits its 16-bit half of the
    // result.
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

void PutChunk(std::vector<uint8_t>* out, const char type[4], const std::vector<uint8_t>& data) {
  PutBe32(out, static_cast<uint32_t>(data.size()));
  // Taken after the length is written, because the CRC covers the type and the data but not the
  // length.
  size_t start = out->size();
  out->insert(out->end(), type, type + 4);
  out->insert(out->end(), data.begin(), data.end());
  PutBe32(out, Crc32(out->data() + start, out->size() - start));
}

// The zlib stream of `raw` in stored blocks.
std::vector<uint8_t> StoredZlib(const std::vector<uint8_t>& raw) {
  std::vector<uint8_t> z = {0x78, 0x01};
  size_t pos = 0;
  // The body runs at least once, so empty input still yields a final block. For 70000 bytes it
  // writes blocks of 65535 and 4465, and only the second is marked last.
  do {
    size_t n = std::min(kMaxStoredBlock, raw.size() - pos);
    bool last = pos + n == raw.size();
    z.push_back(last ? 1 : 0);  // BFINAL, BTYPE 00
    uint8_t len[2], nlen[2];
    PutLe16(len, static_cast<uint16_t>(n));
    // The complement lets a decoder check the length: n = 5 is stored as 05 00 FA FF.
    PutLe16(nlen, static_cast<uint16_t>(~n));
    z.insert(z.end(), len, len + 2);
    z.insert(z.end(), nlen, nlen + 2);
    z.insert(z.end(), raw.begin() + pos, raw.begin() + pos + n);
    pos += n;
  } while (pos < raw.size());
  // The checksum is of the raw bytes, not the blocks, and is big-endian, unlike the block lengths.
  PutBe32(&z, Adler32(raw));
  return z;
}

}  // namespace

std::vector<uint8_t> EncodePng(const Surface& s, int x, int y, int w, int h) {
  // Subtracting the size instead of adding it to x or y avoids integer overflow. With a width of
  // 640 and w = 100, the largest x accepted is 540.
  if (s.pixels == nullptr || w <= 0 || h <= 0 || x < 0 || y < 0 || x > s.width - w ||
      y > s.height - h) {
    return {};
  }
  // Each row: filter type 0, then R, G, B.
  std::vector<uint8_t> raw;
  raw.reserve(static_cast<size_t>(h) * (1 + static_cast<size_t>(w) * 3));
  for (int row = 0; row < h; ++row) {
    raw.push_back(0);
    // Rows in the surface are s.width pixels apart, whatever the width of the area copied.
    const uint32_t* p = s.pixels + static_cast<size_t>(y + row) * s.width + x;
    for (int col = 0; col < w; ++col) {
      raw.push_back(static_cast<uint8_t>(p[col] >> 16));
      raw.push_back(static_cast<uint8_t>(p[col] >> 8));
      raw.push_back(static_cast<uint8_t>(p[col]));
    }
  }
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<uint8_t> ihdr;
  PutBe32(&ihdr, static_cast<uint32_t>(w));
  PutBe32(&ihdr, static_cast<uint32_t>(h));
  ihdr.insert(ihdr.end(), {8, kColorTypeRgb, 0, 0, 0});  // depth, colour, methods
  PutChunk(&out, "IHDR", ihdr);
  PutChunk(&out, "IDAT", StoredZlib(raw));
  PutChunk(&out, "IEND", {});
  return out;
}

bool WritePng(const char* path, const Surface& s, int x, int y, int w, int h) {
  std::vector<uint8_t> png = EncodePng(s, x, y, w, h);
  if (png.empty() || path == nullptr) return false;
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
  // The close comes first in the expression so that it runs even after a short write; buffered
  // data may fail to reach the disk only then.
  ok = (std::fclose(f) == 0) && ok;
  return ok;
}

}  // namespace plat
