// Files opened for reading are read ahead in large pieces, the program's own
// file by the writing thread too.  Whatever mix of reads and seeks the program
// makes, it must see exactly the bytes and positions a direct read would give.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "fs/files.h"
#include "fs_fixture.h"
#include "platform/posix/dos/dos_write_behind.h"
#include "platform/process.h"
#include "platform/user.h"
#include "state/sfx_state.h"

namespace fs_test {
namespace {

std::vector<uint8_t> Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A data file, and the file this program runs from, whose next piece the
// writing thread reads while the program uses the one before it.
TEST(ReadAhead, RandomReadsAndSeeksSeeTheFileAsItIs) {
  TempTree tree;
  std::mt19937 random(20261220);
  std::vector<uint8_t> noise(300 * 1024 + 17);
  for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random());
  const std::string data_file = tree.Path("archive.bin");
  std::ofstream(data_file, std::ios::binary)
      .write(reinterpret_cast<const char*>(noise.data()),
             static_cast<std::streamsize>(noise.size()));
  char self[PATH_MAX] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);

  for (const std::string& path : {data_file, std::string(self)}) {
    SCOPED_TRACE(path);
    const bool own_program = path == self;
    const std::vector<uint8_t> data = Contents(path);
    ASSERT_GT(data.size(), 200u * 1024);
    plat::dos::StopWritingThread();
    plat::HFILE handle = FileOpen(path.c_str(), 0x8000);
    ASSERT_GT(handle, 0);
    int64_t position = 0;  // what the model says the file position is
    std::vector<uint8_t> buffer(70000);
    auto read_and_compare = [&](uint16_t count, int step) {
      int32_t got = FileRead(handle, buffer.data(), count);
      int64_t expected =
          std::clamp<int64_t>(static_cast<int64_t>(data.size()) - position, 0, count);
      ASSERT_EQ(got, expected) << "step " << step;
      ASSERT_TRUE(std::equal(buffer.begin(), buffer.begin() + got, data.begin() + position))
          << "step " << step;
      position += got;
    };
    // An entry's data is read in turn, in 2048-byte pieces: the file is read on
    // ahead once the run is long enough, from the start and after any seek.
    auto read_a_run = [&](int step) {
      const size_t pieces = 12 * 32 + random() % (8 * 32);
      for (size_t i = 0; i < pieces && position < static_cast<int64_t>(data.size()); ++i) {
        read_and_compare(2048, step);
      }
    };
    read_a_run(-1);
    for (int step = 0; step < 3000; ++step) {
      if (random() % 100 == 0) {
        read_a_run(step);
        continue;
      }
      switch (random() % 4) {
        case 0:
        case 1: {
          // Small header reads and 2048-byte pieces, as the walker and the stages make.
          uint16_t count = static_cast<uint16_t>(random() % 3 == 0 ? 2048 : random() % 60);
          if (random() % 50 == 0) count = static_cast<uint16_t>(buffer.size() - random() % 10);
          read_and_compare(count, step);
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
    // Only the program's own file is read on ahead, by the thread.
    EXPECT_EQ(plat::dos::WritingThreadRuns(), own_program);
    EXPECT_EQ(FileClose(handle), 0);
  }
}

// A program started, or a fork, while the next piece is being read: the
// thread is ended first, and what it read is what the file holds there.
TEST(ReadAhead, AProgramStartedMeanwhileLeavesTheReadWhole) {
  char self[PATH_MAX] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  const std::vector<uint8_t> data = Contents(self);
  ASSERT_GT(data.size(), 1024u * 1024);
  plat::HFILE handle = FileOpen(self, 0x8000);
  ASSERT_GT(handle, 0);
  std::vector<uint8_t> buffer(2048);
  size_t position = 0;
  // Read in turn long enough that the file is read on ahead.
  for (; position < 12 * 64 * 1024; position += buffer.size()) {
    ASSERT_EQ(FileRead(handle, buffer.data(), 2048), 2048);
  }
  for (int round = 0; round < 3; ++round) {
    // Into the first piece, so that the next is asked for, then a program.
    ASSERT_EQ(FileRead(handle, buffer.data(), 100), 100);
    position += 100;
    const plat::UINT started = plat::WinExec("true", plat::SW_SHOWNORMAL);
    ASSERT_GE(started, 32u);
    EXPECT_FALSE(plat::dos::WritingThreadRuns());
    while (plat::GetModuleUsage(static_cast<plat::HINSTANCE>(started)) > 0) usleep(1000);
    // On across the end of the piece and through the one read meanwhile.
    for (size_t left = 70 * 1024; left > 0; left -= buffer.size()) {
      ASSERT_EQ(FileRead(handle, buffer.data(), 2048), 2048);
      ASSERT_TRUE(std::equal(buffer.begin(), buffer.end(), data.begin() + position));
      position += buffer.size();
      if (left < buffer.size()) break;
    }
  }
  EXPECT_EQ(FileClose(handle), 0);
}

}  // namespace
}  // namespace fs_test
