// CRC-32: the start-up table, and the multi-byte update (folded and by tables)
// against the byte-at-a-time table update and zlib's crc32.
#include "inflate/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <memory>

#include "state/sfx_state.h"
#include "state/test_control.h"
#include "tests/inflate/inflate_support.h"

namespace {

// Start-up builds the table before anything runs a CRC.
class Crc32 : public ::testing::Test {
 protected:
  void SetUp() override {
    StateTestControl(StateTest::kResetState);
    BuildCrcTable();
  }
};

uint32_t Crc(const uint8_t* data, size_t size) {
  sfx.running_crc = 0xFFFFFFFF;
  UpdateCrc(data, size);
  return ~sfx.running_crc;
}

TEST_F(Crc32, TableHoldsTheReflectedPolynomialSteps) {
  StateTestControl(StateTest::kResetState);
  BuildCrcTable();
  EXPECT_EQ(sfx.crc_table[0], 0u);
  EXPECT_EQ(sfx.crc_table[1], 0x77073096u);
  EXPECT_EQ(sfx.crc_table[128], 0xEDB88320u);
  EXPECT_EQ(sfx.crc_table[255], 0x2D02EF8Du);
}

TEST_F(Crc32, KnownCheckValue) {
  const char text[] = "123456789";
  EXPECT_EQ(Crc(reinterpret_cast<const uint8_t*>(text), 9), 0xCBF43926u);
  EXPECT_EQ(Crc(nullptr, 0), 0u);
}

// The update as the table defines it: one byte a step through crc_table.
uint32_t ByteAtATime(uint32_t crc, const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i) crc = sfx.crc_table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

uint32_t Update(uint32_t crc, const uint8_t* data, size_t size) {
  sfx.running_crc = crc;
  UpdateCrc(data, size);
  return sfx.running_crc;
}

// Every way of running long pieces (each fold where the processor has it, and
// the tables alone) against the byte-at-a-time update.
class Crc32Paths : public ::testing::TestWithParam<CrcPath> {
 protected:
  void SetUp() override {
    StateTestControl(StateTest::kResetState);
    BuildCrcTable();
    crc_widest_path = GetParam();
  }
  void TearDown() override { crc_widest_path = CrcPath::kFold512; }
};

// Every length from 0 to 4096 (across the 16-byte lanes and their tails, the
// 64-byte folds and the 256-byte ones) at every alignment within 64 bytes,
// each from its own register.  The byte-at-a-time result is kept up one byte
// at a time as the length grows.
TEST_P(Crc32Paths, EveryLengthAtEveryAlignment) {
  constexpr size_t kLongest = 4096;
  Bytes data = NoiseSample(kLongest + 64, 3);
  for (size_t offset = 0; offset < 64; ++offset) {
    const uint32_t start = 0x9E3779B9u * static_cast<uint32_t>(offset + 1);
    uint32_t expected = start;
    for (size_t size = 0; size <= kLongest; ++size) {
      ASSERT_EQ(Update(start, data.data() + offset, size), expected)
          << "offset " << offset << " size " << size;
      expected = ByteAtATime(expected, data.data() + offset + size, 1);
    }
  }
}

// A piece alone in its own allocation, of every length: the update reads
// nothing on either side of it (the sanitizer build reports a read outside).
TEST_P(Crc32Paths, ReadsOnlyThePiece) {
  Bytes data = TextSample(4096, 8);
  for (size_t size = 1; size <= data.size(); ++size) {
    std::unique_ptr<uint8_t[]> piece(new uint8_t[size]);
    std::memcpy(piece.get(), data.data(), size);
    ASSERT_EQ(Update(0xFFFFFFFF, piece.get(), size), ByteAtATime(0xFFFFFFFF, data.data(), size))
        << "size " << size;
  }
}

// Large buffers of each kind, at odd lengths, against the table and zlib.
TEST_P(Crc32Paths, LargeBuffers) {
  const Bytes samples[] = {NoiseSample(3 << 20, 5), TextSample((1 << 20) + 13, 6),
                           Bytes((1 << 20) + 77, 0xFF), Bytes(70001, 0)};
  for (const Bytes& data : samples) {
    uint32_t expected = ByteAtATime(0xFFFFFFFF, data.data() + 1, data.size() - 1);
    EXPECT_EQ(Update(0xFFFFFFFF, data.data() + 1, data.size() - 1), expected);
    EXPECT_EQ(~expected, crc32(0, data.data() + 1, static_cast<uInt>(data.size() - 1)));
  }
}

std::string PathName(const ::testing::TestParamInfo<CrcPath>& info) {
  switch (info.param) {
    case CrcPath::kTables:
      return "tables";
    case CrcPath::kFold128:
      return "folded128";
    case CrcPath::kFold512:
      return "folded512";
  }
  return "unknown";
}

INSTANTIATE_TEST_SUITE_P(Each, Crc32Paths,
                         ::testing::Values(CrcPath::kFold512, CrcPath::kFold128, CrcPath::kTables),
                         PathName);

// The register neither presets nor complements: pieces give the whole.
TEST_F(Crc32, PiecesRunOnFromTheRegister) {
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
