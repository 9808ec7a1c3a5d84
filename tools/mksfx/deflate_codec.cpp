// libdeflate compressors are made once per thread and level: making one costs
// more than compressing a small file.
#include "deflate_codec.h"

#include <libdeflate.h>
#include <zopfli/zopfli.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <new>

namespace mksfx {

namespace {

struct FreeCompressor {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

libdeflate_compressor* CompressorFor(int level) {
  thread_local std::array<std::unique_ptr<libdeflate_compressor, FreeCompressor>, kMaxLevel + 1>
      compressors;
  auto& c = compressors.at(static_cast<size_t>(level));
  if (!c) c.reset(libdeflate_alloc_compressor(level));
  if (!c) throw std::bad_alloc();
  return c.get();
}

Bytes Zopfli(const uint8_t* data, size_t size) {
  ZopfliOptions options;
  ZopfliInitOptions(&options);
  unsigned char* out = nullptr;
  size_t out_size = 0;
  ZopfliCompress(&options, ZOPFLI_FORMAT_DEFLATE, data, size, &out, &out_size);
  Bytes result(out, out + out_size);
  std::free(out);
  return result;
}

}  // namespace

Bytes DeflateBytes(const uint8_t* data, size_t size, const CompressLevel& how) {
  if (how.level == 0 || size == 0) return {};
  if (how.zopfli) {
    Bytes z = Zopfli(data, size);
    if (z.size() < size) return z;
    return {};
  }
  libdeflate_compressor* c = CompressorFor(how.level);
  // Room for one byte less than the input: a stream that does not fit is not
  // worth keeping.
  Bytes out(size);
  size_t n = libdeflate_deflate_compress(c, data, size, out.data(), size - 1);
  if (n == 0) return {};
  out.resize(n);
  return out;
}

Bytes DeflateStream(const uint8_t* data, size_t size, int level) {
  libdeflate_compressor* c = CompressorFor(level);
  Bytes out(libdeflate_deflate_compress_bound(c, size));
  out.resize(libdeflate_deflate_compress(c, data, size, out.data(), out.size()));
  return out;
}

uint32_t Crc32(uint32_t crc, const uint8_t* data, size_t size) {
  return libdeflate_crc32(crc, data, size);
}

}  // namespace mksfx
