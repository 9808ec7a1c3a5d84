// The raw DEFLATE wrapper the tools and tests share: streams fed in pieces of
// any size give back the data whole, output still pending after the last input
// byte included, and damaged or cut streams are told apart from whole ones.
#include "tools/rawdeflate/raw_deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace {

using rawdeflate::Bytes;
using State = rawdeflate::Inflater::State;

// Compresses repetitive text and checks that the streaming and the one-shot way of inflating
// restore it and agree on how the input ended. The index runs modulo 6, so the terminator of
// "setup " stays out of the data. FeedInPieces drives an Inflater piece by piece while it reports
// kMore; the other tests call Feed, Expand and ExpandAll directly and compare output, state and
// leftover input.
Bytes Repeated(size_t size) {
  Bytes data(size);
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>("setup "[i % 6]);
  return data;
}

struct Fed {
  Bytes out;
  State state = State::kMore;
};

// Feeds pieces until the input is used up or the state is no longer kMore; a stream of 16 bytes
// with piece 7 goes in as 7, 7 and 2. The piece must not be 0, or the loop would not advance.
Fed FeedInPieces(const Bytes& stream, size_t piece) {
  rawdeflate::Inflater inflater;
  Fed fed;
  auto keep = [&](const uint8_t* p, size_t n) { fed.out.insert(fed.out.end(), p, p + n); };
  for (size_t at = 0; at < stream.size() && fed.state == State::kMore; at += piece) {
    size_t n = std::min(piece, stream.size() - at);
    fed.state = inflater.Feed(stream.data() + at, n, keep);
  }
  return fed;
}

// 65,537 bytes of repeated text deflate to well under a hundred bytes, so the
// last piece of input holds more than one 64 KB piece of output.
TEST(RawDeflateTest, PiecesOfAnySizeGiveTheWholeData) {
  // 65535 and 65537 lie on either side of 64 KB. Size 0 works with the stream.size() piece below
  // because even empty data deflates to a final block, so the stream is not empty.
  for (size_t size : {size_t{0}, size_t{1}, size_t{65535}, size_t{65537}, size_t{300000}}) {
    const Bytes data = Repeated(size);
    const Bytes stream = rawdeflate::Compress(data);
    for (size_t piece : {size_t{1}, size_t{7}, stream.size()}) {
      SCOPED_TRACE(std::to_string(size) + " bytes in pieces of " + std::to_string(piece));
      Fed fed = FeedInPieces(stream, piece);
      EXPECT_EQ(fed.state, State::kEnded);
      EXPECT_EQ(fed.out, data);
    }
  }
}

TEST(RawDeflateTest, StreamingDeflateWithFlushesInflatesBack) {
  const Bytes data = Repeated(100000);
  // Sync and full flushes put extra block boundaries into the output, and a full flush also resets
  // the dictionary; the result must still inflate as one stream.
  for (int flush : {Z_NO_FLUSH, Z_SYNC_FLUSH, Z_FULL_FLUSH}) {
    SCOPED_TRACE(flush);
    rawdeflate::Deflater deflater({6, 8});
    Bytes stream;
    auto keep = [&](const uint8_t* p, size_t n) { stream.insert(stream.end(), p, p + n); };
    // 100000 bytes make 24 pieces of 4096 and a last one of 1696.
    for (size_t at = 0; at < data.size(); at += 4096) {
      deflater.Feed(data.data() + at, std::min<size_t>(4096, data.size() - at), flush, keep);
    }
    // There is no input left, but Z_FINISH writes out what the compressor still holds and closes
    // the final block. Without it the stream would count as cut.
    deflater.Feed(nullptr, 0, Z_FINISH, keep);
    EXPECT_EQ(deflater.total_out(), stream.size());
    rawdeflate::Outcome outcome;
    EXPECT_EQ(rawdeflate::ExpandAll(stream.data(), stream.size(), &outcome), data);
    EXPECT_TRUE(outcome.whole());
  }
}

TEST(RawDeflateTest, OutcomesTellWholeCutTrailingAndDamagedStreams) {
  const Bytes data = Repeated(5000);
  const Bytes stream = rawdeflate::Compress(data);
  struct Case {
    const char* name;
    Bytes input;
    bool ended, damaged;
    size_t input_left;
  };
  // Without its last two bytes the stream breaks off before the end of the final block: the
  // decoder has used everything and wants more, so it is neither ended nor damaged.
  Bytes cut(stream.begin(), stream.end() - 2);
  Bytes trailing = stream;
  trailing.insert(trailing.end(), {1, 2, 3});
  // 0x07 is binary 111: the lowest bit marks the final block and the next two give type 3.
  Bytes damaged = {0x07};  // block type 3 does not exist
  const Case cases[] = {
      {"whole", stream, true, false, 0},
      {"cut", cut, false, false, 0},
      {"trailing", trailing, true, false, 3},
      {"damaged", damaged, false, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rawdeflate::Outcome one_shot;
    // Ten bytes more than the data needs, so a stop is due to the stream and not to a full output
    // buffer.
    Bytes out = rawdeflate::Expand(c.input.data(), c.input.size(), data.size() + 10, &one_shot);
    rawdeflate::Outcome streamed;
    rawdeflate::ExpandAll(c.input.data(), c.input.size(), &streamed);
    for (const rawdeflate::Outcome& o : {one_shot, streamed}) {
      EXPECT_EQ(o.ended, c.ended);
      EXPECT_EQ(o.damaged, c.damaged);
      EXPECT_EQ(o.input_left, c.input_left);
      // Reaching the end is not enough: "trailing" has ended but leaves 3 bytes unread, so it is
      // not whole.
      EXPECT_EQ(o.whole(), c.ended && c.input_left == 0);
    }
    if (c.ended) {
      EXPECT_EQ(out, data);
    }
  }
}

TEST(RawDeflateTest, FeedingAfterTheEndChangesNothing) {
  const Bytes stream = rawdeflate::Compress(Repeated(1000));
  rawdeflate::Inflater inflater;
  size_t produced = 0;
  auto count = [&](const uint8_t*, size_t n) { produced += n; };
  EXPECT_EQ(inflater.Feed(stream.data(), stream.size(), count), State::kEnded);
  // A decoder that started over would produce the data again and bring the count to 2000.
  EXPECT_EQ(inflater.Feed(stream.data(), stream.size(), count), State::kEnded);
  EXPECT_EQ(produced, 1000u);
}

}  // namespace
