// Hand-made streams for the decoder's edge cases, each run through the
// production decoder and the reference one, which must agree.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "inflate/inflate.h"
#include "platform/memory.h"
#include "state/sfx_state.h"
#include "tests/inflate/inflate_support.h"
#include "tests/support/reference_inflate.h"

namespace {

Bytes Text(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

class Edge : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUpBuffers();
    live_ = plat::LiveBlocks();
  }
  void TearDown() override {
    EXPECT_EQ(plat::LiveBlocks(), live_) << "tables left behind";
    ReleaseBuffers();
  }
  // Runs the reference decoder and the production one with each of its symbol
  // loops; they must agree on everything observable.
  DecodeRun Run(const Bytes& stream, size_t capacity = 1 << 17, const Bytes& window = {}) {
    DecodeRun reference = RunInMemory(&ReferenceInflateStream, stream, capacity, window);
    DecodeRun fast;
    for (InflateLoop loop : {INFLATE_LOOP_PLAIN, INFLATE_LOOP_BMI2, INFLATE_LOOP_MASKED}) {
      inflate_widest_loop = loop;
      fast = RunInMemory(&InflateStream, stream, capacity, window);
      ExpectSameRun(fast, reference, "edge case, loop " + std::to_string(loop));
    }
    return fast;
  }
  int live_ = 0;
};

void FixedHeader(BitWriter& w, bool final_block) {
  w.Bits(final_block ? 1 : 0, 1);
  w.Bits(1, 2);
}

void StoredBlock(BitWriter& w, bool final_block, const Bytes& data, int nlen_xor = 0) {
  w.Bits(final_block ? 1 : 0, 1);
  w.Bits(0, 2);
  w.AlignToByte();
  w.Bits(static_cast<uint32_t>(data.size()), 16);
  w.Bits(static_cast<uint32_t>(~data.size() ^ nlen_xor) & 0xFFFF, 16);
  for (uint8_t byte : data) w.Byte(byte);
}

TEST_F(Edge, EmptyStoredBlockThenFixedBlock) {
  BitWriter w;
  StoredBlock(w, false, {});
  FixedHeader(w, true);
  w.FixedSymbol('A');
  w.FixedSymbol(256);
  DecodeRun run = Run(w.Finish());
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(run.output, Text("A"));
}

TEST_F(Edge, StoredLengthCheckFails) {
  BitWriter w;
  StoredBlock(w, true, Text("abc"), 0x0100);
  EXPECT_EQ(Run(w.Finish()).result, 1);
}

// The stored block starts at the next byte boundary; the bits skipped are
// set to ones here, so reading them would break the length check.
TEST_F(Edge, StoredBlockAfterFixedBlockStartsOnAByte) {
  BitWriter w;
  FixedHeader(w, false);
  w.FixedSymbol('x');
  w.FixedSymbol(256);
  w.Bits(0, 1);
  w.Bits(0, 2);
  while (w.BitCount() % 8 != 0) w.Bits(1, 1);
  w.Bits(2, 16);
  w.Bits(0xFFFD, 16);
  w.Byte('y');
  w.Byte('z');
  FixedHeader(w, true);
  w.FixedSymbol(256);
  DecodeRun run = Run(w.Finish());
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(run.output, Text("xyz"));
}

TEST_F(Edge, InvalidFixedSymbolsAndBlockType3) {
  struct Case {
    const char* name;
    int symbol;    // literal/length symbol after one literal
    int distance;  // distance code after a length symbol, -1 none
    int expected;
  };
  const Case cases[] = {{"286", 286, -1, 1},
                        {"287", 287, -1, 1},
                        {"distance 30", 257, 30, 1},
                        {"distance 31", 257, 31, 1},
                        {"distance 29 accepted", 257, 29, 0}};
  for (const Case& c : cases) {
    BitWriter w;
    FixedHeader(w, true);
    w.FixedSymbol('q');
    w.FixedSymbol(c.symbol);
    if (c.distance >= 0) {
      w.FixedDistance(c.distance);
      w.Bits(0, 13);
    }
    w.FixedSymbol(256);
    DecodeRun run = Run(w.Finish());
    EXPECT_EQ(run.result, c.expected) << c.name;
    // A failed stream hands nothing on: the window was not copied out.
    if (c.expected != 0) {
      EXPECT_TRUE(run.output.empty()) << c.name;
      EXPECT_EQ(run.window[0], 'q') << c.name;
    }
  }
  BitWriter w;
  w.Bits(1, 1);
  w.Bits(3, 2);
  EXPECT_EQ(Run(w.Finish()).result, 2);
}

