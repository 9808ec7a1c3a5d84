// Streams from a real encoder: zlib at every level, strategy and window size,
// with flushes; both decoders must give zlib's input back byte for byte.
#include <gtest/gtest.h>
#include <zlib.h>

#include "inflate/inflate.h"
#include "platform/memory.h"
#include "state/sfx_state.h"
#include "tests/inflate/inflate_support.h"
#include "tests/support/reference_inflate.h"

namespace {

struct Case {
  const char* name;
  ZlibOptions options;
  int data_kind;  // 0 text, 1 binary, 2 noise, 3 empty
  size_t size;
};

Bytes SampleFor(const Case& c) {
  switch (c.data_kind) {
    case 0:
      return TextSample(c.size, 11);
    case 1:
      return BinarySample(c.size, 12);
    case 2:
      return NoiseSample(c.size, 13);
    default:
      return {};
  }
}

std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (int level = 0; level <= 9; ++level) {
    // Stored data is as long as its input, and the in-memory input is 16-bit.
    size_t size = level == 0 ? 60000 : 150000;
    cases.push_back({"level", {level}, 0, size});
    cases.push_back({"level", {level}, 1, size});
  }
  cases.push_back({"filtered", {6, Z_FILTERED}, 1, 150000});
  cases.push_back({"huffman-only", {6, Z_HUFFMAN_ONLY}, 0, 100000});
  cases.push_back({"rle", {6, Z_RLE}, 1, 150000});
  cases.push_back({"fixed", {6, Z_FIXED}, 0, 150000});
  cases.push_back({"fixed-level1", {1, Z_FIXED}, 1, 150000});
  for (int bits = 9; bits <= 15; ++bits) {
    cases.push_back({"window-bits", {9, 0, bits}, 0, 150000});
  }
  cases.push_back({"mem-level-1", {9, 0, 15, 1}, 0, 150000});
  cases.push_back({"sync-flush", {6, 0, 15, 8, 3000, Z_SYNC_FLUSH}, 0, 150000});
  cases.push_back({"full-flush", {6, 0, 15, 8, 7777, Z_FULL_FLUSH}, 1, 150000});
  cases.push_back({"partial-flush", {6, 0, 15, 8, 5000, Z_PARTIAL_FLUSH}, 0, 100000});
  cases.push_back({"noise", {6}, 2, 40000});
  cases.push_back({"empty", {6}, 3, 0});
  cases.push_back({"one-byte", {9}, 0, 1});
  return cases;
}

class ZlibStreams : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override { SetUpBuffers(); }
  void TearDown() override { ReleaseBuffers(); }
};

TEST_P(ZlibStreams, BothDecodersGiveTheInputBack) {
  const Case& c = GetParam();
  Bytes data = SampleFor(c);
  Bytes stream = ZlibDeflate(data, c.options);
  ASSERT_LE(stream.size(), 0xFFFFu);
  int live = plat::LiveBlocks();
  // The production decoder with each symbol loop, then the reference.
  const struct {
    Decoder decoder;
    InflateLoop loop;
    const char* name;
  } runs[] = {{&InflateStream, INFLATE_LOOP_MASKED, "masked-copy loop where the processor has it"},
              {&InflateStream, INFLATE_LOOP_BMI2, "BMI2 loop where the processor has it"},
              {&InflateStream, INFLATE_LOOP_PLAIN, "plain loop"},
              {&ReferenceInflateStream, INFLATE_LOOP_MASKED, "reference"}};
  for (const auto& r : runs) {
    SCOPED_TRACE(r.name);
    inflate_widest_loop = r.loop;
    DecodeRun run = RunInMemory(r.decoder, stream, data.size());
    inflate_widest_loop = INFLATE_LOOP_MASKED;
    EXPECT_EQ(run.result, 0);
    ASSERT_EQ(run.output.size(), data.size());
    EXPECT_TRUE(run.output == data);
    EXPECT_EQ(plat::LiveBlocks(), live) << "tables left behind";
  }
}

INSTANTIATE_TEST_SUITE_P(All, ZlibStreams, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string name = info.param.name;
                           for (char& ch : name) {
                             if (ch == '-') ch = '_';
                           }
                           return name + "_" + std::to_string(info.index);
                         });

// The window carries over between streams: a second stream decodes the same
// whatever the first left there, as long as it refers only to its own bytes.
TEST(ZlibStreamsInSequence, WindowHistoryDoesNotLeakIntoValidStreams) {
  SetUpBuffers();
  Bytes first = BinarySample(50000, 5), second = TextSample(70000, 6);
  DecodeRun a = RunInMemory(&InflateStream, ZlibDeflate(first), first.size());
  DecodeRun b = RunInMemory(&InflateStream, ZlibDeflate(second), second.size(), a.window);
  EXPECT_EQ(b.result, 0);
  EXPECT_TRUE(b.output == second);
  ReleaseBuffers();
}

}  // namespace
