// Building and releasing the decoder's lookup tables: canonical codes (RFC 1951
// 3.2.2), bit-reversed into table indices, a root table of the requested
// lookup bits and subtables made as small as the codes below them allow.
#include "inflate/huff_table.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "inflate/stage_reports.h"
#include "platform/memory.h"

const uint16_t kLengthBases[31] = {3,  4,   5,   6,   7,   8,   9,   10, 11, 13, 15,
                                   17, 19,  23,  27,  31,  35,  43,  51, 59, 67, 83,
                                   99, 115, 131, 163, 195, 227, 258, 0,  0};
const uint8_t kLengthExtras[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,  2, 2,
                                   3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 99, 99};
const uint16_t kDistanceBases[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                     33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                     1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t kDistanceExtras[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                     6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
const uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                      11, 4,  12, 3, 13, 2, 14, 1, 15};
const uint16_t kLowBitMasks[17] = {0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F,
                                   0x003F, 0x007F, 0x00FF, 0x01FF, 0x03FF, 0x07FF,
                                   0x0FFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF};

namespace {

constexpr int kMaxLength = 16;
constexpr int kMaxSymbols = 288;
constexpr uint16_t kDummySymbol = 0xFFFF;
// The largest table one local block holds.
constexpr uint32_t kLargestBlock = 0xFFFF;

// The bytes 0..255 with their bits in reverse order.
constexpr std::array<uint8_t, 256> MakeReversedBytes() {
  std::array<uint8_t, 256> reversed{};
  for (uint32_t byte = 0; byte < 256; ++byte) {
    for (int bit = 0; bit < 8; ++bit) {
      if (byte & (1u << bit)) reversed[byte] = static_cast<uint8_t>(reversed[byte] | (0x80 >> bit));
    }
  }
  return reversed;
}
constexpr std::array<uint8_t, 256> kReversedBytes = MakeReversedBytes();

// The low `length` bits of code (at most 16) in reverse order.
uint32_t Reverse(uint32_t code, int length) {
  uint32_t reversed16 =
      static_cast<uint32_t>(kReversedBytes[code & 0xFF]) << 8 | kReversedBytes[(code >> 8) & 0xFF];
  return reversed16 >> (16 - length);
}

// One block holds the chain header and every table of a build: at most this
// many entries besides the header.
constexpr uint32_t kLargestBuild = kLargestBlock / sizeof(HuffEntry) - 1;

// The arrays are set before they are read, so a build leaves them unset.
struct Build {
  uint16_t remaining[kMaxLength + 1];  // codes not yet placed, dummies included
  int lookup_bits = 0;
  int longest = 0;
  HuffEntry* root = nullptr;
  uint32_t next_subtable = 0;  // entry offset from the root of the next subtable
  // The index bits of the first subtables in the order they are made, found
  // while counting their entries and used again while placing the codes.
  uint8_t subtable_bits[kMaxSymbols];
  int subtables = 0;
  int subtables_placed = 0;
};

// Index bits of a subtable starting at bit `start` whose first code has
// `length` bits: the fewest with which the codes still to come fill it.
int SubtableBits(const Build& build, int length, int start) {
  int limit = build.lookup_bits < build.longest - start ? build.lookup_bits : build.longest - start;
  for (int bits = length - start; bits < limit; ++bits) {
    uint32_t patterns = 0;
    for (int lambda = length; lambda <= start + bits && lambda <= kMaxLength; ++lambda) {
      patterns += static_cast<uint32_t>(build.remaining[lambda]) << (start + bits - lambda);
    }
    if ((1u << bits) <= patterns) return bits;
  }
  return limit;
}

// The codes in canonical order from the `first`-th on, real ones by length
// and symbol, then the dummies at the longest length: fn(reversed code,
// length, symbol).  `code` is the first one's canonical code, of
// `code_length` bits.
template <typename Fn>
void ForEachCode(const uint16_t* order, const uint16_t* lengths, int first, int coded, int dummies,
                 uint32_t code, int code_length, int longest, Fn fn) {
  for (int i = first; i < coded + dummies; ++i) {
    uint16_t symbol = i < coded ? order[i] : kDummySymbol;
    int length = i < coded ? lengths[symbol] : longest;
    code <<= length - code_length;
    code_length = length;
    fn(Reverse(code, length), length, symbol);
    ++code;
  }
}

// Entries of the subtables a build will make, found by walking the codes as
// PlaceCode will: in canonical order a code's path through the links never
// returns to a subtable it has left, so only the latest subtable at each depth
// can be met again.  Stops counting once past the largest build.
class SubtableCounter {
 public:
  explicit SubtableCounter(Build& build) : build_(build) {}

  void Walk(uint32_t reversed, int length) {
    int start = 0;
    int table_bits = build_.lookup_bits;
    for (int depth = 0; length > start + table_bits && entries_ <= kLargestBuild; ++depth) {
      uint32_t path = reversed & ((1u << (start + table_bits)) - 1);
      if (depth >= open_depth_ || open_path_[depth] != path) {
        open_path_[depth] = path;
        open_bits_[depth] = SubtableBits(build_, length, start + table_bits);
        if (build_.subtables < kMaxSymbols) {
          build_.subtable_bits[build_.subtables++] = static_cast<uint8_t>(open_bits_[depth]);
        }
        open_depth_ = depth + 1;
        entries_ += 1u << open_bits_[depth];
      }
      start += table_bits;
      table_bits = open_bits_[depth];
    }
    --build_.remaining[length];
  }
  uint32_t entries() const { return entries_; }

 private:
  Build& build_;
  uint32_t open_path_[kMaxLength + 1] = {};
  int open_bits_[kMaxLength + 1] = {};
  int open_depth_ = 0;
  uint32_t entries_ = 0;
};

// The same count for a code whose longest codes end in the root's subtables
// (no longer than twice the root's bits), from the counts of each length
// alone: in canonical order the codes behind one root entry follow each other
// and tile its 2^(longest - lookup_bits) patterns of the longest length, the
// shorter codes first.  Codes of the root's bits or fewer are placed already.
uint32_t CountSubtablesByLength(Build& build) {
  const int start = build.lookup_bits;
  uint32_t entries = 0;
  int length = start + 1;
  while (entries <= kLargestBuild) {
    while (length <= build.longest && build.remaining[length] == 0) ++length;
    if (length > build.longest) break;
    const int bits = SubtableBits(build, length, start);
    if (build.subtables < kMaxSymbols) {
      build.subtable_bits[build.subtables++] = static_cast<uint8_t>(bits);
    }
    entries += 1u << bits;
    // Each code of a length takes a run of patterns that the ones left over
    // are a whole multiple of, so the tiling ends on a code's boundary.
    uint32_t left = 1u << (build.longest - start);
    while (left != 0 && length <= build.longest) {
      const uint32_t unit = 1u << (build.longest - length);
      const uint32_t taken = std::min<uint32_t>(build.remaining[length], left / unit);
      build.remaining[length] = static_cast<uint16_t>(build.remaining[length] - taken);
      left -= taken * unit;
      if (left != 0) ++length;
    }
  }
  return entries;
}

// What a code's entry says, before its bits at its table's level are known.
struct EntryKind {
  uint32_t op;
  uint32_t value;
  HuffEntry Bits(int bits) const { return HuffEntry::Make(op, static_cast<uint32_t>(bits), value); }
};

EntryKind EntryFor(uint16_t symbol, uint16_t s, const uint16_t* bases, const uint8_t* extras) {
  if (symbol == kDummySymbol) return {OP_INVALID, 0};
  if (symbol < s) return {symbol < 256 ? OP_LITERAL : OP_END_OF_BLOCK, symbol};
  return {extras[symbol - s], bases[symbol - s]};
}

// Places one code (reversed bits, length) with its entry, linking the
// subtables on its way into the build's block.
void PlaceCode(Build& build, uint32_t reversed, int length, EntryKind kind) {
  HuffEntry* table = build.root;
  int start = 0;
  int table_bits = build.lookup_bits;
  while (length > start + table_bits) {
    HuffEntry& link = table[(reversed >> start) & kLowBitMasks[table_bits]];
    if (link.word == 0) {
      // Only the dummies of a damaged code make more subtables than are noted.
      int bits = build.subtables_placed < build.subtables
                     ? build.subtable_bits[build.subtables_placed]
                     : SubtableBits(build, length, start + table_bits);
      ++build.subtables_placed;
      link = HuffEntry::Make(16u + bits, table_bits, build.next_subtable);
      build.next_subtable += 1u << bits;
    }
    table = build.root + link.value();
    start += table_bits;
    table_bits = static_cast<int>(link.op()) - 16;
  }
  int own_bits = length - start;
  HuffEntry entry = kind.Bits(own_bits);
  for (uint32_t index = (reversed >> start) & kLowBitMasks[own_bits]; index < (1u << table_bits);
       index += 1u << own_bits) {
    table[index] = entry;
  }
  --build.remaining[length];
}

// Codes of up to lookup_bits bits, all placed in the root: their number,
// and through *next the canonical code that follows them at lookup_bits bits.
int CountRootCodes(const Build& build, const uint16_t* count, int free_patterns, int shortest,
                   uint32_t* next) {
  uint32_t code = 0;
  int codes = 0;
  for (int length = shortest; length <= build.lookup_bits; ++length) {
    int here = count[length] + (length == build.longest ? free_patterns : 0);
    code = (code << (length > shortest ? 1 : 0)) + static_cast<uint32_t>(here);
    codes += here;
  }
  *next = code;
  return codes;
}

// The root's codes in canonical order: the table is filled for the shortest
// length and doubled for each longer one, so that the repeats of a code come
// from copying the table's first half, and each code takes one store.
void FillRoot(Build& build, const uint16_t* order, const uint16_t* count, int coded,
              int free_patterns, int shortest, uint16_t s, const uint16_t* bases,
              const uint8_t* extras) {
  HuffEntry* root = build.root;
  uint32_t size = 1u << shortest;
  uint32_t code = 0;
  int placed = 0;
  for (int length = shortest; length <= build.lookup_bits; ++length) {
    if (length > shortest) {
      std::memcpy(root + size, root, size * sizeof(HuffEntry));
      size <<= 1;
      code <<= 1;
    }
    int codes = count[length] + (length == build.longest ? free_patterns : 0);
    for (int k = 0; k < codes; ++k, ++placed, ++code) {
      root[Reverse(code, length)] =
          EntryFor(placed < coded ? order[placed] : kDummySymbol, s, bases, extras).Bits(length);
    }
    build.remaining[length] = static_cast<uint16_t>(build.remaining[length] - codes);
  }
}

// The symbols split into kLanes runs of consecutive symbols, each counted
// and sorted with its own counters: a run of equal lengths then waits on the
// increments of its own lane only, not on those of the symbol before it.
constexpr int kLanes = 4;

struct Lanes {
  explicit Lanes(uint16_t n) : n(n), step(n / kLanes) {}
  uint16_t n;
  uint16_t step;  // symbols of every lane but the last, which also takes the rest
  uint16_t count[kLanes][kMaxLength + 1] = {};
};

// How many symbols have each length 0..16.
void CountLengths(const uint16_t* lengths, Lanes& lanes, uint16_t* count) {
  const uint16_t step = lanes.step;
  for (uint16_t i = 0; i < step; ++i) {
    for (int lane = 0; lane < kLanes; ++lane) ++lanes.count[lane][lengths[lane * step + i]];
  }
  for (uint16_t symbol = static_cast<uint16_t>(kLanes * step); symbol < lanes.n; ++symbol) {
    ++lanes.count[kLanes - 1][lengths[symbol]];
  }
  for (int length = 0; length <= kMaxLength; ++length) {
    int sum = 0;
    for (int lane = 0; lane < kLanes; ++lane) sum += lanes.count[lane][length];
    count[length] = static_cast<uint16_t>(sum);
  }
}

// The symbols in code order, by length and by symbol within a length, into
// order[0..coded); the symbols without a code follow them, so that every
// symbol is stored without a test.
void SortByLength(const uint16_t* lengths, const Lanes& lanes, uint16_t* order) {
  // Where each lane's next symbol of each length goes: the lengths in turn,
  // length 0 last, and within a length the lanes in turn.
  uint16_t next[kLanes][kMaxLength + 1];
  uint16_t at = 0;
  for (int k = 1; k <= kMaxLength + 1; ++k) {
    int length = k <= kMaxLength ? k : 0;
    for (int lane = 0; lane < kLanes; ++lane) {
      next[lane][length] = at;
      at = static_cast<uint16_t>(at + lanes.count[lane][length]);
    }
  }
  const uint16_t step = lanes.step;
  for (uint16_t i = 0; i < step; ++i) {
    for (int lane = 0; lane < kLanes; ++lane) {
      auto symbol = static_cast<uint16_t>(lane * step + i);
      order[next[lane][lengths[symbol]]++] = symbol;
    }
  }
  for (uint16_t symbol = static_cast<uint16_t>(kLanes * step); symbol < lanes.n; ++symbol) {
    order[next[kLanes - 1][lengths[symbol]]++] = symbol;
  }
}

}  // namespace

int BuildHuffTable(const uint16_t* lengths, uint16_t n, uint16_t s, const uint16_t* bases,
                   const uint8_t* extras, HuffEntry** root, uint16_t* lookup_bits) {
  *root = nullptr;
  Lanes lanes(n);
  uint16_t count[kMaxLength + 1];
  CountLengths(lengths, lanes, count);
  if (count[0] == n) {
    *lookup_bits = 0;
    return HUFF_COMPLETE;
  }
  int shortest = 1;
  while (count[shortest] == 0) ++shortest;
  int longest = kMaxLength;
  while (count[longest] == 0) --longest;
  int l = *lookup_bits;
  if (l < shortest) l = shortest;
  if (l > longest) l = longest;
  *lookup_bits = static_cast<uint16_t>(l);

  int32_t free_patterns = 1 << shortest;
  for (int length = shortest; length < longest; ++length) {
    free_patterns -= count[length];
    if (free_patterns < 0) return HUFF_OVERSUBSCRIBED;
    free_patterns *= 2;
  }
  free_patterns -= count[longest];
  if (free_patterns < 0) return HUFF_OVERSUBSCRIBED;
  int result = free_patterns > 0 && longest != 1 ? HUFF_INCOMPLETE : HUFF_COMPLETE;

  uint16_t order[kMaxSymbols];
  SortByLength(lengths, lanes, order);
  int coded = n - count[0];

  Build build;
  build.lookup_bits = l;
  build.longest = longest;
  auto reset_remaining = [&] {
    for (int length = 0; length <= kMaxLength; ++length) build.remaining[length] = count[length];
    build.remaining[longest] = static_cast<uint16_t>(build.remaining[longest] + free_patterns);
  };
  // The codes longer than the root's bits, from the first of them on.
  uint32_t long_code = 0;
  int root_codes = CountRootCodes(build, count, free_patterns, shortest, &long_code);
  auto for_each_long_code = [&](auto fn) {
    ForEachCode(order, lengths, root_codes, coded, free_patterns, long_code, l, longest, fn);
  };
  uint32_t entries = 1u << l;
  if (longest > l) {
    reset_remaining();
    for (int length = shortest; length <= l; ++length) build.remaining[length] = 0;
    if (longest <= 2 * l) {
      entries += CountSubtablesByLength(build);
    } else {
      SubtableCounter counter(build);
      for_each_long_code(
          [&](uint32_t reversed, int length, uint16_t) { counter.Walk(reversed, length); });
      entries += counter.entries();
    }
  }
  if (entries > kLargestBuild) {
    // Only a damaged, incomplete code makes tables this large; every caller
    // refuses such a code, so it is refused here without a table.
    if (result == HUFF_INCOMPLETE) return result;
    ReportOutOfMemory();
  }
  auto* block = static_cast<HuffEntry*>(plat::LocalAlloc(
      plat::LMEM_ZEROINIT, static_cast<plat::UINT>((entries + 1) * sizeof(HuffEntry))));
  if (block == nullptr) ReportOutOfMemory();
  build.root = block + 1;
  build.next_subtable = 1u << l;
  reset_remaining();
  FillRoot(build, order, count, coded, free_patterns, shortest, s, bases, extras);
  for_each_long_code([&](uint32_t reversed, int length, uint16_t symbol) {
    PlaceCode(build, reversed, length, EntryFor(symbol, s, bases, extras));
  });
  *root = build.root;
  return result;
}

void FreeHuffTable(HuffEntry* root) {
  if (root != nullptr) plat::LocalFree(root - 1);
}