TEST_F(Edge, DynamicCountsOutOfRange) {
  for (int field : {0, 1}) {
    BitWriter w;
    w.Bits(1, 1);
    w.Bits(2, 2);
    w.Bits(field == 0 ? 31 : 0, 5);  // HLIT 288
    w.Bits(field == 1 ? 31 : 0, 5);  // HDIST 32
    w.Bits(15, 4);
    for (int i = 0; i < 19 * 3 + 64; ++i) w.Bits(0, 1);
    EXPECT_EQ(Run(w.Finish()).result, 1) << field;
  }
}

// Literal/length lengths: 'a' 2, end of block 1, length symbol 257 2 bits.
std::vector<int> SmallLiteralLengths() {
  std::vector<int> lengths(258, 0);
  lengths['a'] = 2;
  lengths[256] = 1;
  lengths[257] = 2;
  return lengths;
}

TEST_F(Edge, SingleOneBitDistanceCodeIsAcceptedAndItsFreePatternIsNot) {
  for (int pattern : {0, 1}) {
    BitWriter w;
    DynamicCode code = WriteDynamicHeader(w, true, SmallLiteralLengths(), {1});
    w.Code(code.literal_codes['a'], 2);
    w.Code(code.literal_codes[257], 2);  // length 3
    w.Code(static_cast<uint32_t>(pattern), 1);
    w.Code(code.literal_codes[256], 1);
    DecodeRun run = Run(w.Finish());
    if (pattern == 0) {
      EXPECT_EQ(run.result, 0);
      EXPECT_EQ(run.output, Text("aaaa"));
    } else {
      EXPECT_EQ(run.result, 1);
      EXPECT_TRUE(run.output.empty());
    }
  }
}

TEST_F(Edge, IncompleteAndOversubscribedCodes) {
  std::vector<int> incomplete(257, 0);
  incomplete['a'] = 2;
  incomplete[256] = 2;
  std::vector<int> oversubscribed = SmallLiteralLengths();
  oversubscribed['b'] = 1;
  const struct {
    std::vector<int> literals, distances;
    int expected;
  } cases[] = {{incomplete, {1}, 1},
               {oversubscribed, {1}, 2},
               {SmallLiteralLengths(), {2, 2, 2}, 1},
               {SmallLiteralLengths(), {1, 1, 1}, 2}};
  for (const auto& c : cases) {
    BitWriter w;
    WriteDynamicHeader(w, true, c.literals, c.distances);
    w.Bits(0, 16);
    EXPECT_EQ(Run(w.Finish()).result, c.expected);
  }
}

// The code-length repeats: a 16 at the start repeats 0, a 16 after a 17 also
// repeats 0 (repeating the 2 before it would over-subscribe the code), and a
// repeat may end exactly at HLIT + HDIST but not one past it.
Bytes RepeatStream(int hdist) {
  BitWriter w;
  WriteDynamicPrefix(w, true, 258, hdist);
  CodeLengthSymbol(w, 16);  // 0..2
  w.Bits(0, 2);
  CodeLengthSymbol(w, 18);  // 3..96
  w.Bits(94 - 11, 7);
  CodeLengthSymbol(w, 2);   // 97 'a'
  CodeLengthSymbol(w, 18);  // 98..235
  w.Bits(138 - 11, 7);
  CodeLengthSymbol(w, 17);  // 236..245
  w.Bits(10 - 3, 3);
  CodeLengthSymbol(w, 16);  // 246..251
  w.Bits(6 - 3, 2);
  CodeLengthSymbol(w, 17);  // 252..255
  w.Bits(4 - 3, 3);
  CodeLengthSymbol(w, 1);   // 256
  CodeLengthSymbol(w, 2);   // 257
  CodeLengthSymbol(w, 1);   // distance code 0
  CodeLengthSymbol(w, 17);  // three zeros: distance codes 1..3
  w.Bits(0, 3);
  std::vector<int> literals = SmallLiteralLengths();
  std::vector<uint32_t> codes = CanonicalCodes(literals);
  w.Code(codes['a'], 2);
  w.Code(codes[257], 2);
  w.Code(0, 1);
  w.Code(codes[256], 1);
  return w.Finish();
}

