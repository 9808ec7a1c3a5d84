// The in-memory DOS services, through the file layer as the program uses
// them: files and handles, the output bounds, stored and counted bytes,
// folders and searches (the folder removal runs over them), the classic
// setting, names kept as given, and the host folder passed through.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "fs/directories.h"
#include "fs/files.h"
#include "platform/testing/dos_memory.h"
#include "setup/remove_tree.h"
#include "state/sfx_state.h"
#include "tests/support/temp_folder.h"

namespace {

// Truncation lets the same flags serve a new file and the emptying of an existing one; read-write
// access lets a test go on seeking through the handle it gets.
constexpr uint16_t kCreate = OPEN_READ_WRITE | OPEN_CREATE | OPEN_TRUNCATE;

class MemoryDosTest : public ::testing::Test {
 protected:
  void SetUp() override { Install(plat::MemoryDosLimits{}); }
  void TearDown() override { plat::ResetMemoryDos(); }

  // The reset comes first because a test that wants its own bounds calls this again after SetUp,
  // and must start from an empty store under the new limits.
  void Install(const plat::MemoryDosLimits& limits) {
    plat::ResetMemoryDos();
    plat::InstallMemoryDos(limits);
    sfx.keep_temp_files = 0;
  }

  // Writes `data` to a new file; the handle stays open.
  plat::HFILE Create(const char* path, const std::string& data) {
    plat::HFILE handle = FileOpen(path, kCreate);
    // A check that returns from the function, such as ASSERT_GT, compiles only in void functions,
    // so a failed open is recorded here and the test runs on.
    EXPECT_GT(handle, 0) << path;
    if (!data.empty()) {
      // The count passed is 16 bits wide: 65,536 bytes would become 0 and fail the comparison, so
      // `data` must stay at or below 65,535 bytes.
      EXPECT_EQ(FileWrite(handle, data.data(), static_cast<uint16_t>(data.size())),
                static_cast<int32_t>(data.size()));
    }
    return handle;
  }

