// CRC-32: the start-up table and the multi-byte update against zlib's crc32.
#include "inflate/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "startup/sfx_state.h"
#include "tests/inflate/inflate_support.h"

namespace {

uint32_t Crc(const uint8_t* data, size_t size) {
  sfx.running_crc = 0xFFFFFFFF;
  UpdateCrc(data, size);
  return ~sfx.running_crc;
}

TEST(Crc32, TableHoldsTheReflectedPolynomialSteps) {
  ResetSfxStateForTest();
  BuildCrcTable();
  EXPECT_EQ(sfx.crc_table[0], 0u);
  EXPECT_EQ(sfx.crc_table[1], 0x77073096u);
  EXPECT_EQ(sfx.crc_table[128], 0xEDB88320u);
  EXPECT_EQ(sfx.crc_table[255], 0x2D02EF8Du);
}

TEST(Crc32, KnownCheckValue) {
  const char text[] = "123456789";
  EXPECT_EQ(Crc(reinterpret_cast<const uint8_t*>(text), 9), 0xCBF43926u);
  EXPECT_EQ(Crc(nullptr, 0), 0u);
}

// Every length around the sixteen-byte steps, at every alignment.
TEST(Crc32, MatchesZlibAtEveryLengthAndAlignment) {
  Bytes data = NoiseSample(300, 3);
  for (size_t offset = 0; offset < 8; ++offset) {
    for (size_t size = 0; offset + size <= data.size(); size += size < 40 ? 1 : 37) {
      ASSERT_EQ(Crc(data.data() + offset, size),
                crc32(0, data.data() + offset, static_cast<uInt>(size)))
          << "offset " << offset << " size " << size;
    }
  }
}

// The register neither presets nor complements: pieces give the whole.
TEST(Crc32, PiecesRunOnFromTheRegister) {
  Bytes data = TextSample(5000, 2);
  sfx.running_crc = 0xFFFFFFFF;
  size_t done = 0;
  for (size_t piece : {1u, 15u, 16u, 17u, 2048u, 3u}) {
    UpdateCrc(data.data() + done, piece);
    done += piece;
  }
  UpdateCrc(data.data() + done, data.size() - done);
  EXPECT_EQ(~sfx.running_crc, crc32(0, data.data(), static_cast<uInt>(data.size())));
  sfx.running_crc = 0x12345678;
  UpdateCrc(data.data(), 0);
  EXPECT_EQ(sfx.running_crc, 0x12345678u);
}

}  // namespace
