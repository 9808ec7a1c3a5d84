// CRC-32 of ZIP: the start-up table and the running update.  The update takes
// sixteen bytes a step through sixteen derived tables (built at compile time);
// its results are those of the byte-at-a-time table update, which it falls back
// to for the bytes that do not fill a step.
#include "inflate/crc32.h"

#include <array>
#include <bit>
#include <cstring>

#include "startup/sfx_state.h"

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;
constexpr int kSlices = 16;

constexpr uint32_t CrcOfByte(uint32_t value) {
  for (int step = 0; step < 8; ++step)
    value = (value & 1) ? (value >> 1) ^ kPolynomial : value >> 1;
  return value;
}

// Table k gives the CRC contribution of a byte followed by k zero bytes, so
// that sixteen table lookups XORed together advance the register by sixteen
// bytes at once.
using SliceTables = std::array<std::array<uint32_t, 256>, kSlices>;

constexpr SliceTables MakeSliceTables() {
  SliceTables tables{};
  for (uint32_t i = 0; i < 256; ++i) tables[0][i] = CrcOfByte(i);
  for (int k = 1; k < kSlices; ++k) {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t previous = tables[k - 1][i];
      tables[k][i] = tables[0][previous & 0xFF] ^ (previous >> 8);
    }
  }
  return tables;
}

constexpr SliceTables kSliceTables = MakeSliceTables();

inline uint32_t Load32(const uint8_t* p) {
  uint32_t value;
  std::memcpy(&value, p, sizeof value);
  if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap32(value);
  return value;
}

inline uint32_t ByteStep(uint32_t crc, uint8_t byte) {
  return kSliceTables[0][(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

}  // namespace

void BuildCrcTable() {
  for (uint32_t i = 0; i < 256; ++i) sfx.crc_table[i] = CrcOfByte(i);
}

void UpdateCrc(const uint8_t* buffer, size_t count) {
  const auto& t = kSliceTables;
  uint32_t crc = sfx.running_crc;
  while (count >= kSlices) {
    uint32_t w0 = Load32(buffer) ^ crc;
    uint32_t w1 = Load32(buffer + 4);
    uint32_t w2 = Load32(buffer + 8);
    uint32_t w3 = Load32(buffer + 12);
    crc = t[15][w0 & 0xFF] ^ t[14][(w0 >> 8) & 0xFF] ^ t[13][(w0 >> 16) & 0xFF] ^ t[12][w0 >> 24] ^
          t[11][w1 & 0xFF] ^ t[10][(w1 >> 8) & 0xFF] ^ t[9][(w1 >> 16) & 0xFF] ^ t[8][w1 >> 24] ^
          t[7][w2 & 0xFF] ^ t[6][(w2 >> 8) & 0xFF] ^ t[5][(w2 >> 16) & 0xFF] ^ t[4][w2 >> 24] ^
          t[3][w3 & 0xFF] ^ t[2][(w3 >> 8) & 0xFF] ^ t[1][(w3 >> 16) & 0xFF] ^ t[0][w3 >> 24];
    buffer += kSlices;
    count -= kSlices;
  }
  while (count-- > 0) crc = ByteStep(crc, *buffer++);
  sfx.running_crc = crc;
}