// A code-length code of one one-bit code (18), accepted, whose free pattern
// comes right after the first repeat.
Bytes FreeCodeLengthPatternStream() {
  BitWriter w;
  w.Bits(1, 1);
  w.Bits(2, 2);
  w.Bits(0, 5);  // HLIT 257
  w.Bits(0, 5);  // HDIST 1
  w.Bits(0, 4);  // HCLEN 4: the lengths of 16, 17, 18 and 0
  for (int length : {0, 0, 1, 0}) w.Bits(static_cast<uint32_t>(length), 3);
  w.Bits(0, 1);  // 18: zeros for 0..99
  w.Bits(100 - 11, 7);
  w.Bits(1, 1);  // the free pattern
  return w.Finish();
}

// Each stream also with bytes behind its end (ignored), so that its code
// lengths are read with the input margin as well as without.
TEST_F(Edge, CodeLengthRepeats) {
  for (size_t padding : {size_t{0}, size_t{32}}) {
    auto padded = [padding](Bytes stream) {
      stream.resize(stream.size() + padding);
      return stream;
    };
    DecodeRun exact = Run(padded(RepeatStream(4)));
    EXPECT_EQ(exact.result, 0) << padding;
    EXPECT_EQ(exact.output, Text("aaaa")) << padding;
    EXPECT_EQ(Run(padded(RepeatStream(3))).result, 1) << padding;
    EXPECT_EQ(Run(padded(FreeCodeLengthPatternStream())).result, 1) << padding;
  }
}

// Symbols from a code that does not exist: a length symbol when every
// distance length is 0, any symbol when every literal/length length is 0.
TEST_F(Edge, LookupInAnAbsentTableIsInvalid) {
  BitWriter literal_only;
  DynamicCode code = WriteDynamicHeader(literal_only, true, SmallLiteralLengths(), {0});
  literal_only.Code(code.literal_codes['a'], 2);
  literal_only.Code(code.literal_codes[256], 1);
  DecodeRun run = Run(literal_only.Finish());
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(run.output, Text("a"));

  BitWriter with_length;
  code = WriteDynamicHeader(with_length, true, SmallLiteralLengths(), {0});
  with_length.Code(code.literal_codes['a'], 2);
  with_length.Code(code.literal_codes[257], 2);
  with_length.Bits(0, 16);
  EXPECT_EQ(Run(with_length.Finish()).result, 1);

  BitWriter empty;
  WriteDynamicHeader(empty, true, std::vector<int>(257, 0), {1});
  empty.Bits(0, 16);
  EXPECT_EQ(Run(empty.Finish()).result, 1);
}

// A reference farther back than the stream's start copies the window's old
// bytes; a copy across the window's end wraps to its start.
TEST_F(Edge, DistanceBeforeTheStreamStartReadsTheOldWindow) {
  Bytes old_window(INFLATE_WINDOW_SIZE);
  for (size_t i = 0; i < old_window.size(); ++i) old_window[i] = static_cast<uint8_t>(i * 7 + 3);
  BitWriter w;
  FixedHeader(w, true);
  w.FixedSymbol('z');
  w.FixedSymbol(258);  // length 4
  w.FixedDistance(4);  // distances 5..6, one extra bit
  w.Bits(0, 1);
  w.FixedSymbol(256);
  DecodeRun run = Run(w.Finish(), 100, old_window);
  ASSERT_EQ(run.result, 0);
  Bytes expected = {'z'};
  for (int i = 0; i < 4; ++i) expected.push_back(old_window[INFLATE_WINDOW_SIZE - 4 + i]);
  EXPECT_EQ(run.output, expected);
}

// A back-reference in a fixed block: the length's symbol and extra bits, then
// the distance's code and extra bits (RFC 1951 3.2.5).
void FixedMatch(BitWriter& w, uint32_t length, uint32_t distance) {
  static const uint32_t kLengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                           15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                           67, 83, 99, 115, 131, 163, 195, 227, 258};
  int symbol = 0;
  while (symbol < 28 && kLengthBase[symbol + 1] <= length) ++symbol;
  w.FixedSymbol(257 + symbol);
  w.Bits(length - kLengthBase[symbol], symbol < 8 || symbol == 28 ? 0 : (symbol - 4) / 4);
  static const uint32_t kDistanceBase[30] = {
      1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
      193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
  int code = 0;
  while (code < 29 && kDistanceBase[code + 1] <= distance) ++code;
  w.FixedDistance(code);
  w.Bits(distance - kDistanceBase[code], code < 4 ? 0 : code / 2 - 1);
}

