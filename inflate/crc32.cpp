// CRC-32 of ZIP: the start-up table and the running update.  The update takes
// sixteen bytes a step through sixteen derived tables (built on first use, so
// that they cost the program file nothing); where the processor multiplies
// without carries, runs of 64 bytes or more are first folded into one 16-byte
// remainder with the same CRC, 64 bytes a step, or 256 where it has the
// 512-bit multiplies.  Its results are those of the byte-at-a-time table
// update, which it falls back to for the bytes that do not fill a step.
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

void FillSliceTables(SliceTables& tables) {
  for (uint32_t i = 0; i < 256; ++i) tables[0][i] = CrcOfByte(i);
  for (int k = 1; k < kSlices; ++k) {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t previous = tables[k - 1][i];
      tables[k][i] = tables[0][previous & 0xFF] ^ (previous >> 8);
    }
  }
}

// Filled at the first update rather than held as 16 KB of constant data.
const SliceTables& Slices() {
  static SliceTables tables;
  static const bool filled = (FillSliceTables(tables), true);
  (void)filled;
  return tables;
}

inline uint32_t Load32(const uint8_t* p) {
  uint32_t value;
  std::memcpy(&value, p, sizeof value);
  if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap32(value);
  return value;
}

// Table 0 is crc_table, the one BuildCrcTable makes at start-up; the others
// only serve the sixteen-byte steps.
uint32_t SliceUpdate(uint32_t crc, const uint8_t* buffer, size_t count) {
  const SliceTables& t = Slices();
  const uint32_t* t0 = sfx.crc_table;
  while (count >= kSlices) {
    uint32_t w0 = Load32(buffer) ^ crc;
    uint32_t w1 = Load32(buffer + 4);
    uint32_t w2 = Load32(buffer + 8);
    uint32_t w3 = Load32(buffer + 12);
    crc = t[15][w0 & 0xFF] ^ t[14][(w0 >> 8) & 0xFF] ^ t[13][(w0 >> 16) & 0xFF] ^ t[12][w0 >> 24] ^
          t[11][w1 & 0xFF] ^ t[10][(w1 >> 8) & 0xFF] ^ t[9][(w1 >> 16) & 0xFF] ^ t[8][w1 >> 24] ^
          t[7][w2 & 0xFF] ^ t[6][(w2 >> 8) & 0xFF] ^ t[5][(w2 >> 16) & 0xFF] ^ t[4][w2 >> 24] ^
          t[3][w3 & 0xFF] ^ t[2][(w3 >> 8) & 0xFF] ^ t[1][(w3 >> 16) & 0xFF] ^ t0[w3 >> 24];
    buffer += kSlices;
    count -= kSlices;
  }
  while (count-- > 0) crc = t0[(crc ^ *buffer++) & 0xFF] ^ (crc >> 8);
  return crc;
}

#if defined(__x86_64__)
// Folding: a 128-bit lane A followed, d bits later, by the lane B leaves the
// CRC as A * x^d mod P would; carry-less products of A's halves with the
// reflected constants x^(d+32) and x^(d-32) mod P give a lane congruent to A
// to XOR into B.  Each pair below is (x^(d+32), x^(d-32)) mod P for one d.
struct FoldConstants {
  uint64_t low;
  uint64_t high;
};
constexpr FoldConstants kFold128 = {0x1751997D0, 0x0CCAA009E};
constexpr FoldConstants kFold256 = {0x0F1DA05AA, 0x15A546366};
constexpr FoldConstants kFold384 = {0x03DB1ECDC, 0x174359406};
constexpr FoldConstants kFold512 = {0x154442BD4, 0x1C6E41596};
constexpr FoldConstants kFold2048 = {0x11542778A, 0x1322D1430};
constexpr size_t kFoldBlock = 64;
constexpr size_t kWideBlock = 256;

#define SFX_CLMUL_TARGET gnu::target("pclmul,sse4.1")
#define SFX_WIDE_TARGET gnu::target("pclmul,sse4.1,avx512f,avx512bw,avx512vl,vpclmulqdq")

[[SFX_CLMUL_TARGET]] inline __m128i Constants128(FoldConstants k) {
  return _mm_set_epi64x(static_cast<long long>(k.high), static_cast<long long>(k.low));
}

[[SFX_CLMUL_TARGET]] inline __m128i Fold(__m128i lane, __m128i constants) {
  return _mm_xor_si128(_mm_clmulepi64_si128(lane, constants, 0x00),
                       _mm_clmulepi64_si128(lane, constants, 0x11));
}

