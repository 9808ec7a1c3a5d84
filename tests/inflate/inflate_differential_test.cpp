// The production decoder held against the reference one on damaged streams:
// real-encoder streams with flipped bits, overwritten bytes and cuts, and
// plain noise.  Same result, same bytes handed on, same window afterwards.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "inflate/inflate.h"
#include "platform/memory.h"
#include "state/sfx_state.h"
#include "tests/inflate/inflate_support.h"
#include "tests/support/reference_inflate.h"

namespace {

uint32_t Next(uint32_t& state) {
  state = state * 1103515245u + 12345u;
  return state >> 8;
}

// The variants take turns with the symbol loops, so that every loop meets the
// damage.
void ExpectSame(const Bytes& stream, size_t capacity, const char* what, int variant) {
  inflate_widest_loop = static_cast<InflateLoop>(INFLATE_LOOP_MASKED - variant % 3);
  DecodeRun fast = RunInMemory(&InflateStream, stream, capacity);
  inflate_widest_loop = INFLATE_LOOP_MASKED;
  DecodeRun reference = RunInMemory(&ReferenceInflateStream, stream, capacity);
  ExpectSameRun(fast, reference, std::string(what) + " " + std::to_string(variant));
  ASSERT_FALSE(::testing::Test::HasFailure());
}

TEST(Differential, DamagedRealStreamsFailAtTheSamePoint) {
  SetUpBuffers();
  int live = plat::LiveBlocks();
  const struct {
    const char* name;
    Bytes data;
    ZlibOptions options;
  } sources[] = {{"text", TextSample(60000, 21), {9}},
                 {"binary", BinarySample(50000, 22), {6}},
                 {"fixed", TextSample(20000, 23), {6, 4}},
                 {"stored", NoiseSample(5000, 24), {0}},
                 {"huffman", TextSample(30000, 25), {6, 2}}};
  for (const auto& source : sources) {
    Bytes stream = ZlibDeflate(source.data, source.options);
    uint32_t state = 77;
    for (int variant = 0; variant < 150; ++variant) {
      Bytes damaged = stream;
      int kind = variant % 3;
      size_t at = Next(state) % damaged.size();
      if (kind == 0) {
        damaged[at] = static_cast<uint8_t>(damaged[at] ^ (1u << (Next(state) % 8)));
      } else if (kind == 1) {
        damaged[at] = static_cast<uint8_t>(Next(state));
        damaged[(at + 1) % damaged.size()] = static_cast<uint8_t>(Next(state));
      } else {
        damaged.resize(at);
      }
      ExpectSame(damaged, source.data.size() + 300, source.name, variant);
    }
  }
  uint32_t state = 5;
  for (int variant = 0; variant < 300; ++variant) {
    Bytes noise(1 + Next(state) % 600);
    for (auto& byte : noise) byte = static_cast<uint8_t>(Next(state));
    ExpectSame(noise, 1 + Next(state) % 70000, "noise", variant);
  }
  EXPECT_EQ(plat::LiveBlocks(), live);
  ReleaseBuffers();
}

// Lengths of a complete code of `codes` codes (at most 15 bits): a leaf of
// a random tree split until there are that many.
std::vector<int> CompleteLengths(int codes, uint32_t& state) {
  std::vector<int> leaves = {0};
  while (static_cast<int>(leaves.size()) < codes) {
    size_t at = Next(state) % leaves.size();
    if (leaves[at] == 15) continue;
    leaves[at] += 1;
    leaves.push_back(leaves[at]);
  }
  return leaves;
}

// `symbols` lengths (at least 3): the code of `shape`, on symbols picked at
// random.
enum class Shape { kComplete, kOneShort, kOneOver, kSingleOneBit };
std::vector<int> CodeOf(Shape shape, int symbols, uint32_t& state) {
  std::vector<int> leaves;
  if (shape == Shape::kSingleOneBit) {
    leaves = {1};
  } else {
    // Two codes up to one fewer than the symbols, so that one more still fits.
    leaves = CompleteLengths(2 + static_cast<int>(Next(state) % (symbols - 2)), state);
    size_t at = Next(state) % leaves.size();
    if (shape == Shape::kOneShort) leaves.erase(leaves.begin() + static_cast<long>(at));
    if (shape == Shape::kOneOver) leaves.push_back(leaves[at]);
  }
  std::vector<int> lengths(symbols, 0);
  for (int length : leaves) {
    size_t symbol = Next(state) % lengths.size();
    while (lengths[symbol] != 0) symbol = (symbol + 1) % lengths.size();
    lengths[symbol] = length;
  }
  return lengths;
}

// Dynamic blocks whose codes are complete, one code short, one code over, or
// a single one-bit code, with noise for their data: each code's canonical
// assignment, its completeness and its free patterns reach both decoders.
TEST(Differential, CodesAtTheEdgeOfCompleteness) {
  SetUpBuffers();
  const Shape shapes[] = {Shape::kComplete, Shape::kOneShort, Shape::kOneOver,
                          Shape::kSingleOneBit};
  uint32_t state = 2024;
  for (int variant = 0; variant < 400; ++variant) {
    Shape literal_shape = variant % 8 < 4 ? Shape::kComplete : shapes[variant % 4];
    Shape distance_shape = variant % 8 < 4 ? shapes[variant % 4] : Shape::kComplete;
    // A single one-bit literal code cannot hold 257 symbols' worth; keep it
    // complete then.
    if (literal_shape == Shape::kSingleOneBit) literal_shape = Shape::kComplete;
    int hlit = 257 + static_cast<int>(Next(state) % 30);
    int hdist = 3 + static_cast<int>(Next(state) % 28);
    BitWriter writer;
    WriteDynamicHeader(writer, true, CodeOf(literal_shape, hlit, state),
                       CodeOf(distance_shape, hdist, state));
    for (int i = 0; i < 96; ++i) writer.Byte(static_cast<uint8_t>(Next(state)));
    ExpectSame(writer.Finish(), 1 << 16, "codes", variant);
  }
  ReleaseBuffers();
}

// Found by the fuzzer: a fixed block whose symbol loop ends with more than 32
// bits buffered, then further blocks, into a block of 0 bytes.  Both decoders
// give 1 with no output; the reference once ran the production symbol loop
// here (argument-dependent lookup picked it) and lost the buffered bits above
// its 32-bit buffer, so the windows differed.
TEST(Differential, FuzzCaseOfManyFixedBlocksIntoAnEmptyBlock) {
  SetUpBuffers();
  const Bytes stream = {
      0x3a, 0x85, 0x4d, 0x71, 0x71, 0x71, 0x71, 0x71, 0x71, 0x71, 0x71, 0x71, 0x71, 0x71, 0x71,
      0x71, 0x71, 0x71, 0x71, 0x71, 0x71, 0x71, 0x71, 0x71, 0x71, 0x71, 0x71, 0x71, 0x85, 0x85,
      0x00, 0x82, 0x00, 0x85, 0x85, 0x00, 0x82, 0x00, 0x71, 0x2c, 0x71, 0x71, 0x71, 0x71, 0x71,
      0x71, 0x71, 0x71, 0x71, 0x71, 0x71, 0x71, 0x71, 0x71, 0x71, 0x71, 0x71, 0x71, 0x71, 0x85,
      0x85, 0x00, 0x82, 0x00, 0x85, 0x85, 0x00, 0x82, 0x00, 0x71, 0x71, 0x71, 0x71, 0x71, 0x71,
      0x71, 0x71, 0x71, 0x71, 0x71, 0x85, 0x85, 0x00, 0x82, 0x00, 0x71, 0x71, 0x71, 0x71, 0x71,
      0x71, 0x71, 0x71, 0x71, 0x71, 0x71, 0x71, 0x71, 0x71, 0x71, 0x71, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0x00, 0x03, 0x00, 0x6b, 0x00, 0x00, 0x00,
  };
  ExpectSame(stream, 0, "fuzz case", 0);
  DecodeRun run = RunInMemory(&ReferenceInflateStream, stream, 0);
  EXPECT_EQ(run.result, 1);
  EXPECT_TRUE(run.output.empty());
  ReleaseBuffers();
}

// A decoder that never returns, as a faulty table builder once made the
// production decoder do on damaged streams: the run ends at the bound, naming
// the test, instead of waiting for the test runner's timeout.
int NeverReturns() {
  for (volatile bool forever = true; forever;) {
  }
  return 0;
}

TEST(DifferentialDeathTest, ADecoderThatLoopsEndsTheRunAtTheBound) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        SetUpBuffers();
        SetDecodeBound(std::chrono::milliseconds(200));
        RunInMemory(&NeverReturns, Bytes{0x03, 0x00}, 16);
      },
      ::testing::ExitedWithCode(EXIT_FAILURE),
      "DifferentialDeathTest.ADecoderThatLoopsEndsTheRunAtTheBound: the decoder did not return "
      "within 200 ms");
}

}  // namespace