// Short and near back-references, and far ones whose source lies before the
// stream's start (within sixteen bytes of the destination and further), each
// followed by one that copies the old window's bytes at the current position
// onto themselves: a copy that touched a byte past its own end shows there.
// Held against a plain model of the window (history first, then every byte in
// order).
TEST_F(Edge, CopiesChangeExactlyTheirOwnBytes) {
  const Bytes old_window = NoiseSample(INFLATE_WINDOW_SIZE, 7);
  const Bytes text = TextSample(40, 8);
  Bytes model = old_window;
  BitWriter w;
  FixedHeader(w, true);
  for (uint8_t byte : text) {
    w.FixedSymbol(byte);
    model.push_back(byte);
  }
  auto match = [&](uint32_t length, uint32_t distance) {
    FixedMatch(w, length, distance);
    for (uint32_t i = 0; i < length; ++i) model.push_back(model[model.size() - distance]);
  };
  std::vector<uint32_t> distances;
  for (uint32_t distance = 1; distance <= 20; ++distance) distances.push_back(distance);
  for (uint32_t distance : {24u, 31u, 32u, 33u, 1000u, 32751u, 32752u, 32753u, 32767u}) {
    distances.push_back(distance);
  }
  for (uint32_t distance : distances) {
    for (uint32_t length :
         {3u, 4u, 5u, 7u, 8u, 9u, 12u, 15u, 16u, 17u, 31u, 32u, 33u, 48u, 100u, 258u}) {
      match(length, distance);
      match(3, 32768);
    }
  }
  w.FixedSymbol(256);
  DecodeRun run = Run(w.Finish(), 1 << 16, old_window);
  ASSERT_EQ(run.result, 0);
  ASSERT_LT(model.size(), 2 * INFLATE_WINDOW_SIZE);
  EXPECT_TRUE(run.output == Bytes(model.begin() + INFLATE_WINDOW_SIZE, model.end()));
}

// Back-references that end at and around the last end whose words may run
// past it inside the window's block, decoded by the fast loop (the padding
// behind the final block keeps its input margin): the old window's bytes
// right behind each copy stay as they were.
TEST_F(Edge, CopiesNearTheWindowEndKeepTheHistoryBehindThem) {
  const Bytes old_window = NoiseSample(INFLATE_WINDOW_SIZE, 12);
  for (uint32_t end : {32743u, 32744u, 32745u, 32759u, 32760u, 32761u, 32766u}) {
    for (uint32_t distance : {1u, 3u, 9u, 16u, 300u}) {
      BitWriter w;
      StoredBlock(w, false, NoiseSample(end - 258, end));
      FixedHeader(w, true);
      FixedMatch(w, 258, distance);
      w.FixedSymbol(256);
      Bytes stream = w.Finish();
      stream.resize(stream.size() + 32);
      DecodeRun run = Run(stream, 1 << 16, old_window);
      EXPECT_EQ(run.result, 0) << end << " " << distance;
      EXPECT_TRUE(std::equal(old_window.begin() + end, old_window.end(), run.window.begin() + end))
          << end << " " << distance;
    }
  }
}

TEST_F(Edge, CopyAcrossTheWindowEndWraps) {
  for (uint32_t distance : {1u, 3u, 100u, 32752u, 32767u, 32768u}) {
    Bytes data = NoiseSample(32760, distance);
    BitWriter w;
    StoredBlock(w, false, data);
    FixedHeader(w, true);
    FixedMatch(w, 257, distance);
    w.FixedSymbol(256);
    // Before the stream's start: the zeros of a fresh window.
    Bytes expected = data;
    for (int i = 0; i < 257; ++i) {
      size_t at = expected.size();
      expected.push_back(at >= distance ? expected[at - distance] : 0);
    }
    DecodeRun run = Run(w.Finish());
    EXPECT_EQ(run.result, 0) << distance;
    EXPECT_TRUE(run.output == expected) << distance;
  }
}