  // Gives only the bytes the store kept, which can be fewer than the file's size. A failed read
  // also gives an empty string, but fails its own check first.
  static std::string Stored(const char* path) {
    std::string content;
    EXPECT_TRUE(plat::MemoryDosReadFile(path, content)) << path;
    return content;
  }
};

TEST_F(MemoryDosTest, FilesReadWriteSeekAndTruncateLikeTheHost) {
  ASSERT_EQ(MakeFolder("C:\\pkg"), 0);
  plat::HFILE out = Create("C:\\pkg\\a.txt", "hello world");
  // Offset 6 is just past "hello ", so the five bytes replace "world" in place and the size stays
  // 11, as the seek to the end confirms.
  EXPECT_EQ(FileSeek(out, 6, SEEK_FROM_START), 6);
  EXPECT_EQ(FileWrite(out, "WORLD", 5), 5);
  EXPECT_EQ(FileSeek(out, 0, SEEK_FROM_END), 11);
  EXPECT_EQ(FileSeek(out, -12, SEEK_FROM_CURRENT), -1) << "before the start";
  EXPECT_EQ(FileSetDateTime(out, 0x5A94, 0x7A2C), 0);
  EXPECT_EQ(FileClose(out), 0);
  EXPECT_EQ(FileClose(out), -1) << "a handle closes once";
  EXPECT_EQ(Stored("C:/pkg/a.txt"), "hello WORLD");

  plat::HFILE in = FileOpen("/pkg/a.txt", OPEN_READ);
  ASSERT_GT(in, 0);
  char buffer[32] = {};
  EXPECT_EQ(FileRead(in, buffer, sizeof buffer), 11);
  EXPECT_EQ(FileRead(in, buffer, sizeof buffer), 0) << "at the end";
  EXPECT_EQ(FileWrite(in, "x", 1), -1) << "opened for reading";
  FileClose(in);
  plat::HFILE write_only = FileOpen("C:\\pkg\\a.txt", OPEN_WRITE);
  ASSERT_GT(write_only, 0);
  EXPECT_EQ(FileRead(write_only, buffer, 1), -1) << "opened for writing";
  FileClose(write_only);

  // Opened again for writing with truncation, it is empty.
  FileClose(Create("C:\\pkg\\a.txt", ""));
  EXPECT_EQ(Stored("C:\\pkg\\a.txt"), "");
  auto entries = plat::MemoryDosEntries();
  // The two entries are the folder and the file; creating a.txt a second time added none.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].path, "/pkg/a.txt");
  EXPECT_EQ(plat::MemoryDosOpenHandles(), 0u);

  EXPECT_EQ(FileOpen("C:\\pkg\\missing.txt", OPEN_READ), -1);
  EXPECT_EQ(sfx.err_no, ERRNO_ENOENT);
  EXPECT_EQ(FileOpen("C:\\nowhere\\b.txt", kCreate), -1) << "no folder to hold it";
  EXPECT_EQ(FileOpen("C:\\pkg", kCreate), -1) << "a folder is no file";
  EXPECT_EQ(FileOpen("D:\\other.txt", kCreate), -1) << "no other drive";
}

TEST_F(MemoryDosTest, WritesStopShortAtEachBoundAsOnAFullDisk) {
  plat::MemoryDosLimits limits;
  limits.file_bytes = 3000;
  limits.total_bytes = 5000;
  Install(limits);
  std::string piece(2048, 'x');
  plat::HFILE first = Create("C:\\first", piece);
  // Only 3000 - 2048 = 952 bytes still fit. They are written, yet the call returns -1 and not the
  // short count.
  EXPECT_EQ(FileWrite(first, piece.data(), 2048), -1) << "past the file's bound";
  EXPECT_EQ(sfx.err_no, ERRNO_ENOSPC);
  EXPECT_EQ(FileSeek(first, 0, SEEK_FROM_END), 3000) << "what fitted was written";
  plat::HFILE second = Create("C:\\second", "");
  // The first file holds 3000 of the 5000 bytes, so 2000 remain: less than this write and less
  // than the file's own bound, which makes the total the limit that stops it.
  EXPECT_EQ(FileWrite(second, piece.data(), 2048), -1) << "past the total bound";
  EXPECT_EQ(FileSeek(second, 0, SEEK_FROM_END), 2000);
  EXPECT_EQ(plat::MemoryDosTotalBytes(), 5000u);
  FileClose(first);
  FileClose(second);
  // Deleting a file gives its room back.
  EXPECT_EQ(RemoveFile("C:\\first"), 0);
  EXPECT_EQ(plat::MemoryDosTotalBytes(), 2000u);
}

TEST_F(MemoryDosTest, BytesPastTheKeptPartAreCountedAndReadAsZeros) {
  plat::MemoryDosLimits limits;
  limits.kept_bytes = 4;
  limits.file_bytes = 0xFFFFFFFF;
  limits.total_bytes = 0xFFFFFFFF;
  Install(limits);
  plat::HFILE out = Create("C:\\big", "abcdefgh");
  // Far beyond the kept part, without holding the bytes in between.
  EXPECT_EQ(FileSeek(out, 0x7FFFFFF0, SEEK_FROM_START), 0x7FFFFFF0);
  // The end, 0x7FFFFFF0 + 4 = 0x7FFFFFF4, still fits a positive signed 32-bit position, apart from
  // the -1 that marks a failure.
  EXPECT_EQ(FileWrite(out, "tail", 4), 4);
  FileClose(out);
  EXPECT_EQ(Stored("C:\\big"), "abcd");
  EXPECT_EQ(plat::MemoryDosEntries()[0].size, 0x7FFFFFF4u);
  plat::HFILE in = FileOpen("C:\\big", OPEN_READ);
  char buffer[8];
  EXPECT_EQ(FileRead(in, buffer, 8), 8);
  // Both strings are built with a length because a zero byte would end them early. "efgh" was
  // written but not kept, so its four places read as zeros.
  EXPECT_EQ(std::string(buffer, 8), std::string("abcd\0\0\0\0", 8));
  FileClose(in);
}

TEST_F(MemoryDosTest, FoldersSearchesAndTheFolderRemoval) {
  EXPECT_EQ(MakeFolder("C:\\t"), 0);
  EXPECT_EQ(MakeFolder("C:\\t"), 0) << "an existing folder counts as made";
  // MakeFolder returns 0 for a new and for an existing folder alike; this flag is what tells them
  // apart.
  EXPECT_FALSE(plat::LastFolderWasCreated());
  EXPECT_NE(MakeFolder("C:\\t\\x\\y"), 0) << "its parent is missing";
  ASSERT_EQ(MakeFolder("C:\\t\\sub"), 0);
  EXPECT_TRUE(plat::LastFolderWasCreated());
  FileClose(Create("C:\\t\\one.txt", "1"));
  FileClose(Create("C:\\t\\.hidden", "h"));
  FileClose(Create("C:\\t\\sub\\two.txt", "2"));
  EXPECT_EQ(FindEntry("C:\\t\\sub\\two.txt"), 0);
  EXPECT_NE(FindEntry("C:\\t\\sub\\three.txt"), 0);

  FindBlock block{};
  std::string names;
  // The block carries the search from one call to the next, so it must be the same one throughout;
  // a nonzero result ends the loop.
  for (uint16_t r = FindFirst("C:\\t\\*.*", 0x12, &block); r == 0; r = FindNext(&block)) {
    names += std::string(block.name) + ((block.attribute & FIND_ATTR_FOLDER) ? "/ " : " ");
  }
  // The two dot entries come first, then the names in order. two.txt is absent because a search
  // stays within one folder.
  EXPECT_EQ(names, "./ ../ .hidden one.txt sub/ ");
  EXPECT_EQ(FindFirst("C:\\t\\*.*", 0, &block), 0) << "ordinary files only";
  EXPECT_STREQ(block.name, "one.txt");

  char top[] = "C:\\t";
  // Success is 1 here, where MakeFolder and RemoveFile return 0. The hidden file and the filled
  // subfolder must go too for the list to be empty.
  EXPECT_EQ(RemoveTree(top), 1);
  EXPECT_TRUE(plat::MemoryDosEntries().empty());
}

TEST_F(MemoryDosTest, ClassicSettingAndNamesKeptAsGiven) {
  EXPECT_EQ(LfnSupported(), 1);
  plat::SetMemoryDosClassic(true);
  EXPECT_EQ(LfnSupported(), 0);
  // FileOpen falls back to the classic create.
  FileClose(Create("C:\\classic.txt", "c"));
  EXPECT_EQ(Stored("C:\\classic.txt"), "c");
  // ".." is a name like any other here: a path that climbs stays visible.
  EXPECT_EQ(plat::MemoryDosKey("C:\\a\\..\\b"), "/a/../b");
  // A "." part, a doubled separator and a trailing one all drop out of the key.
  EXPECT_EQ(plat::MemoryDosKey("C:\\a\\.\\\\b\\"), "/a/b");
  // A relative name is resolved against the current folder, so that is set to the root before the
  // next check.
  ASSERT_EQ(ChangeFolder("C:\\"), 0);
  EXPECT_EQ(plat::MemoryDosKey("rel\\x"), "/rel/x");
}

TEST_F(MemoryDosTest, APassThroughFolderIsServedByTheHost) {
  testsupport::TempFolder folder("memory-dos-test");
  const std::string host = folder.str();
  plat::MemoryDosPassThrough(host.c_str());
  const std::string on_host = host + "/real.txt";
  FileClose(Create(on_host.c_str(), "on disk"));
  struct stat info;
  // stat asks the host directly, past the services, so it proves that the 7 bytes of "on disk"
  // reached the real folder.
  EXPECT_EQ(stat(on_host.c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 7);
  EXPECT_TRUE(plat::MemoryDosEntries().empty());
  EXPECT_EQ(RemoveFile(on_host.c_str()), 0);
  // Anywhere else stays in memory.
  FileClose(Create("C:\\memory.txt", "m"));
  EXPECT_NE(stat("/memory.txt", &info), 0);
  // rmdir removes only an empty folder, so its success shows that real.txt is gone from the disk.
  EXPECT_EQ(rmdir(host.c_str()), 0) << "the host file was deleted through the services";
}

}  // namespace
