// The DEFLATE decoder (RFC 1951): blocks, their tables and the symbol loop,
// into the 32 KB InflateWindow that is handed to the OutputStage at each wrap
// and at the end.  The bit buffer is 64 bits wide and, while the input buffer
// holds eight bytes or more, takes seven or eight of them at once; near the
// end of the input it falls back to NextInputByte, so nothing past the entry's
// compressed size is ever read.  Bits past the end of the input stand in only
// for a lookup's unused look-ahead: a step that consumes one ends the stream
// with 1.
#include "inflate/inflate.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "inflate/huff_table.h"
#include "inflate/stages.h"
#include "state/sfx_state.h"

namespace {

constexpr uint32_t kWindow = 32768;
// Bits a refill leaves at least: enough for a length code, its extra bits, a
// distance code and its extra bits (15 + 5 + 15 + 13).
constexpr int kRefillBits = 56;
static_assert(kRefillBits >= 15 + 5 + 15 + 13);
// The fast loop refills twice in a turn, each taking at most seven bytes and
// reading eight.
constexpr uint32_t kFastInput = INPUT_TAIL_KEPT;
static_assert(kFastInput >= 2 * 7 + 1);
// A short copy's or a pattern's first word may read up to seven bytes past
// the window's end.
static_assert(INFLATE_WINDOW_ALLOC >= kWindow + 8);

// Little-endian words: byte i of a word is the byte at offset i whatever the
// host's byte order, so a pattern built in a word lands as it was built.
template <typename Word>
inline Word FromLe(Word value) {
  if constexpr (std::endian::native == std::endian::big) {
    if constexpr (sizeof(Word) == 8) return __builtin_bswap64(value);
    if constexpr (sizeof(Word) == 4) return __builtin_bswap32(value);
    if constexpr (sizeof(Word) == 2) return __builtin_bswap16(value);
  }
  return value;
}

template <typename Word>
inline Word LoadLe(const uint8_t* p) {
  Word value;
  std::memcpy(&value, p, sizeof value);
  return FromLe(value);
}

template <typename Word>
inline void StoreLe(uint8_t* p, uint64_t word) {
  Word value = FromLe(static_cast<Word>(word));
  std::memcpy(p, &value, sizeof value);
}

// Tops the bit buffer up from the input buffer: whole bytes while eight are
// there, else one at a time through the InputStage.  Stops quietly at the end
// of the input; the bits above bit_count are then zero.
void Need(int n) {
  while (sfx.bit_count < n) {
    if (sfx.input_left >= 8) {
      sfx.bit_buffer |= LoadLe<uint64_t>(sfx.input_next) << sfx.bit_count;
      int taken = (63 - sfx.bit_count) >> 3;
      sfx.input_next += taken;
      sfx.input_left = static_cast<uint16_t>(sfx.input_left - taken);
      sfx.bit_count = static_cast<uint16_t>(sfx.bit_count | kRefillBits);
      return;
    }
    if (NextInputByte(&sfx.input_byte) == 0) return;
    sfx.bit_buffer |= uint64_t{sfx.input_byte} << sfx.bit_count;
    sfx.bit_count = static_cast<uint16_t>(sfx.bit_count + 8);
  }
}

inline uint32_t Low(int n) {
  return static_cast<uint32_t>(sfx.bit_buffer) & kLowBitMasks[n];
}

// False when the bits to drop were never there.
inline bool Drop(int n) {
  if (n > sfx.bit_count) return false;
  sfx.bit_buffer >>= n;
  sfx.bit_count = static_cast<uint16_t>(sfx.bit_count - n);
  return true;
}

inline bool Take(int n, uint32_t* value) {
  Need(n);
  *value = Low(n);
  return Drop(n);
}

// The window is full: hand it on.  1 when the in-memory block overflowed.
int WrapWindow() {
  sfx.window_pos = 0;
  return CopyWindowOut(static_cast<uint16_t>(kWindow)) != 0;
}

// The tables of one block, released whichever way the block is left (the
// OutputStage may throw to the ErrorTrap in the middle of a block).
struct BlockTables {
  HuffEntry* literals = nullptr;
  HuffEntry* distances = nullptr;
  uint16_t literal_bits = 0;
  uint16_t distance_bits = 0;
  BlockTables() = default;
  BlockTables(const BlockTables&) = delete;
  BlockTables& operator=(const BlockTables&) = delete;
  ~BlockTables() {
    FreeHuffTable(literals);
    FreeHuffTable(distances);
  }
};

// The two codes of a block as the symbol loop reads them.
struct SymbolTables {
  const HuffEntry* literals;
  const HuffEntry* distances;
  uint16_t literal_bits;
  uint16_t distance_bits;
};

// A symbol through the root and its links, with the bits checked: nullptr for
// an absent table, an invalid code or bits that are not there.
const HuffEntry* CheckedLookup(const HuffEntry* table, int lookup_bits) {
  if (table == nullptr) return nullptr;
  Need(lookup_bits);
  const HuffEntry* entry = &table[Low(lookup_bits)];
  while (entry->op() > 16) {
    if (entry->op() == OP_INVALID || !Drop(entry->bits())) return nullptr;
    int n = entry->op() - 16;
    Need(n);
    entry = &LinkedEntry(table, *entry, Low(n));
  }
  return Drop(entry->bits()) ? entry : nullptr;
}

template <size_t N>
inline void CopyBytes(uint8_t* destination, const uint8_t* source) {
  uint8_t word[N];
  std::memcpy(word, source, N);
  std::memcpy(destination, word, N);
}

// The first n bytes (0 to 8) of a pattern word at p, in at most two
// overlapping stores.
inline void StoreHead(uint8_t* p, uint64_t word, uint32_t n) {
  if (n >= 4) {
    StoreLe<uint32_t>(p, word);
    StoreLe<uint32_t>(p + n - 4, word >> (8 * (n - 4)));
  } else if (n >= 2) {
    StoreLe<uint16_t>(p, word);
    StoreLe<uint16_t>(p + n - 2, word >> (8 * (n - 2)));
  } else if (n == 1) {
    *p = static_cast<uint8_t>(word);
  }
}

// Copies of a back-reference change exactly `length` bytes: the bytes ahead
// of window_pos are history for references still to come.  The exact copies
// end with a word that overlaps the one before it; CopySpilling puts back
// what its last word ran over.

// 3 to 16 bytes from a source whose bytes are final by the time each one is
// read: eight or more bytes behind, or sixteen or more ahead.
inline void CopyShort(uint8_t* destination, const uint8_t* source, uint32_t length) {
  if (length >= 8) {
    CopyBytes<8>(destination, source);
    CopyBytes<8>(destination + length - 8, source + length - 8);
  } else {
    StoreHead(destination, LoadLe<uint64_t>(source), length);
  }
}

// Words of N bytes from the start until they cover `length` bytes; the last
// may run up to N - 1 bytes past them.
template <size_t N>
inline void CopyWords(uint8_t* destination, const uint8_t* source, uint32_t length) {
  uint32_t done = 0;
  do {
    CopyBytes<N>(destination + done, source + done);
    done += N;
  } while (done < length);
}

// Exactly `length` bytes in words of N, from a source N or more bytes behind
// (each word read after the words it overlaps were written) or sixteen or
// more ahead (no word read overlaps one already written).
template <size_t N>
inline void CopyExact(uint8_t* destination, const uint8_t* source, uint32_t length) {
  if (length <= 16) {
    CopyShort(destination, source, length);
    return;
  }
  CopyWords<N>(destination, source, length - N);
  CopyBytes<N>(destination + length - N, source + length - N);
}

// For a distance d below 8: the low d bytes of a word, repeated through all
// eight; and the largest multiple of d that is at most 8.
constexpr uint64_t kPatternMask[8] = {0,          0xFF,         0xFFFF,         0xFFFFFF,
                                      0xFFFFFFFF, 0xFFFFFFFFFF, 0xFFFFFFFFFFFF, 0xFFFFFFFFFFFFFF};
constexpr uint64_t kPatternSpread[8] = {0,
                                        0x0101010101010101,
                                        0x0001000100010001,
                                        0x0001000001000001,
                                        0x0000000100000001,
                                        0x0000010000000001,
                                        0x0001000000000001,
                                        0x0100000000000001};
constexpr uint32_t kPatternStep[8] = {0, 8, 8, 6, 8, 5, 6, 7};

// The last `distance` bytes (fewer than eight) before `destination`, repeated
// through a word.
inline uint64_t PatternWord(const uint8_t* destination, uint32_t distance) {
  return (LoadLe<uint64_t>(destination - distance) & kPatternMask[distance]) *
         kPatternSpread[distance];
}

// A source fewer than eight bytes behind repeats its last `distance` bytes:
// the pattern is built in a word once and stored at steps of whole patterns.
inline void FillPattern(uint8_t* destination, uint32_t distance, uint32_t length) {
  uint64_t pattern = PatternWord(destination, distance);
  uint32_t step = kPatternStep[distance];
  uint32_t done = 0;
  while (done + 8 <= length) {
    StoreLe<uint64_t>(destination + done, pattern);
    done += step;
  }
  StoreHead(destination + done, pattern, length - done);
}

// A back-reference that starts and ends inside the window without wrapping,
// source before destination.
inline void CopyMatch(uint8_t* destination, uint32_t distance, uint32_t length) {
  if (distance >= 16) {
    CopyExact<16>(destination, destination - distance, length);
  } else if (distance >= 8) {
    CopyExact<8>(destination, destination - distance, length);
  } else {
    FillPattern(destination, distance, length);
  }
}

// Bytes behind a back-reference that a wide copy may run over and puts back.
constexpr uint32_t kSpill = 32;
// The last end of a back-reference whose spill still lies inside the window's
// block.
constexpr uint32_t kSpillEnd = INFLATE_WINDOW_ALLOC - kSpill;

// Words of N bytes, the first 32 / N of them whatever the length (most
// back-references are no longer), then more until they cover `length`
// bytes; the last may run up to 31 bytes past them.  Each word reads only
// bytes final by then: a source N or more bytes behind, or 16 or more ahead.
template <size_t N>
inline void CopyWordsFrom32(uint8_t* destination, const uint8_t* source, uint32_t length) {
  for (uint32_t done = 0; done < 32; done += N) CopyBytes<N>(destination + done, source + done);
  for (uint32_t done = 32; done < length; done += N) {
    CopyBytes<N>(destination + done, source + done);
  }
}

// CopyMatch's work in whole words, for a copy that ends at or before
// kSpillEnd: the words may run up to 31 bytes past the copy's end, into
// history, so those bytes are saved first and put back afterwards.  A word is
// read only from bytes already final, and never from the spill.
inline void CopySpilling(uint8_t* destination, uint32_t distance, uint32_t length) {
  uint8_t* end = destination + length;
  uint8_t behind[kSpill];
  std::memcpy(behind, end, kSpill);
  if (distance >= 16) {
    CopyWordsFrom32<16>(destination, destination - distance, length);
  } else if (distance >= 8) {
    CopyWordsFrom32<8>(destination, destination - distance, length);
  } else {
    uint64_t pattern = PatternWord(destination, distance);
    uint32_t step = kPatternStep[distance];
    StoreLe<uint64_t>(destination, pattern);
    StoreLe<uint64_t>(destination + step, pattern);
    StoreLe<uint64_t>(destination + 2 * step, pattern);
    for (uint32_t done = 3 * step; done < length; done += step) {
      StoreLe<uint64_t>(destination + done, pattern);
    }
  }
  std::memcpy(end, behind, kSpill);
}

// The general copy of a back-reference: split where the source or the
// destination reaches the window's end; 1 when the in-memory block overflowed.
int CopyWrapping(uint32_t distance, uint32_t length) {
  uint8_t* window = sfx.inflate_window;
  uint32_t source = (sfx.window_pos - distance) % kWindow;
  while (length != 0) {
    source %= kWindow;
    uint32_t further = source > sfx.window_pos ? source : sfx.window_pos;
    uint32_t piece = length < kWindow - further ? length : kWindow - further;
    length -= piece;
    uint32_t position = sfx.window_pos;
    if (source < position && source + piece <= position) {
      std::memcpy(window + position, window + source, piece);
    } else if (source < position) {
      CopyMatch(window + position, position - source, piece);
    } else {
      // A source ahead of the destination (before the stream or a wrap) is
      // read before it is overwritten, as a forward move reads it.
      std::memmove(window + position, window + source, piece);
    }
    sfx.window_pos = static_cast<uint16_t>(position + piece);
    source += piece;
    if (sfx.window_pos == kWindow && WrapWindow() != 0) return 1;
  }
  return 0;
}

// One symbol (a literal, the end of the block or a back-reference) with every
// bit checked; used where the input or the window is close to its end.
// Returns -1 to go on, else the block's result.
int CheckedSymbol(const SymbolTables& tables) {
  const HuffEntry* entry = CheckedLookup(tables.literals, tables.literal_bits);
  if (entry == nullptr) return 1;
  if (entry->op() == OP_LITERAL) {
    sfx.inflate_window[sfx.window_pos++] = static_cast<uint8_t>(entry->value());
    if (sfx.window_pos == kWindow && WrapWindow() != 0) return 1;
    return -1;
  }
  if (entry->op() == OP_END_OF_BLOCK) return 0;
  uint32_t extra;
  if (!Take(entry->op(), &extra)) return 1;
  uint32_t length = entry->value() + extra;
  entry = CheckedLookup(tables.distances, tables.distance_bits);
  if (entry == nullptr || !Take(entry->op(), &extra)) return 1;
  return CopyWrapping(entry->value() + extra, length) != 0 ? 1 : -1;
}

// The low bits of `bits` below the low byte of n (at most 63), computed
// rather than looked up: one BZHI where the processor has BMI2.
template <bool kBmi2>
inline uint64_t LowBits(uint64_t bits, uint64_t n) {
#if defined(__x86_64__)
  if constexpr (kBmi2) {
    uint64_t low;
    asm("bzhi %2, %1, %0" : "=r"(low) : "r"(bits), "r"(n));
    return low;
  }
#endif
  return bits & ((uint64_t{1} << (n & 63)) - 1);
}

// Exactly `length` bytes from a source at least sixteen bytes ahead of the
// destination, in words of sixteen; the words may run up to 31 bytes past
// both ends, so the destination's spill is saved first and put back, and the
// source must lie inside the window's block with that much to spare.
inline void CopyFromAhead(uint8_t* destination, const uint8_t* source, uint32_t length) {
  uint8_t* end = destination + length;
  uint8_t behind[kSpill];
  std::memcpy(behind, end, kSpill);
  CopyWordsFrom32<16>(destination, source, length);
  std::memcpy(end, behind, kSpill);
}

#if defined(__x86_64__)
// Exactly `length` bytes (at most 32), loaded at once and stored at once
// under a byte mask (AVX-512 BW and VL): bytes outside the copy are neither
// read nor written, so nothing needs to be put back.
[[gnu::always_inline]] inline void CopyMasked(uint8_t* destination, const uint8_t* source,
                                              uint32_t length) {
  const uint32_t mask = static_cast<uint32_t>(LowBits<true>(~uint64_t{0}, length));
  asm("kmovd %[mask], %%k1\n\t"
      "vmovdqu8 %[source], %%ymm16%{%%k1%}%{z%}\n\t"
      "vmovdqu8 %%ymm16, %[destination]%{%%k1%}"
      : [destination] "+m"(*reinterpret_cast<uint8_t(*)[32]>(destination))
      : [mask] "r"(mask), [source] "m"(*reinterpret_cast<const uint8_t(*)[32]>(source))
      : "k1", "xmm16");
}
#endif

// A literal from a root entry takes at most the root's bits, which are at most
// nine: a run of five of them and the lookup after them fit in the 56 bits a
// refill leaves, so that lookup needs no refill before it.
constexpr uint32_t kRun = 5;
static_assert(kRun * LITERAL_LOOKUP_BITS + LITERAL_LOOKUP_BITS <= kRefillBits);
// The last window position from which a run of literals cannot reach the
// window's end; further on, literals are written one at a time with the
// window's wrap checked.
constexpr uint32_t kRunWindowEnd = kWindow - 1 - kRun;

// A code that has no distance table: every lookup finds an invalid code.
constexpr HuffEntry kNoDistances[1] = {HuffEntry::Make(OP_INVALID, 0, 0)};

// The symbol loop while the input buffer holds kFastInput bytes: two refills
// per turn give every bit the symbols can need, so nothing is checked but the
// codes themselves.  Each refill tops the buffer up to at least 56 bits: up to
// five literals from the root follow one refill, and a back-reference (at most
// 48 bits) always follows a fresh one.  Every turn starts with a fresh buffer
// and the next entry already looked up, so that the lookup of the symbol
// after a back-reference overlaps its copy.  Where the bits a step leaves
// hold a root's lookup, the next entry is looked up before the refill, which
// keeps the refill off the chain of dependent steps from one symbol to the
// next.
// The bit count is kept in the low six bits of `count` only (an entry's whole
// word is subtracted, its consumed bits being its low bits modulo 64).
// Returns -1 when it stops for the checked loop, else the block's result.
template <bool kBmi2, bool kMasked, int kLiteralBits, int kDistanceBits>
[[gnu::always_inline]] inline int FastSymbolsBody(const SymbolTables& tables) {
  const HuffEntry* const literals = tables.literals;
  const HuffEntry* const distances = tables.distances != nullptr ? tables.distances : kNoDistances;
  const uint64_t literal_mask =
      kLiteralBits != 0 ? (uint64_t{1} << kLiteralBits) - 1 : kLowBitMasks[tables.literal_bits];
  const uint64_t distance_mask = kDistanceBits != 0 ? (uint64_t{1} << kDistanceBits) - 1
                                 : tables.distances ? kLowBitMasks[tables.distance_bits]
                                                    : 0;
  uint8_t* const window = sfx.inflate_window;
  uint64_t bits = sfx.bit_buffer;
  uint64_t count = sfx.bit_count;
  const uint8_t* in = sfx.input_next;
  const uint8_t* const in_last = in + sfx.input_left - kFastInput;
  uint32_t position = sfx.window_pos;
  int result = -1;
  auto refill = [&]() __attribute__((always_inline)) {
    bits |= LoadLe<uint64_t>(in) << (count & 63);
    in += 7 - ((count >> 3) & 7);
    count |= kRefillBits;
  };
  auto consume = [&](uint32_t word) __attribute__((always_inline)) {
    bits >>= word & 63;
    count -= word;
  };
  // A length's or a distance's base plus its extra bits, which leave the
  // buffer in the same shift as the code.
  auto take_value = [&](uint32_t word) __attribute__((always_inline)) {
    auto extra = static_cast<uint32_t>(LowBits<kBmi2>(bits, word) >> ((word >> 8) & 63));
    consume(word);
    return (word >> 16) + extra;
  };
  // Through the links of a special entry to the symbol's own entry.
  auto follow_links = [&](const HuffEntry* table, uint32_t word) __attribute__((always_inline)) {
    while ((word & HUFF_SPECIAL) && ((word >> 8) & 0xFF) - 17u < 16u) {
      consume(word);
      word = table[(word >> 16) + LowBits<kBmi2>(bits, ((word >> 8) & 0xFF) - 16)].word;
    }
    return word;
  };
  auto save = [&]() __attribute__((always_inline)) {
    sfx.input_left = static_cast<uint16_t>(sfx.input_left - (in - sfx.input_next));
    sfx.input_next = const_cast<uint8_t*>(in);
    sfx.bit_buffer = bits;
    sfx.bit_count = static_cast<uint16_t>(count & 63);
    sfx.window_pos = static_cast<uint16_t>(position);
  };
  // The caller saw the input margin: this refill is the turn's first.
  refill();
  uint32_t entry = literals[bits & literal_mask].word;
  while (in <= in_last) {
    if ((entry & HUFF_LITERAL) && position <= kRunWindowEnd) {
      uint32_t taken = 0;
      do {
        consume(entry);
        window[position++] = static_cast<uint8_t>(entry >> 16);
        entry = literals[bits & literal_mask].word;
      } while (++taken < kRun && (entry & HUFF_LITERAL));
      // The entry was looked up from bits that the refill leaves alone.
      refill();
      if (entry & HUFF_LITERAL) continue;
    }
    if (entry & HUFF_SPECIAL) {
      entry = follow_links(literals, entry);
      if ((entry & (HUFF_SPECIAL | HUFF_LITERAL)) == HUFF_SPECIAL) {
        if (((entry >> 8) & 0xFF) == OP_END_OF_BLOCK) {
          consume(entry);
          result = 0;
        } else {
          result = 1;
        }
        break;
      }
    }
    if (entry & HUFF_LITERAL) {
      // A literal through a link, or one near the window's end: at most 15
      // of the turn's bits.
      consume(entry);
      window[position++] = static_cast<uint8_t>(entry >> 16);
      entry = literals[bits & literal_mask].word;
      refill();
      if (position == kWindow) {
        save();
        if (WrapWindow() != 0) return 1;
        position = 0;
      }
      continue;
    }
    const uint32_t length = take_value(entry);
    entry = distances[bits & distance_mask].word;
    uint32_t distance;
    if (entry & HUFF_SPECIAL) {
      entry = follow_links(distances, entry);
      if (entry & HUFF_SPECIAL) {
        result = 1;
        break;
      }
      // A length and a distance through links may take 48 bits.
      distance = take_value(entry);
      refill();
      entry = literals[bits & literal_mask].word;
    } else {
      // A length takes at most 20 bits and a distance from the root at most
      // 19, which leaves a root's lookup.
      distance = take_value(entry);
      entry = literals[bits & literal_mask].word;
      refill();
    }

#if defined(__x86_64__)
    if constexpr (kMasked) {
      // A copy of up to 32 bytes at least as far back as it is long reads
      // only bytes final before it starts (behind the destination, or history
      // ahead of it); when neither it nor its source reaches past the
      // window's end, it is one masked move.
      const uint32_t source = (position - distance) % kWindow;
      if (length <= 32 && distance >= length && source + length <= kWindow &&
          position + length <= kWindow) {
        CopyMasked(window + position, window + source, length);
        position += length;
        if (position == kWindow) {
          save();
          if (WrapWindow() != 0) return 1;
          position = 0;
        }
        continue;
      }
    }
#endif
    // A copy that ends before the window's end, with room for its spill, is
    // made in words; any other goes through the general copy.
    if (position + length <= kSpillEnd) {
      if (distance <= position) {
        CopySpilling(window + position, distance, length);
        position += length;
        continue;
      }
      if (distance >= position + length + 24 && distance <= kWindow - 16) {
        // From before the window's start: the source lies at least sixteen
        // bytes ahead of the destination and ends 24 or more bytes before
        // the window's end, so its words stay inside the window's block.
        CopyFromAhead(window + position, window + position + kWindow - distance, length);
        position += length;
        continue;
      }
    }
    save();
    int overflow = CopyWrapping(distance, length);
    position = sfx.window_pos;
    if (overflow != 0) return 1;
  }
  save();
  return result;
}

// The loop with the root bits of most dynamic blocks (9 and 6) as constants,
// which keeps their masks out of the registers the loop needs; any other bits
// as given.
template <bool kBmi2, bool kMasked>
[[gnu::always_inline]] inline int FastSymbolsFor(const SymbolTables& tables) {
  if (tables.literal_bits == LITERAL_LOOKUP_BITS && tables.distance_bits == DISTANCE_LOOKUP_BITS &&
      tables.distances != nullptr) {
    return FastSymbolsBody<kBmi2, kMasked, LITERAL_LOOKUP_BITS, DISTANCE_LOOKUP_BITS>(tables);
  }
  return FastSymbolsBody<kBmi2, kMasked, 0, 0>(tables);
}

int FastSymbolsPlain(const SymbolTables& tables) {
  return FastSymbolsFor<false, false>(tables);
}

#if defined(__x86_64__)
// The same loop where the processor has the BMI2 shifts, whose variable
// shifts and masks take one step each; chosen once, at the first call.
[[gnu::target("bmi2")]] int FastSymbolsBmi2(const SymbolTables& tables) {
  return FastSymbolsFor<true, false>(tables);
}

// And where it has AVX-512 BW and VL too, with masked moves for short copies.
[[gnu::target("bmi2,avx512bw,avx512vl")]] int FastSymbolsAvx512(const SymbolTables& tables) {
  return FastSymbolsFor<true, true>(tables);
}

int FastSymbols(const SymbolTables& tables) {
  static const bool has_bmi2 = __builtin_cpu_supports("bmi2");
  static const bool has_avx512 =
      has_bmi2 && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
  if (has_avx512 && inflate_widest_loop >= INFLATE_LOOP_MASKED) return FastSymbolsAvx512(tables);
  if (has_bmi2 && inflate_widest_loop >= INFLATE_LOOP_BMI2) return FastSymbolsBmi2(tables);
  return FastSymbolsPlain(tables);
}
#else
int FastSymbols(const SymbolTables& tables) {
  return FastSymbolsPlain(tables);
}
#endif

}  // namespace