// Literals and short back-references across the window's end, decoded by
// the fast loop (the padding behind the final block keeps its input margin),
// with the end met at every offset of the sequence: each literal and each
// copy wraps where it reaches the end.
TEST_F(Edge, SymbolsAcrossTheWindowEnd) {
  const Bytes text = TextSample(400, 31);
  for (uint32_t before = 32768 - 80; before < 32768 - 20; ++before) {
    Bytes expected = NoiseSample(before, before);
    BitWriter w;
    StoredBlock(w, false, expected);
    FixedHeader(w, true);
    for (size_t i = 0; expected.size() < 32768 + 60; ++i) {
      if (i % 4 == 3) {
        const uint32_t length = 3 + i % 11, distance = 1 + (i * 7) % 40;
        FixedMatch(w, length, distance);
        for (uint32_t k = 0; k < length; ++k)
          expected.push_back(expected[expected.size() - distance]);
      } else {
        w.FixedSymbol(text[i % text.size()]);
        expected.push_back(text[i % text.size()]);
      }
    }
    w.FixedSymbol(256);
    Bytes stream = w.Finish();
    stream.resize(stream.size() + 32);
    DecodeRun run = Run(stream);
    EXPECT_EQ(run.result, 0) << before;
    EXPECT_TRUE(run.output == expected) << before;
  }
}

// Runs of literals straight from the root of a dynamic block's code (nine
// root bits, so the loop with the usual bits takes them) that end just
// before, exactly at and just after the window's end, with a literal, a copy
// or the end of the block after them.  Short (3-bit) and longest root (9-bit)
// literals both; runs longer than one refill's worth too.
TEST_F(Edge, LiteralRunsMeetTheWindowEnd) {
  std::vector<int> literals(258, 0);
  for (int c = 'a'; c <= 'g'; ++c) literals[static_cast<size_t>(c)] = 3;
  literals[256] = 4;
  literals[257] = 5;  // length 3
  literals['x'] = 6;
  literals['y'] = 7;
  literals['z'] = 8;
  literals['v'] = 9;
  literals['w'] = 9;
  const std::vector<int> distances = {1, 2, 3, 4, 5, 6, 6};  // code 3: distance 4
  enum class After { kLiteral, kCopy, kEnd };
  for (const char* run_text : {"abcdefg", "vwvwvwv", "vaw"}) {
    for (size_t run = 1; run <= std::strlen(run_text); ++run) {
      for (int end : {-1, 0, 1}) {
        for (After after : {After::kLiteral, After::kCopy, After::kEnd}) {
          // A stored block, then a copy that starts the loop's turn, then the
          // run, ending `end` bytes past the window's end.
          const auto before = static_cast<size_t>(32768 - 3 - static_cast<int>(run) + end);
          Bytes expected = NoiseSample(before, static_cast<uint32_t>(run));
          BitWriter w;
          StoredBlock(w, false, expected);
          DynamicCode code = WriteDynamicHeader(w, true, literals, distances);
          auto literal = [&](int symbol) {
            w.Code(code.literal_codes[static_cast<size_t>(symbol)],
                   literals[static_cast<size_t>(symbol)]);
            expected.push_back(static_cast<uint8_t>(symbol));
          };
          auto copy = [&]() {
            w.Code(code.literal_codes[257], literals[257]);
            w.Code(code.distance_codes[3], distances[3]);
            for (int k = 0; k < 3; ++k) expected.push_back(expected[expected.size() - 4]);
          };
          copy();
          for (size_t i = 0; i < run; ++i) literal(run_text[i]);
          if (after == After::kLiteral) literal('z');
          if (after == After::kCopy) copy();
          if (after != After::kEnd) {
            for (int c : {'x', 'y', 'a'}) literal(c);
          }
          w.Code(code.literal_codes[256], literals[256]);
          Bytes stream = w.Finish();
          stream.resize(stream.size() + 32);
          DecodeRun run_result = Run(stream);
          const std::string where = std::string(run_text, run) + " ending at " +
                                    std::to_string(end) + ", then " +
                                    std::to_string(static_cast<int>(after));
          EXPECT_EQ(run_result.result, 0) << where;
          EXPECT_TRUE(run_result.output == expected) << where;
        }
      }
    }
  }
}

