// Pieces written to a file are gathered into larger host writes.  Whatever the
// program does between and after its writes, it must find the file as direct
// writes would have left it, and a full disk must stop the same write with the
// same count.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "fs/files.h"
#include "fs_fixture.h"
#include "startup/sfx_state.h"

namespace fs_test {
namespace {

constexpr uint16_t kOutputFlags = 0x8302;
constexpr uint16_t kOutputPermission = 0x0180;
constexpr uint16_t kReadFlags = 0x8000;
constexpr size_t kPiece = 2048;

std::string Noise(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::string data(size, '\0');
  for (char& c : data) c = static_cast<char>(random());
  return data;
}

// Writes `data` in pieces of `piece` bytes; false at the first that fails.
bool WritePieces(plat::HFILE handle, const std::string& data, size_t piece) {
  for (size_t at = 0; at < data.size(); at += piece) {
    auto count = static_cast<uint16_t>(std::min(piece, data.size() - at));
    if (FileWrite(handle, data.data() + at, count) != count) return false;
  }
  return true;
}

// Every way the program, or any other part of it, may use a file after writing
// to it sees all that was written.
TEST(WriteBehind, EveryOtherUseSeesWhatWasWritten) {
  TempTree tree;
  const std::string data = Noise(600 * 1024 + 123, 1);
  const std::string path = tree.Path("out.bin");
  plat::HFILE handle = FileOpen(path.c_str(), kOutputFlags, kOutputPermission);
  ASSERT_GT(handle, 0);
  ASSERT_TRUE(WritePieces(handle, data.substr(0, 300 * 1024), kPiece));

  // A second handle on the same file: another DOS call, so the pieces are
  // written before it runs.
  plat::HFILE reader = FileOpen(path.c_str(), kReadFlags);
  ASSERT_GT(reader, 0);
  std::string seen(300 * 1024, '\0');
  EXPECT_EQ(FileRead(reader, seen.data(), 60000), 60000);
  EXPECT_EQ(FileSeek(reader, -1000, SEEK_FROM_END), 300 * 1024 - 1000);
  EXPECT_EQ(FileClose(reader), 0);
  EXPECT_EQ(seen.substr(0, 60000), data.substr(0, 60000));

  // Reading back through the writing handle, then writing on behind it.
  EXPECT_EQ(FileSeek(handle, 100, SEEK_FROM_START), 100);
  char back[50];
  EXPECT_EQ(FileRead(handle, back, sizeof back), 50);
  EXPECT_EQ(std::string(back, sizeof back), data.substr(100, 50));
  EXPECT_EQ(FileSeek(handle, 0, SEEK_FROM_END), 300 * 1024);
  ASSERT_TRUE(WritePieces(handle, data.substr(300 * 1024), kPiece));

  // The date and time come last: nothing gathered may move them afterwards.
  uint16_t date = static_cast<uint16_t>(((2019 - 1980) << 9) | (3 << 5) | 9);
  uint16_t time = static_cast<uint16_t>((8 << 11) | (30 << 5));
  EXPECT_EQ(FileSetDateTime(handle, date, time), 0);
  EXPECT_EQ(FileClose(handle), 0);

  EXPECT_EQ(tree.ReadFile("out.bin"), data);
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  struct tm local;
  localtime_r(&info.st_mtime, &local);
  EXPECT_EQ(local.tm_year + 1900, 2019);
  EXPECT_EQ(local.tm_mday, 9);
  EXPECT_EQ(local.tm_hour, 8);
  EXPECT_EQ(local.tm_min, 30);
  // Space set aside past the end was given back.
  EXPECT_LE(info.st_blocks * 512, static_cast<off_t>(data.size()) + 64 * 1024);
}

// A zero count cuts the file at the position after the gathered pieces.
TEST(WriteBehind, ZeroCountCutsBehindTheGatheredPieces) {
  TempTree tree;
  const std::string data = Noise(40 * kPiece, 2);
  tree.WriteFile("cut.bin", Noise(200 * kPiece, 3));
  plat::HFILE handle =
      FileOpen(tree.Path("cut.bin").c_str(), 0x8002 /* read and write, existing */);
  ASSERT_GT(handle, 0);
  ASSERT_TRUE(WritePieces(handle, data, kPiece));
  EXPECT_EQ(FileWrite(handle, nullptr, 0), 0);
  EXPECT_EQ(FileClose(handle), 0);
  EXPECT_EQ(tree.ReadFile("cut.bin"), data);
}

// How a sequence of pieces ends on a disk of `disk_kib`: the index of the
// first piece that did not fit whole and how much of it did, and the file's
// length.  `through_dos` writes with FileWrite, else with write() itself.
struct FullDiskOutcome {
  size_t short_piece = 0;
  int64_t short_count = 0;
  off_t length = 0;
};

FullDiskOutcome WriteUntilFull(const std::string& folder, bool through_dos) {
  const std::string path = folder + "/big.bin";
  const std::string data = Noise(2 << 20, 4);
  FullDiskOutcome outcome;
  plat::HFILE handle = 0;
  int fd = -1;
  if (through_dos) {
    handle = FileOpen(path.c_str(), kOutputFlags, kOutputPermission);
  } else {
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  for (size_t piece = 0; piece * kPiece < data.size(); ++piece) {
    const char* at = data.data() + piece * kPiece;
    int64_t put = through_dos ? FileWrite(handle, at, kPiece) : write(fd, at, kPiece);
    if (put != static_cast<int64_t>(kPiece)) {
      outcome.short_piece = piece;
      outcome.short_count = put;
      break;
    }
  }
  if (through_dos) {
    FileClose(handle);
  } else {
    close(fd);
  }
  struct stat info;
  if (stat(path.c_str(), &info) == 0) outcome.length = info.st_size;
  unlink(path.c_str());
  return outcome;
}

// On a real small disk, the write that runs out of space is the one a direct
// write would find short; it reports that as DOS does, a short count (-1 at
// the file layer), and the file keeps exactly the bytes that fitted.
TEST(WriteBehind, FullDiskStopsTheSameWrite) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  TempTree tree;
  const std::string disk = tree.Path("disk");
  tree.MakeFolder("disk");
  if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m,mode=0700") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  FullDiskOutcome direct = WriteUntilFull(disk, false);
  FullDiskOutcome gathered = WriteUntilFull(disk, true);
  umount2(disk.c_str(), MNT_DETACH);
  ASSERT_GT(direct.short_piece, 8u) << "the disk holds several pieces";
  EXPECT_EQ(gathered.short_piece, direct.short_piece);
  EXPECT_EQ(gathered.short_count, -1);
  EXPECT_EQ(sfx.err_no, ERRNO_ENOSPC);
  EXPECT_EQ(gathered.length, direct.length);
}

}  // namespace
}  // namespace fs_test
