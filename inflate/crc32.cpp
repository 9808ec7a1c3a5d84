// CRC-32 of ZIP: the start-up table and the running update.  Where the
// processor multiplies without carries, a run of 16 bytes or more is folded
// into one 16-byte lane with the same CRC (64 bytes a step, or 256 where it
// has the 512-bit multiplies), the bytes that do not fill a lane are folded in
// after it, and the lane is reduced to the register by carry-less products.
// Elsewhere the update takes sixteen bytes a step through sixteen derived
// tables (built on first use, so that they cost the program file nothing).
// Every way gives the results of the byte-at-a-time table update.
#include "inflate/crc32.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "state/sfx_state.h"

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

// Filled at the first sixteen-byte step rather than held as 16 KB of
// constant data; processors that fold never take that step.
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
  const uint32_t* t0 = sfx.crc_table;
  if (count >= kSlices) {
    const SliceTables& t = Slices();
    do {
      uint32_t w0 = Load32(buffer) ^ crc;
      uint32_t w1 = Load32(buffer + 4);
      uint32_t w2 = Load32(buffer + 8);
      uint32_t w3 = Load32(buffer + 12);
      crc = t[15][w0 & 0xFF] ^ t[14][(w0 >> 8) & 0xFF] ^ t[13][(w0 >> 16) & 0xFF] ^
            t[12][w0 >> 24] ^ t[11][w1 & 0xFF] ^ t[10][(w1 >> 8) & 0xFF] ^ t[9][(w1 >> 16) & 0xFF] ^
            t[8][w1 >> 24] ^ t[7][w2 & 0xFF] ^ t[6][(w2 >> 8) & 0xFF] ^ t[5][(w2 >> 16) & 0xFF] ^
            t[4][w2 >> 24] ^ t[3][w3 & 0xFF] ^ t[2][(w3 >> 8) & 0xFF] ^ t[1][(w3 >> 16) & 0xFF] ^
            t0[w3 >> 24];
      buffer += kSlices;
      count -= kSlices;
    } while (count >= kSlices);
  }
  while (count-- > 0) crc = t0[(crc ^ *buffer++) & 0xFF] ^ (crc >> 8);
  return crc;
}

#if defined(__x86_64__)
// The widest way this processor has, found by BuildCrcTable at start-up.
CrcPath processor_path = CrcPath::kTables;

// Polynomials are held reflected, as the register holds them: bit i of a
// w-bit value is the coefficient of x^(w-1-i).  The carry-less product of a
// w-bit and a v-bit value is then the (w+v-1)-bit value of the product.  So
// the multipliers below are 33-bit (a residue below x^32, one bit up), and a
// lane half times one lines up with the lane's own bits.
//
// A 16-byte lane L stands for the CRC L * x^32 mod P.  Folding: a lane A
// followed, d bits later, by the lane B leaves the CRC that A * x^d + B
// would; with A = A1 * x^64 + A0, the products A1 * (x^(d+32) mod P) and
// A0 * (x^(d-32) mod P), each 96 bits placed as a lane (which multiplies it
// by x^32), sum to a lane congruent to A * x^d, to XOR into B.

// x^n mod P, as the register holds it.
constexpr uint32_t PowerModP(unsigned n) {
  uint32_t value = 0x80000000u;  // x^0
  for (; n > 0; --n) value = (value & 1) ? (value >> 1) ^ kPolynomial : value >> 1;
  return value;
}

constexpr uint64_t Multiplier(unsigned n) {
  return uint64_t{PowerModP(n)} << 1;
}

constexpr uint64_t Reflect(uint64_t value, int width) {
  uint64_t reflected = 0;
  for (int i = 0; i < width; ++i) reflected |= ((value >> i) & 1) << (width - 1 - i);
  return reflected;
}

// P with its x^32 term, bit i the coefficient of x^i.
constexpr uint64_t kPolynomialFull = (uint64_t{1} << 32) | Reflect(kPolynomial, 32);

// floor(x^64 / P) by long division, bit i the coefficient of x^i; the first
// step (x^32 in the quotient) is taken already.
constexpr uint64_t QuotientOfX64() {
  uint64_t quotient = uint64_t{1} << 32;
  uint64_t rest = (kPolynomialFull & 0xFFFFFFFFu) << 32;
  for (int degree = 63; degree >= 32; --degree) {
    if ((rest >> degree) & 1) {
      quotient |= uint64_t{1} << (degree - 32);
      rest ^= kPolynomialFull << (degree - 32);
    }
  }
  return quotient;
}