// Lowered by the tests to hold every loop against the reference.
InflateLoop inflate_widest_loop = INFLATE_LOOP_MASKED;

int DecodeHuffmanData(const HuffEntry* literals, const HuffEntry* distances, uint16_t literal_bits,
                      uint16_t distance_bits) {
  const SymbolTables tables{literals, distances, literal_bits, distance_bits};
  int result = -1;
  while (result < 0) {
    if (literals != nullptr && sfx.input_left >= kFastInput) {
      result = FastSymbols(tables);
      if (result >= 0) break;
    }
    // Only the end of the entry's data goes through the checked symbols:
    // before it, the next piece joins what is left of this one.
    if (literals != nullptr && FillInputBehindTail() != 0) continue;
    result = CheckedSymbol(tables);
  }
  return result;
}

int CopyStoredBlock() {
  Drop(sfx.bit_count % 8);
  uint32_t length, complement;
  if (!Take(16, &length) || !Take(16, &complement)) return 1;
  if (length != (~complement & 0xFFFF)) return 1;
  // Whole bytes still in the bit buffer come first, then straight from the
  // input buffer.
  while (length != 0 && sfx.bit_count >= 8) {
    sfx.inflate_window[sfx.window_pos++] = static_cast<uint8_t>(sfx.bit_buffer);
    Drop(8);
    --length;
    if (sfx.window_pos == kWindow && WrapWindow() != 0) return 1;
  }
  // Bits above an empty buffer are the input's next bytes; they are read again.
  if (sfx.bit_count == 0) sfx.bit_buffer = 0;
  while (length != 0) {
    if (sfx.input_left == 0 && FillInput() == 0) return 1;
    uint32_t piece = length;
    if (piece > sfx.input_left) piece = sfx.input_left;
    if (piece > kWindow - sfx.window_pos) piece = kWindow - sfx.window_pos;
    std::memcpy(sfx.inflate_window + sfx.window_pos, sfx.input_next, piece);
    sfx.input_next += piece;
    sfx.input_left = static_cast<uint16_t>(sfx.input_left - piece);
    sfx.window_pos = static_cast<uint16_t>(sfx.window_pos + piece);
    length -= piece;
    if (sfx.window_pos == kWindow && WrapWindow() != 0) return 1;
  }
  return 0;
}

