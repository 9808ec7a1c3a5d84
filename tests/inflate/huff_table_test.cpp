// BuildHuffTable: build results, lookup bits, the decoded symbols of every
// code, and the release of every table, allocation failures included.
#include "inflate/huff_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <vector>

#include "inflate/stage_reports.h"
#include "platform/memory.h"
#include "platform/testing/test_host.h"
#include "tests/inflate/inflate_support.h"

namespace {

struct Built {
  int result;
  HuffEntry* root;
  uint16_t bits;
};

Built Build(const std::vector<uint16_t>& lengths, uint16_t s, uint16_t request) {
  Built built{0, nullptr, request};
  built.result = BuildHuffTable(lengths.data(), static_cast<uint16_t>(lengths.size()), s,
                                kLengthBases, kLengthExtras, &built.root, &built.bits);
  return built;
}

// Walks the tables with the code's bits as the decoder does; the entry found
// and the bits it took in all.
const HuffEntry* Decode(const HuffEntry* root, uint16_t root_bits, uint32_t reversed, int* used) {
  const HuffEntry* entry = &root[reversed & kLowBitMasks[root_bits]];
  *used = 0;
  while (entry->op() > 16 && entry->op() != OP_INVALID) {
    *used += entry->bits();
    reversed >>= entry->bits();
    entry = &LinkedEntry(root, *entry, reversed & kLowBitMasks[entry->op() - 16]);
  }
  *used += entry->bits();
  return entry;
}

uint32_t Reverse(uint32_t code, int length) {
  uint32_t out = 0;
  for (int i = 0; i < length; ++i) out |= ((code >> i) & 1) << (length - 1 - i);
  return out;
}

// Every symbol of a code decodes to itself with its own length, whatever
// bits follow it.
void ExpectEverySymbolDecodes(const std::vector<uint16_t>& lengths, uint16_t request) {
  Built built = Build(lengths, 257, request);
  ASSERT_NE(built.root, nullptr);
  std::vector<int> as_int(lengths.begin(), lengths.end());
  std::vector<uint32_t> codes = CanonicalCodes(as_int);
  for (size_t symbol = 0; symbol < lengths.size(); ++symbol) {
    if (lengths[symbol] == 0) continue;
    for (uint32_t after : {0u, 0x5555u, 0xFFFFu}) {
      uint32_t bits = Reverse(codes[symbol], lengths[symbol]) | (after << lengths[symbol]);
      int used = 0;
      const HuffEntry* entry = Decode(built.root, built.bits, bits, &used);
      ASSERT_EQ(used, lengths[symbol]) << symbol;
      if (symbol < 256) {
        EXPECT_EQ(entry->op(), OP_LITERAL);
        EXPECT_EQ(entry->value(), symbol);
      } else if (symbol == 256) {
        EXPECT_EQ(entry->op(), OP_END_OF_BLOCK);
      } else {
        EXPECT_EQ(entry->op(), kLengthExtras[symbol - 257]);
        EXPECT_EQ(entry->value(), kLengthBases[symbol - 257]);
      }
    }
  }
  FreeHuffTable(built.root);
}

TEST(HuffTable, FixedCodeAndLongCodesDecodeThroughTheirSubtables) {
  int live = plat::LiveBlocks();
  std::vector<uint16_t> fixed(288);
  for (int i = 0; i < 288; ++i) fixed[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
  ExpectEverySymbolDecodes(fixed, 7);
  // A skewed code with lengths up to 15: two levels of subtables at 5 bits.
  std::vector<uint16_t> skewed(20);
  for (int i = 0; i < 14; ++i) skewed[i] = static_cast<uint16_t>(i + 1);
  skewed[14] = 15;
  skewed[15] = 15;
  ExpectEverySymbolDecodes(skewed, 5);
  ExpectEverySymbolDecodes(skewed, 9);
  EXPECT_EQ(plat::LiveBlocks(), live);
}

// Every alphabet size from 1 to 288 symbols, each a complete code of two
// neighbouring lengths whose symbols alternate between them in runs, so that
// symbols of one length lie all over the alphabet: each one decodes to itself.
TEST(HuffTable, EveryAlphabetSizeDecodes) {
  int live = plat::LiveBlocks();
  for (uint16_t n = 1; n <= 288; ++n) {
    // m = 2^k <= n: 2m - n codes of k bits and 2(n - m) of k + 1 bits.
    uint16_t m = 1;
    while (m * 2 <= n) m = static_cast<uint16_t>(m * 2);
    int k = std::countr_zero(m);
    int shorter = 2 * m - n;
    std::vector<uint16_t> lengths(n);
    for (uint16_t symbol = 0; symbol < n; ++symbol) {
      bool short_run = (symbol / 3) % 2 == 0;
      lengths[symbol] = static_cast<uint16_t>(short_run && shorter > 0 ? k : k + 1);
      if (lengths[symbol] == k) --shorter;
    }
    // Runs left short give the longer length more codes than it may have:
    // move the rest of the shorter codes to the end.
    for (uint16_t symbol = n; shorter > 0 && symbol-- > 0;) {
      if (lengths[symbol] == k + 1) {
        lengths[symbol] = static_cast<uint16_t>(k);
        --shorter;
      }
    }
    if (n == 1) lengths[0] = 1;
    SCOPED_TRACE(n);
    ExpectEverySymbolDecodes(lengths, LITERAL_LOOKUP_BITS);
    ExpectEverySymbolDecodes(lengths, 5);
  }
  EXPECT_EQ(plat::LiveBlocks(), live);
}

TEST(HuffTable, ResultsAndLookupBits) {
  int live = plat::LiveBlocks();
  const struct {
    const char* name;
    std::vector<uint16_t> lengths;
    uint16_t request;
    int result;
    uint16_t bits;
    bool table;
  } cases[] = {
      {"complete, lowered to longest", {2, 2, 2, 2}, 9, HUFF_COMPLETE, 2, true},
      {"raised to shortest", std::vector<uint16_t>(256, 8), 7, HUFF_COMPLETE, 8, true},
      {"incomplete", {2, 2}, 9, HUFF_INCOMPLETE, 2, true},
      {"one one-bit code is complete", {0, 1}, 6, HUFF_COMPLETE, 1, true},
      {"two one-bit codes", {1, 1}, 6, HUFF_COMPLETE, 1, true},
      {"over-subscribed", {1, 1, 1}, 9, HUFF_OVERSUBSCRIBED, 1, false},
      {"over-subscribed at the longest", {1, 2, 2, 2}, 9, HUFF_OVERSUBSCRIBED, 2, false},
      {"no lengths", {0, 0, 0}, 9, HUFF_COMPLETE, 0, false},
      // Incomplete codes whose tables would outgrow one local block: a root of
      // 2^14 entries, and 2^14 - 1 dummies in 256 subtables behind a root of 9.
      {"incomplete, root too large", {14, 14}, 9, HUFF_INCOMPLETE, 14, false},
      {"incomplete, root fits", {13, 13}, 9, HUFF_INCOMPLETE, 13, true},
      {"incomplete, subtables too large", {1, 15}, 9, HUFF_INCOMPLETE, 9, false},
  };
  for (const auto& c : cases) {
    Built built = Build(c.lengths, 257, c.request);
    EXPECT_EQ(built.result, c.result) << c.name;
    EXPECT_EQ(built.bits, c.bits) << c.name;
    EXPECT_EQ(built.root != nullptr, c.table) << c.name;
    EXPECT_EQ(plat::LiveBlocks(), live + (c.table ? 1 : 0)) << c.name;
    FreeHuffTable(built.root);
    EXPECT_EQ(plat::LiveBlocks(), live) << c.name;
  }
}

// The free patterns of an incomplete code decode as invalid.
TEST(HuffTable, FreePatternsAreInvalid) {
  Built built = Build({0, 1}, 257, 6);
  int used;
  EXPECT_EQ(Decode(built.root, built.bits, 0, &used)->value(), 1u);
  EXPECT_EQ(Decode(built.root, built.bits, 1, &used)->op(), OP_INVALID);
  FreeHuffTable(built.root);
  built = Build({3, 3, 3, 3, 3}, 257, 9);
  EXPECT_EQ(built.result, HUFF_INCOMPLETE);
  for (uint32_t pattern = 0; pattern < 8; ++pattern) {
    const HuffEntry* entry = Decode(built.root, built.bits, Reverse(pattern, 3), &used);
    EXPECT_EQ(entry->op() == OP_INVALID, pattern >= 5) << pattern;
  }
  FreeHuffTable(built.root);
}

TEST(HuffTable, AllocationFailureReportsAndLeaksNothing) {
  std::vector<uint16_t> skewed(20);
  for (int i = 0; i < 14; ++i) skewed[i] = static_cast<uint16_t>(i + 1);
  skewed[14] = skewed[15] = 15;
  int live = plat::LiveBlocks();
  // The failure is reported through the stages' table and leaves the build.
  struct OutOfMemory {};
  constexpr StageReports kReports{.out_of_memory = [] { throw OutOfMemory{}; }};
  InstallStageReports(&kReports);
  // The root and both of its subtables share one block: with none allowed
  // the build reports, with one it completes in that one block.
  for (int after = 0; after <= 1; ++after) {
    plat::SetAllocFailure(after);
    HuffEntry* root = nullptr;
    uint16_t bits = 5;
    bool reported = false;
    try {
      BuildHuffTable(skewed.data(), 16, 257, kLengthBases, kLengthExtras, &root, &bits);
    } catch (const OutOfMemory&) {
      reported = true;
    }
    plat::SetAllocFailure(-1);
    EXPECT_EQ(reported, after < 1) << after;
    EXPECT_EQ(plat::LiveBlocks(), live + (root != nullptr ? 1 : 0)) << after;
    FreeHuffTable(root);
    EXPECT_EQ(plat::LiveBlocks(), live) << after;
  }
  InstallStageReports(nullptr);
}

}  // namespace

// An incomplete code whose free patterns need more subtables than the
// alphabet has symbols (384 prefixes of nine bits lead to ten-bit patterns):
// every pattern still decodes to its code or as invalid, with its bits.
TEST(HuffTable, MoreSubtablesThanSymbols) {
  Built built = Build({2, 10}, 257, 9);
  ASSERT_EQ(built.result, HUFF_INCOMPLETE);
  ASSERT_EQ(built.bits, 9);
  ASSERT_NE(built.root, nullptr);
  const std::vector<uint32_t> codes = CanonicalCodes({2, 10});
  for (uint32_t pattern = 0; pattern < 1024; ++pattern) {
    int used = 0;
    const HuffEntry* entry = Decode(built.root, built.bits, Reverse(pattern, 10), &used);
    if (pattern >> 8 == codes[0]) {
      EXPECT_EQ(entry->op(), OP_LITERAL) << pattern;
      EXPECT_EQ(entry->value(), 0u) << pattern;
      EXPECT_EQ(used, 2) << pattern;
    } else if (pattern == codes[1]) {
      EXPECT_EQ(entry->op(), OP_LITERAL) << pattern;
      EXPECT_EQ(entry->value(), 1u) << pattern;
      EXPECT_EQ(used, 10) << pattern;
    } else {
      EXPECT_EQ(entry->op(), OP_INVALID) << pattern;
      EXPECT_EQ(used, 10) << pattern;
    }
  }
  FreeHuffTable(built.root);
}

// Root entries against the rule they follow: the entry at an index is the
// code whose bits (first bit lowest) are the index's low bits, with bits its
// length; a pattern no code of up to root bits has is a link (the prefix of a
// longer code or of free patterns longer than the root's bits, bits the
// root's) or a free pattern of an incomplete code (invalid, bits the longest
// length).  Codes drawn at random, complete and
// incomplete, literal/length and distance.
TEST(HuffTable, RootEntriesAreTheCodesOfTheirIndexBits) {
  int live = plat::LiveBlocks();
  uint32_t state = 3;
  auto next = [&state](uint32_t bound) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % bound;
  };
  for (int round = 0; round < 300; ++round) {
    bool distance = round % 3 == 2;
    uint16_t s = distance ? 0 : 257;
    std::vector<uint16_t> lengths(distance ? 30 : 286);
    // Complete codes: leaves split at random down to 15 bits; every fourth
    // round drops a leaf, leaving the code incomplete.
    std::vector<uint16_t> leaves = {1, 1};
    size_t wanted = 2 + next(static_cast<uint32_t>(lengths.size()) - 1);
    while (leaves.size() < wanted) {
      size_t at = next(static_cast<uint32_t>(leaves.size()));
      if (leaves[at] >= 15) break;
      leaves.push_back(++leaves[at]);
    }
    if (round % 4 == 3) leaves.pop_back();
    for (size_t i = 0; i < leaves.size(); ++i) lengths[(i * 7) % lengths.size()] = leaves[i];
    uint16_t bits = distance ? DISTANCE_LOOKUP_BITS : LITERAL_LOOKUP_BITS;
    HuffEntry* root = nullptr;
    int result = BuildHuffTable(lengths.data(), static_cast<uint16_t>(lengths.size()), s,
                                distance ? kDistanceBases : kLengthBases,
                                distance ? kDistanceExtras : kLengthExtras, &root, &bits);
    ASSERT_NE(result, HUFF_OVERSUBSCRIBED) << round;
    if (root == nullptr) continue;  // an incomplete code too large for one block
    std::vector<int> as_int(lengths.begin(), lengths.end());
    std::vector<uint32_t> codes = CanonicalCodes(as_int);
    int longest = *std::max_element(lengths.begin(), lengths.end());
    for (uint32_t index = 0; index < (1u << bits); ++index) {
      const HuffEntry& entry = root[index];
      int found = -1;
      bool prefix = false;
      for (size_t symbol = 0; symbol < lengths.size(); ++symbol) {
        int length = lengths[symbol];
        if (length == 0) continue;
        int shared = length < bits ? length : bits;
        if ((Reverse(codes[symbol], length) & kLowBitMasks[shared]) !=
            (index & kLowBitMasks[shared]))
          continue;
        if (length <= bits) found = static_cast<int>(symbol);
        if (length > bits) prefix = true;
      }
      if (found >= 0) {
        ASSERT_EQ(entry.bits(), lengths[found]) << round << " " << index;
        if (distance) {
          ASSERT_EQ(entry.op(), kDistanceExtras[found]) << round << " " << index;
          ASSERT_EQ(entry.value(), kDistanceBases[found]) << round << " " << index;
        } else if (found < 256) {
          ASSERT_EQ(entry.op(), OP_LITERAL) << round << " " << index;
          ASSERT_EQ(entry.value(), found) << round << " " << index;
        } else {
          ASSERT_EQ(entry.op(), found == 256 ? OP_END_OF_BLOCK : kLengthExtras[found - 257])
              << round;
        }
      } else if (prefix || longest > bits) {
        ASSERT_GT(entry.op(), 16) << round << " " << index;
        ASSERT_NE(entry.op(), OP_INVALID) << round << " " << index;
        ASSERT_EQ(entry.bits(), bits) << round << " " << index;
      } else {
        ASSERT_EQ(entry.op(), OP_INVALID) << round << " " << index;
        ASSERT_EQ(entry.bits(), longest) << round << " " << index;
      }
    }
    FreeHuffTable(root);
  }
  EXPECT_EQ(plat::LiveBlocks(), live);
}
