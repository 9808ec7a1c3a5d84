// The deflate codec over zlib alone, for the builds that lack libdeflate and
// Zopfli (Windows): levels 1 to 9 are zlib's own, 10 to 12 its strongest (9).
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <new>
#include <stdexcept>

#include "deflate_codec.h"

namespace mksfx {

namespace {

constexpr int kZlibStrongest = 9;

// One raw DEFLATE stream of the bytes into at most `room` bytes; false when
// it does not fit.
bool Compress(const uint8_t* data, size_t size, int level, Bytes& out, size_t room) {
  z_stream z{};
  if (deflateInit2(&z, std::min(level, kZlibStrongest), Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    throw std::bad_alloc();
  }
  out.resize(room);
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(room);
  int result = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return result == Z_STREAM_END;
}

void CheckSize(size_t size) {
  if (size > UINT_MAX / 2) throw std::length_error("file too large for one zlib call");
}

}  // namespace

Bytes DeflateBytes(const uint8_t* data, size_t size, const CompressLevel& how) {
  if (how.level == 0 || size == 0) return {};
  CheckSize(size);
  Bytes out;
  // Room for one byte less than the input: a stream that does not fit is not
  // worth keeping.
  if (!Compress(data, size, how.level, out, size - 1)) return {};
  return out;
}

Bytes DeflateStream(const uint8_t* data, size_t size, int level) {
  CheckSize(size);
  Bytes out;
  if (!Compress(data, size, level, out, deflateBound(nullptr, size) + 16)) {
    throw std::runtime_error("zlib could not deflate a buffer");
  }
  return out;
}

uint32_t Crc32(uint32_t crc, const uint8_t* data, size_t size) {
  while (size > 0) {
    uInt piece = static_cast<uInt>(std::min<size_t>(size, 1u << 30));
    crc = static_cast<uint32_t>(crc32(crc, data, piece));
    data += piece;
    size -= piece;
  }
  return crc;
}

}  // namespace mksfx