struct FoldConstants {
  uint64_t low;   // for the lane's first 8 bytes: x^(d+32) mod P
  uint64_t high;  // for its last 8: x^(d-32) mod P
};
constexpr FoldConstants FoldBy(unsigned bits) {
  return {Multiplier(bits + 32), Multiplier(bits - 32)};
}

// Folds over 128 to 2048 bits; the lane's reduction: x^96 and x^64 mod P,
// and Barrett's floor(x^64 / P) and P itself, reflected over 33 bits.
constexpr FoldConstants kFold128 = FoldBy(128);
constexpr FoldConstants kFold256 = FoldBy(256);
constexpr FoldConstants kFold384 = FoldBy(384);
constexpr FoldConstants kFold512 = FoldBy(512);
constexpr FoldConstants kFold1024 = FoldBy(1024);
constexpr FoldConstants kFold1536 = FoldBy(1536);
constexpr FoldConstants kFold2048 = FoldBy(2048);
constexpr uint64_t kX96 = Multiplier(96);
constexpr uint64_t kX64 = Multiplier(64);
constexpr uint64_t kBarrettQuotient = Reflect(QuotientOfX64(), 33);
constexpr uint64_t kBarrettPolynomial = Reflect(kPolynomialFull, 33);

constexpr size_t kLane = 16;
constexpr size_t kFoldBlock = 64;
constexpr size_t kWideBlock = 256;

// Bytes 16 to 31 hold 0 to 15, the others 0x80 (a zero under pshufb): the 16
// bytes from 16 + n move a lane down by n bytes, those from n move it up by
// 16 - n and, by their high bits, mark its first 16 - n bytes.
alignas(16) constexpr std::array<uint8_t, 48> kShifts = [] {
  std::array<uint8_t, 48> table{};
  for (int i = 0; i < 48; ++i) table[i] = (i >= 16 && i < 32) ? static_cast<uint8_t>(i - 16) : 0x80;
  return table;
}();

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

// The lane followed by the `count` (1 to 15) bytes at `tail`, as one lane:
// the lane's first `count` bytes folded over 128 bits into its other bytes
// moved down and the tail's bytes behind them.  The 16 - count bytes before
// `tail` are read too, and left out.
[[SFX_CLMUL_TARGET]] inline __m128i FoldTail(__m128i lane, const uint8_t* tail, size_t count) {
  const __m128i down = Load128(kShifts.data() + 16 + count);
  const __m128i up = Load128(kShifts.data() + count);
  const __m128i rest =
      _mm_blendv_epi8(Load128(tail + count - kLane), _mm_shuffle_epi8(lane, down), up);
  return _mm_xor_si128(Fold(_mm_shuffle_epi8(lane, up), Constants128(kFold128)), rest);
}

// The register of a lane, L * x^32 mod P: the first 8 bytes times x^96 mod P
// and the last 8 bytes make 96 bits with the same residue; their first 32
// times x^64 mod P and their last 64 make 64; Barrett's reduction with
// floor(x^64 / P) takes those to the 32-bit residue.
[[SFX_CLMUL_TARGET]] inline uint32_t ReduceLane(__m128i lane) {
  const __m128i powers = _mm_set_epi64x(static_cast<long long>(kX64), static_cast<long long>(kX96));
  const __m128i barrett = _mm_set_epi64x(static_cast<long long>(kBarrettPolynomial),
                                         static_cast<long long>(kBarrettQuotient));
  const __m128i low32 = _mm_set_epi32(0, 0, 0, -1);
  __m128i bits96 = _mm_xor_si128(_mm_clmulepi64_si128(lane, powers, 0x00), _mm_srli_si128(lane, 8));
  __m128i bits64 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(bits96, low32), powers, 0x10),
                                 _mm_srli_si128(bits96, 4));
  __m128i quotient = _mm_clmulepi64_si128(_mm_and_si128(bits64, low32), barrett, 0x00);
  __m128i multiple = _mm_clmulepi64_si128(_mm_and_si128(quotient, low32), barrett, 0x10);
  return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(bits64, multiple), 1));
}