int DecodeFixedBlock() {
  uint16_t lengths[288];
  for (int i = 0; i < 288; ++i) lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
  BlockTables tables;
  tables.literal_bits = FIXED_LITERAL_LOOKUP_BITS;
  int result = BuildHuffTable(lengths, 288, 257, kLengthBases, kLengthExtras, &tables.literals,
                              &tables.literal_bits);
  if (result != 0) return result;
  for (int i = 0; i < 30; ++i) lengths[i] = 5;
  tables.distance_bits = FIXED_DISTANCE_LOOKUP_BITS;
  result = BuildHuffTable(lengths, 30, 0, kDistanceBases, kDistanceExtras, &tables.distances,
                          &tables.distance_bits);
  // 30 of the 32 five-bit patterns are used; the other two decode as invalid.
  if (result > 1) return result;
  return DecodeHuffmanData(tables.literals, tables.distances, tables.literal_bits,
                           tables.distance_bits) != 0
             ? 1
             : 0;
}

namespace {

// The repeat symbols 16 (the last length), 17 and 18 (zeros): extra bits and
// the count they add to.
constexpr uint8_t kRepeatExtraBits[3] = {2, 3, 7};
constexpr uint32_t kRepeatBase[3] = {3, 3, 11};

// `repeat` lengths for repeat symbol `symbol` from lengths[*i] on; false when
// they would run past `total`.
bool PutRepeat(uint32_t symbol, uint32_t repeat, uint16_t* lengths, uint32_t total, uint32_t* i,
               uint16_t* last) {
  if (*i + repeat > total) return false;
  const uint16_t fill = symbol == 16 ? *last : 0;
  std::fill_n(lengths + *i, repeat, fill);
  *i += repeat;
  *last = fill;
  return true;
}

// The code lengths while the input buffer holds kFastInput bytes: a refill
// before each symbol leaves at least 56 bits, and a symbol with its repeat
// takes at most 14, so no step needs its bits checked.  The code-length code
// is never longer than its table's lookup bits, so its table has no links.
// Goes on from lengths[*i] with *last the length a 16 repeats; returns -1
// when it stops for the checked loop, else the block's result.
int FastCodeLengths(const HuffEntry* table, uint16_t table_bits, uint16_t* lengths, uint32_t total,
                    uint32_t* i, uint16_t* last) {
  const uint64_t mask = kLowBitMasks[table_bits];
  uint64_t bits = sfx.bit_buffer;
  uint32_t count = sfx.bit_count;
  const uint8_t* in = sfx.input_next;
  const uint8_t* in_last = in + sfx.input_left - kFastInput;
  // Kept in registers: stores into lengths could otherwise alias *last.
  uint32_t at = *i;
  uint16_t previous = *last;
  int result = -1;
  while (at < total && in <= in_last) {
    bits |= LoadLe<uint64_t>(in) << count;
    in += (63 - count) >> 3;
    count |= kRefillBits;
    // Every entry of this table is a symbol or a free pattern (special).
    const uint32_t word = table[bits & mask].word;
    if (word & HUFF_SPECIAL) {
      result = 1;
      break;
    }
    bits >>= word & 0x1F;
    count -= word & 0x1F;
    const uint32_t symbol = word >> 16;
    if (symbol < 16) {
      lengths[at++] = previous = static_cast<uint16_t>(symbol);
      continue;
    }
    const uint32_t extra = kRepeatExtraBits[symbol - 16];
    const uint32_t repeat =
        kRepeatBase[symbol - 16] + static_cast<uint32_t>(bits & kLowBitMasks[extra]);
    bits >>= extra;
    count -= extra;
    if (!PutRepeat(symbol, repeat, lengths, total, &at, &previous)) {
      result = 1;
      break;
    }
  }
  sfx.input_left = static_cast<uint16_t>(sfx.input_left - (in - sfx.input_next));
  sfx.input_next = const_cast<uint8_t*>(in);
  sfx.bit_buffer = bits;
  sfx.bit_count = static_cast<uint16_t>(count);
  *i = at;
  *last = previous;
  if (result < 0 && at >= total) result = 0;
  return result;
}

// The HLIT + HDIST code lengths through the code-length code: 0, or the
// block's result.
int ReadCodeLengths(uint32_t hclen, uint16_t* lengths, uint32_t total) {
  uint16_t code_lengths[19] = {};
  for (uint32_t i = 0; i < hclen; ++i) {
    uint32_t length;
    if (!Take(3, &length)) return 1;
    code_lengths[kCodeLengthOrder[i]] = static_cast<uint16_t>(length);
  }
  BlockTables tables;
  tables.literal_bits = CODE_LENGTH_LOOKUP_BITS;
  int result = BuildHuffTable(code_lengths, 19, 19, nullptr, nullptr, &tables.literals,
                              &tables.literal_bits);
  if (result != 0) return result;
  uint32_t i = 0;
  uint16_t last = 0;
  while (i < total) {
    if (tables.literals != nullptr && sfx.input_left >= kFastInput) {
      result = FastCodeLengths(tables.literals, tables.literal_bits, lengths, total, &i, &last);
      if (result >= 0) return result;
    }
    if (tables.literals != nullptr && FillInputBehindTail() != 0) continue;
    const HuffEntry* entry = CheckedLookup(tables.literals, tables.literal_bits);
    if (entry == nullptr) return 1;
    uint32_t symbol = entry->value();
    if (symbol < 16) {
      lengths[i++] = last = static_cast<uint16_t>(symbol);
      continue;
    }
    uint32_t repeat;
    if (!Take(kRepeatExtraBits[symbol - 16], &repeat)) return 1;
    if (!PutRepeat(symbol, kRepeatBase[symbol - 16] + repeat, lengths, total, &i, &last)) return 1;
  }
  return 0;
}

}  // namespace

