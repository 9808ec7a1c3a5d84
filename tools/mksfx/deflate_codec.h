// Whole-buffer raw DEFLATE for the tool: libdeflate at levels 1 to 12, or
// Zopfli for the smallest output at a high cost in time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bytes.h"

namespace mksfx {

struct CompressLevel {
  int level = 9;        // 0 stores, 1..12 libdeflate's levels
  bool zopfli = false;  // Zopfli instead of libdeflate
};

inline constexpr int kMaxLevel = 12;

// The raw DEFLATE stream of the bytes; empty when it would not be smaller than
// the input (the caller then stores them).
Bytes DeflateBytes(const uint8_t* data, size_t size, const CompressLevel& how);

// A raw DEFLATE stream of the bytes in any case (stored blocks at worst).
Bytes DeflateStream(const uint8_t* data, size_t size, int level);

uint32_t Crc32(uint32_t crc, const uint8_t* data, size_t size);

}  // namespace mksfx