// The end of every folding: the lane, with `count` bytes left at `buffer`
// (and at least 16 bytes before it), folded 16 bytes a step, then the rest.
[[SFX_CLMUL_TARGET, gnu::always_inline]] inline uint32_t FinishFold(__m128i lane,
                                                                    const uint8_t* buffer,
                                                                    size_t count) {
  const __m128i fold128 = Constants128(kFold128);
  for (; count >= kLane; buffer += kLane, count -= kLane)
    lane = _mm_xor_si128(Fold(lane, fold128), Load128(buffer));
  if (count > 0) lane = FoldTail(lane, buffer, count);
  return ReduceLane(lane);
}

// count >= 16.  The register enters as an XOR over the first four bytes.
[[SFX_CLMUL_TARGET]] uint32_t FoldUpdate(uint32_t crc, const uint8_t* buffer, size_t count) {
  __m128i x0 = _mm_xor_si128(Load128(buffer), _mm_cvtsi32_si128(static_cast<int>(crc)));
  if (count < kFoldBlock) return FinishFold(x0, buffer + kLane, count - kLane);
  const __m128i fold512 = Constants128(kFold512);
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
  // Each lane folded straight onto the last, side by side.
  __m128i lane = _mm_xor_si128(
      _mm_xor_si128(Fold(x0, Constants128(kFold384)), x3),
      _mm_xor_si128(Fold(x1, Constants128(kFold256)), Fold(x2, Constants128(kFold128))));
  return FinishFold(lane, buffer, count);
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

[[SFX_WIDE_TARGET]] inline __m512i Constants512(FoldConstants d) {
  return Constants512(d, d, d, d);
}

// count >= kWideBlock: four registers of four lanes take 256 bytes a step,
// are folded into one register, then into one lane for FinishFold.
[[SFX_WIDE_TARGET]] uint32_t WideFoldUpdate(uint32_t crc, const uint8_t* buffer, size_t count) {
  const __m512i fold2048 = Constants512(kFold2048);
  const __m512i fold512 = Constants512(kFold512);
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
  // Each register folded straight onto the last: the products side by side,
  // only the XORs in a row.
  __m512i x = FoldInto(x0, Constants512(kFold1536),
                       FoldInto(x1, Constants512(kFold1024), FoldInto(x2, fold512, x3)));
  while (count >= kFoldBlock) {
    x = FoldInto(x, fold512, Load512(buffer));
    buffer += kFoldBlock;
    count -= kFoldBlock;
  }
  // Lanes 0 to 2 lie 384, 256 and 128 bits before lane 3, which the zero
  // constants of its own place leave out, to be XORed in as it stands.
  const __m512i to_last = Constants512(kFold384, kFold256, kFold128, FoldConstants{0, 0});
  x = FoldInto(x, to_last, _mm512_maskz_mov_epi64(0xC0, x));
  // (The zero-masked extracts with every element kept are plain extracts,
  // without the unmasked ones' undefined source.)
  __m256i half = _mm256_xor_si256(_mm512_maskz_extracti64x4_epi64(0xF, x, 0),
                                  _mm512_maskz_extracti64x4_epi64(0xF, x, 1));
  __m128i lane = _mm_xor_si128(_mm256_castsi256_si128(half), _mm256_extracti128_si256(half, 1));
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
#if defined(__x86_64__)
  processor_path = WidestOnThisProcessor();
#endif
}

// Stepped down by the tests to hold each way against the table update.
CrcPath crc_widest_path = CrcPath::kFold512;

namespace {

// The register `crc` run over `count` bytes by the widest way the processor
// and the tests allow.
uint32_t CrcOver(uint32_t crc, const uint8_t* buffer, size_t count) {
#if defined(__x86_64__)
  const CrcPath path = std::min(processor_path, crc_widest_path);
  if (count >= kWideBlock && path == CrcPath::kFold512) return WideFoldUpdate(crc, buffer, count);
  if (count >= kLane && path >= CrcPath::kFold128) return FoldUpdate(crc, buffer, count);
#endif
  return SliceUpdate(crc, buffer, count);
}

}  // namespace

void UpdateCrc(const uint8_t* buffer, size_t count) {
  sfx.running_crc = CrcOver(sfx.running_crc, buffer, count);
}

void UpdateArchiveCrc(const uint8_t* buffer, size_t count) {
  sfx.archive_crc = CrcOver(sfx.archive_crc, buffer, count);
}