int DecodeDynamicBlock() {
  uint32_t hlit, hdist, hclen;
  if (!Take(5, &hlit) || !Take(5, &hdist) || !Take(4, &hclen)) return 1;
  hlit += 257;
  hdist += 1;
  hclen += 4;
  if (hlit > 286 || hdist > 30) return 1;
  uint16_t lengths[286 + 30];
  int result = ReadCodeLengths(hclen, lengths, hlit + hdist);
  if (result != 0) return result;
  BlockTables tables;
  tables.literal_bits = LITERAL_LOOKUP_BITS;
  result = BuildHuffTable(lengths, static_cast<uint16_t>(hlit), 257, kLengthBases, kLengthExtras,
                          &tables.literals, &tables.literal_bits);
  if (result != 0) return result;
  tables.distance_bits = DISTANCE_LOOKUP_BITS;
  result = BuildHuffTable(lengths + hlit, static_cast<uint16_t>(hdist), 0, kDistanceBases,
                          kDistanceExtras, &tables.distances, &tables.distance_bits);
  if (result != 0) return result;
  return DecodeHuffmanData(tables.literals, tables.distances, tables.literal_bits,
                           tables.distance_bits) != 0
             ? 1
             : 0;
}

int DecodeBlock(bool* final_block) {
  uint32_t final_flag, type;
  if (!Take(1, &final_flag) || !Take(2, &type)) return 1;
  *final_block = final_flag != 0;
  switch (type) {
    case 0:
      return CopyStoredBlock();
    case 1:
      return DecodeFixedBlock();
    case 2:
      return DecodeDynamicBlock();
    default:
      return 2;
  }
}

int InflateStream() {
  sfx.bit_buffer = 0;
  sfx.bit_count = 0;
  sfx.window_pos = 0;
  bool final_block = false;
  while (!final_block) {
    int result = DecodeBlock(&final_block);
    if (result != 0) return result;
  }
  return CopyWindowOut(sfx.window_pos) != 0 ? 1 : 0;
}
