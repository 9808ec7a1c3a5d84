// Files opened for reading are read ahead in large pieces.  Whatever mix of
// reads and seeks the program makes, it must see exactly the bytes and
// positions a direct read would give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <random>
#include <vector>

#include "fs/files.h"
#include "fs_fixture.h"
#include "startup/sfx_state.h"

namespace fs_test {
namespace {

TEST(ReadAhead, RandomReadsAndSeeksSeeTheFileAsItIs) {
  TempTree tree;
  std::mt19937 random(20261220);
  std::vector<uint8_t> data(300 * 1024 + 17);
  for (uint8_t& byte : data) byte = static_cast<uint8_t>(random());
  const std::string path = tree.Path("archive.bin");
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));

  plat::HFILE handle = FileOpen(path.c_str(), 0x8000);
  ASSERT_GT(handle, 0);
  int64_t position = 0;  // what the model says the file position is
  std::vector<uint8_t> buffer(70000);
  for (int step = 0; step < 3000; ++step) {
    switch (random() % 4) {
      case 0:
      case 1: {
        // Small header reads and 2048-byte pieces, as the walker and the stages make.
        uint16_t count = static_cast<uint16_t>(random() % 3 == 0 ? 2048 : random() % 60);
        if (random() % 50 == 0) count = static_cast<uint16_t>(buffer.size() - random() % 10);
        int32_t got = FileRead(handle, buffer.data(), count);
        int64_t expected =
            std::clamp<int64_t>(static_cast<int64_t>(data.size()) - position, 0, count);
        ASSERT_EQ(got, expected) << "step " << step;
        ASSERT_TRUE(std::equal(buffer.begin(), buffer.begin() + got, data.begin() + position))
            << "step " << step;
        position += got;
        break;
      }
      case 2: {
        int32_t offset = static_cast<int32_t>(random() % 70000) - 20000;
        if (position + offset < 0) offset = static_cast<int32_t>(-position);
        ASSERT_EQ(FileSeek(handle, offset, SEEK_FROM_CURRENT), position + offset);
        position += offset;
        break;
      }
      default: {
        int32_t target = static_cast<int32_t>(random() % (data.size() + 100));
        uint16_t origin = random() % 2 ? SEEK_FROM_START : SEEK_FROM_END;
        int32_t offset =
            origin == SEEK_FROM_START ? target : target - static_cast<int32_t>(data.size());
        ASSERT_EQ(FileSeek(handle, offset, origin), target);
        position = target;
        break;
      }
    }
  }
  EXPECT_EQ(FileClose(handle), 0);
}

}  // namespace
}  // namespace fs_test
