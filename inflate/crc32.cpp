// CRC-32 of ZIP: the start-up table and the running update.  The update takes
// sixteen bytes a step through sixteen derived tables (built at compile time);
// where the processor multiplies without carries, runs of 64 bytes or more are
// first folded 64 bytes a step into one 16-byte remainder with the same CRC.
// Its results are those of the byte-at-a-time table update, which it falls back
// to for the bytes that do not fill a step.
#include "inflate/crc32.h"

#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

uint32_t SliceUpdate(uint32_t crc, const uint8_t* buffer, size_t count) {
  const auto& t = kSliceTables;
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
  return crc;
}

#if defined(__x86_64__)
// Folding: a 128-bit lane A followed, d bits later, by the lane B leaves the
// CRC as A * x^d mod P would; carry-less products of A's halves with the
// reflected constants x^(d+32) and x^(d-32) mod P (d = 512 across four lanes,
// d = 128 between neighbours) give a lane congruent to A to XOR into B.
constexpr uint64_t kFold4Low = 0x154442BD4;   // x^(512+32) mod P
constexpr uint64_t kFold4High = 0x1C6E41596;  // x^(512-32) mod P
constexpr uint64_t kFold1Low = 0x1751997D0;   // x^(128+32) mod P
constexpr uint64_t kFold1High = 0x0CCAA009E;  // x^(128-32) mod P
constexpr size_t kFoldBlock = 64;

[[gnu::target("pclmul,sse4.1")]] inline __m128i Fold(__m128i lane, __m128i constants) {
  return _mm_xor_si128(_mm_clmulepi64_si128(lane, constants, 0x00),
                       _mm_clmulepi64_si128(lane, constants, 0x11));
}

[[gnu::target("pclmul,sse4.1")]] inline __m128i Load128(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// count >= kFoldBlock.  The register enters as an XOR over the first four
// bytes; the 16-byte remainder and the bytes that did not fill a lane go
// through the table update from a zero register.
[[gnu::target("pclmul,sse4.1")]] uint32_t FoldUpdate(uint32_t crc, const uint8_t* buffer,
                                                     size_t count) {
  const __m128i fold4 =
      _mm_set_epi64x(static_cast<long long>(kFold4High), static_cast<long long>(kFold4Low));
  const __m128i fold1 =
      _mm_set_epi64x(static_cast<long long>(kFold1High), static_cast<long long>(kFold1Low));
  __m128i x0 = _mm_xor_si128(Load128(buffer), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x1 = Load128(buffer + 16);
  __m128i x2 = Load128(buffer + 32);
  __m128i x3 = Load128(buffer + 48);
  buffer += kFoldBlock;
  count -= kFoldBlock;
  while (count >= kFoldBlock) {
    x0 = _mm_xor_si128(Fold(x0, fold4), Load128(buffer));
    x1 = _mm_xor_si128(Fold(x1, fold4), Load128(buffer + 16));
    x2 = _mm_xor_si128(Fold(x2, fold4), Load128(buffer + 32));
    x3 = _mm_xor_si128(Fold(x3, fold4), Load128(buffer + 48));
    buffer += kFoldBlock;
    count -= kFoldBlock;
  }
  x1 = _mm_xor_si128(Fold(x0, fold1), x1);
  x2 = _mm_xor_si128(Fold(x1, fold1), x2);
  x3 = _mm_xor_si128(Fold(x2, fold1), x3);
  while (count >= 16) {
    x3 = _mm_xor_si128(Fold(x3, fold1), Load128(buffer));
    buffer += 16;
    count -= 16;
  }
  alignas(16) uint8_t remainder[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(remainder), x3);
  return SliceUpdate(SliceUpdate(0, remainder, sizeof remainder), buffer, count);
}

bool HasCarrylessMultiply() {
  static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return has;
}
#endif

}  // namespace

void BuildCrcTable() {
  for (uint32_t i = 0; i < 256; ++i) sfx.crc_table[i] = CrcOfByte(i);
}

// Switched off by the tests to hold the folding against the table update.
bool crc_folding_enabled = true;

void UpdateCrc(const uint8_t* buffer, size_t count) {
#if defined(__x86_64__)
  if (count >= kFoldBlock && crc_folding_enabled && HasCarrylessMultiply()) {
    sfx.running_crc = FoldUpdate(sfx.running_crc, buffer, count);
    return;
  }
#endif
  sfx.running_crc = SliceUpdate(sfx.running_crc, buffer, count);
}
