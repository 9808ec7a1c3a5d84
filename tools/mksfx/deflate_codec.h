// Whole-buffer raw DEFLATE for the tool: libdeflate at levels 1 to 12, or
// Zopfli for the smallest output at a high cost in time; in the builds
// without them (MKSFX_ZLIB_ONLY, the Windows one), zlib at levels 1 to 9, 10
// to 12 being its 9, and no Zopfli.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bytes.h"

namespace mksfx {

inline constexpr int kMaxLevel = 12;
// Measured on the benchmark's mixed tree: 10 packs it smaller than 7z's
// strongest deflate at about 60% of level 12's time (12 saves 0.2% more).
inline constexpr int kDefaultLevel = 10;

struct CompressLevel {
  int level = kDefaultLevel;  // 0 stores, 1..12 libdeflate's levels
  bool zopfli = false;        // Zopfli instead of libdeflate (never without it)
};

// The raw DEFLATE stream of the bytes; empty when it would not be smaller than
// the input (the caller then stores them).
Bytes DeflateBytes(const uint8_t* data, size_t size, const CompressLevel& how);

// A raw DEFLATE stream of the bytes in any case (stored blocks at worst).
Bytes DeflateStream(const uint8_t* data, size_t size, int level);

uint32_t Crc32(uint32_t crc, const uint8_t* data, size_t size);

}  // namespace mksfx