[[SFX_CLMUL_TARGET]] inline __m128i Load128(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The end of every folding: the lane x, with `count` bytes left at `buffer`,
// folded 16 bytes a step; the 16-byte remainder and the bytes that did not
// fill a lane go through the table update from a zero register.
[[SFX_CLMUL_TARGET]] uint32_t FinishFold(__m128i x, const uint8_t* buffer, size_t count) {
  const __m128i fold128 = Constants128(kFold128);
  while (count >= 16) {
    x = _mm_xor_si128(Fold(x, fold128), Load128(buffer));
    buffer += 16;
    count -= 16;
  }
  alignas(16) uint8_t remainder[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(remainder), x);
  return SliceUpdate(SliceUpdate(0, remainder, sizeof remainder), buffer, count);
}

// count >= kFoldBlock.  The register enters as an XOR over the first four
// bytes.
[[SFX_CLMUL_TARGET]] uint32_t FoldUpdate(uint32_t crc, const uint8_t* buffer, size_t count) {
  const __m128i fold512 = Constants128(kFold512);
  const __m128i fold128 = Constants128(kFold128);
  __m128i x0 = _mm_xor_si128(Load128(buffer), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x1 = Load128(buffer + 16);
  __m128i x2 = Load128(buffer + 32);
  __m128i x3 = Load128(buffer + 48);
  buffer += kFoldBlock;
  count -= kFoldBlock;
  while (count >= kFoldBlock) {
    x0 = _mm_xor_si128(Fold(x0, fold512), Load128(buffer));
    x1 = _mm_xor_si128(Fold(x1, fold512), Load128(buffer + 16));
    x2 = _mm_xor_si128(Fold(x2, fold512), Load128(buffer + 32));
    x3 = _mm_xor_si128(Fold(x3, fold512), Load128(buffer + 48));
    buffer += kFoldBlock;
    count -= kFoldBlock;
  }
  x1 = _mm_xor_si128(Fold(x0, fold128), x1);
  x2 = _mm_xor_si128(Fold(x1, fold128), x2);
  x3 = _mm_xor_si128(Fold(x2, fold128), x3);
  return FinishFold(x3, buffer, count);
}

// The same folds four lanes to a register: a, b and c XORed in one step.
[[SFX_WIDE_TARGET]] inline __m512i Xor3(__m512i a, __m512i b, __m512i c) {
  return _mm512_ternarylogic_epi64(a, b, c, 0x96);
}

[[SFX_WIDE_TARGET]] inline __m512i FoldInto(__m512i lanes, __m512i constants, __m512i next) {
  return Xor3(_mm512_clmulepi64_epi128(lanes, constants, 0x00),
              _mm512_clmulepi64_epi128(lanes, constants, 0x11), next);
}

[[SFX_WIDE_TARGET]] inline __m512i Load512(const uint8_t* p) {
  return _mm512_loadu_si512(p);
}

// Four lanes of the constants for the distances d0 to d3 (lane 0 first).
[[SFX_WIDE_TARGET]] inline __m512i Constants512(FoldConstants d0, FoldConstants d1,
                                                FoldConstants d2, FoldConstants d3) {
  auto q = [](uint64_t v) { return static_cast<long long>(v); };
  return _mm512_set_epi64(q(d3.high), q(d3.low), q(d2.high), q(d2.low), q(d1.high), q(d1.low),
                          q(d0.high), q(d0.low));
}

// count >= kWideBlock: four registers of four lanes take 256 bytes a step,
// are folded into one register, then into one lane for FinishFold.
[[SFX_WIDE_TARGET]] uint32_t WideFoldUpdate(uint32_t crc, const uint8_t* buffer, size_t count) {
  const __m512i fold2048 = Constants512(kFold2048, kFold2048, kFold2048, kFold2048);
  const __m512i fold512 = Constants512(kFold512, kFold512, kFold512, kFold512);
  __m512i x0 = _mm512_xor_si512(
      Load512(buffer),
      _mm512_set_epi32(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, static_cast<int>(crc)));
  __m512i x1 = Load512(buffer + 64);
  __m512i x2 = Load512(buffer + 128);
  __m512i x3 = Load512(buffer + 192);
  buffer += kWideBlock;
  count -= kWideBlock;
  while (count >= kWideBlock) {
    x0 = FoldInto(x0, fold2048, Load512(buffer));
    x1 = FoldInto(x1, fold2048, Load512(buffer + 64));
    x2 = FoldInto(x2, fold2048, Load512(buffer + 128));
    x3 = FoldInto(x3, fold2048, Load512(buffer + 192));
    buffer += kWideBlock;
    count -= kWideBlock;
  }
  x1 = FoldInto(x0, fold512, x1);
  x2 = FoldInto(x1, fold512, x2);
  x3 = FoldInto(x2, fold512, x3);
  while (count >= kFoldBlock) {
    x3 = FoldInto(x3, fold512, Load512(buffer));
    buffer += kFoldBlock;
    count -= kFoldBlock;
  }
  // Lanes 0 to 2 lie 384, 256 and 128 bits before lane 3, which the zero
  // constants of its own place pass through unfolded.
  const __m512i to_last = Constants512(kFold384, kFold256, kFold128, FoldConstants{0, 0});
  alignas(64) __m128i lanes[4];
  alignas(64) __m128i last[4];
  _mm512_store_si512(lanes, FoldInto(x3, to_last, _mm512_setzero_si512()));
  _mm512_store_si512(last, x3);
  __m128i lane = _mm_xor_si128(_mm_xor_si128(lanes[0], lanes[1]),
                               _mm_xor_si128(lanes[2], _mm_xor_si128(lanes[3], last[3])));
  return FinishFold(lane, buffer, count);
}

CrcPath WidestOnThisProcessor() {
  if (!__builtin_cpu_supports("pclmul") || !__builtin_cpu_supports("sse4.1")) {
    return CrcPath::kTables;
  }
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("vpclmulqdq")) {
    return CrcPath::kFold512;
  }
  return CrcPath::kFold128;
}
#endif

}  // namespace

void BuildCrcTable() {
  for (uint32_t i = 0; i < 256; ++i) sfx.crc_table[i] = CrcOfByte(i);
}

// Stepped down by the tests to hold each way against the table update.
CrcPath crc_widest_path = CrcPath::kFold512;

void UpdateCrc(const uint8_t* buffer, size_t count) {
#if defined(__x86_64__)
  static const CrcPath processor = WidestOnThisProcessor();
  const CrcPath path = processor < crc_widest_path ? processor : crc_widest_path;
  if (count >= kWideBlock && path == CrcPath::kFold512) {
    sfx.running_crc = WideFoldUpdate(sfx.running_crc, buffer, count);
    return;
  }
  if (count >= kFoldBlock && path >= CrcPath::kFold128) {
    sfx.running_crc = FoldUpdate(sfx.running_crc, buffer, count);
    return;
  }
#endif
  sfx.running_crc = SliceUpdate(sfx.running_crc, buffer, count);
}