// Complete codes whose longest codes have 15 bits, the most a code may have:
// literals, a length and distances reached through subtables (two levels
// below the distance root), in the fast loop and near the input's end.
TEST_F(Edge, LongestCodesThroughTheirSubtables) {
  // One code of each length 1..14 and two of 15: complete.
  auto chain = [](const std::vector<int>& symbols, size_t size) {
    std::vector<int> lengths(size, 0);
    for (size_t i = 0; i < symbols.size(); ++i) {
      lengths[static_cast<size_t>(symbols[i])] =
          i + 1 < symbols.size() ? static_cast<int>(i) + 1 : 15;
    }
    return lengths;
  };
  std::vector<int> literal_symbols = {'a', 256, 'b', 'c', 'd', 'e', 'f', 'g',
                                      'h', 'i', 'j', 'k', 'l', 'x', 'y', 260};
  std::vector<int> distance_symbols = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  const std::vector<int> literals = chain(literal_symbols, 261);
  const std::vector<int> distances = chain(distance_symbols, 16);
  ASSERT_EQ(literals['y'], 15);
  ASSERT_EQ(literals[260], 15);
  ASSERT_EQ(distances[14], 15);
  for (int padding : {0, 40}) {
    BitWriter w;
    DynamicCode code = WriteDynamicHeader(w, true, literals, distances);
    Bytes expected;
    auto literal = [&](int symbol) {
      w.Code(code.literal_codes[static_cast<size_t>(symbol)],
             literals[static_cast<size_t>(symbol)]);
      expected.push_back(static_cast<uint8_t>(symbol));
    };
    // Symbol 260 is length 6; distance codes 14 and 15 are 129..192 and
    // 193..256 with six extra bits.
    auto match = [&](int distance_code, uint32_t extra) {
      w.Code(code.literal_codes[260], 15);
      w.Code(code.distance_codes[static_cast<size_t>(distance_code)],
             distances[static_cast<size_t>(distance_code)]);
      w.Bits(extra, 6);
      uint32_t distance = (distance_code == 14 ? 129 : 193) + extra;
      for (int k = 0; k < 6; ++k) expected.push_back(expected[expected.size() - distance]);
    };
    for (int i = 0; i < 300; ++i) literal("abcdefghijklxy"[i % 14]);
    for (int i = 0; i < 40; ++i) {
      literal('y');
      match(14 + i % 2, static_cast<uint32_t>(i));
      literal('x');
      literal('y');
    }
    w.Code(code.literal_codes[256], 2);
    Bytes stream = w.Finish();
    stream.resize(stream.size() + static_cast<size_t>(padding));
    DecodeRun run = Run(stream);
    EXPECT_EQ(run.result, 0) << padding;
    EXPECT_TRUE(run.output == expected) << padding;
  }
}

// The last code ends exactly at the stream's last bit and is shorter than the
// root's lookup bits: the look-ahead past the end must not fail the stream.
TEST_F(Edge, LastCodeEndingOnTheLastBit) {
  std::vector<int> lengths(258, 0);
  lengths['a'] = 2;
  lengths['b'] = 2;
  lengths[256] = 1;
  lengths[257] = 0;
  std::vector<int> literals(lengths.begin(), lengths.begin() + 257);
  for (int extra = 0; extra < 8; ++extra) {
    BitWriter w;
    DynamicCode code = WriteDynamicHeader(w, true, literals, {1});
    int count = 0;
    while ((w.BitCount() + 1) % 8 != 0 || count < extra) {
      w.Code(code.literal_codes[count % 2 ? 'b' : 'a'], 2);
      ++count;
      if (count > 64) break;
    }
    if ((w.BitCount() + 1) % 8 != 0) continue;
    w.Code(code.literal_codes[256], 1);
    ASSERT_EQ(w.BitCount() % 8, 0u);
    DecodeRun run = Run(w.Finish());
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.output.size(), static_cast<size_t>(count));
  }
}

// Input that runs out where bits are consumed ends the stream non-zero, with
// nothing handed on; the in-memory block is never overrun.
TEST_F(Edge, TruncatedStreamsAndFullBlocks) {
  Bytes data = TextSample(70000, 9);
  Bytes stream = ZlibDeflate(data, {9});
  for (size_t cut : {size_t{0}, size_t{1}, size_t{2}, stream.size() / 2, stream.size() - 1}) {
    DecodeRun run = Run(Bytes(stream.begin(), stream.begin() + static_cast<long>(cut)));
    EXPECT_NE(run.result, 0) << cut;
    EXPECT_LE(run.output.size(), data.size());
    EXPECT_TRUE(std::equal(run.output.begin(), run.output.end(), data.begin())) << cut;
  }
  for (size_t capacity : {size_t{0}, size_t{100}, size_t{32768}, data.size() - 1}) {
    DecodeRun run = Run(stream, capacity);
    EXPECT_NE(run.result, 0) << capacity;
    EXPECT_LE(run.output.size(), capacity);
    EXPECT_TRUE(std::equal(run.output.begin(), run.output.end(), data.begin())) << capacity;
  }
  DecodeRun exact = Run(stream, data.size());
  EXPECT_EQ(exact.result, 0);
  EXPECT_TRUE(exact.output == data);
}

}  // namespace
