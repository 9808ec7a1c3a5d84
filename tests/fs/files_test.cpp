// The file handles and the error state, on real files, through the long-name
// open and through the classic open (every case runs on both systems).
#include "fs/files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <ctime>
#include <string>
#include <vector>

#include "fs_fixture.h"
#include "platform/testing/dos_faults.h"
#include "state/sfx_state.h"

namespace fs_test {
namespace {

// Two kinds of open run through these tests: kOwnFileFlags gives a handle that reads but refuses
// writes and needs the file to exist, while kOutputFlags creates a missing file, empties an
// existing one and allows both reading and writing.
constexpr uint16_t kOwnFileFlags = 0x8000;
constexpr uint16_t kOutputFlags = 0x8302;
constexpr uint16_t kOutputPermission = 0x0180;

class FileTest : public FsTest {};

INSTANTIATE_TEST_SUITE_P(Systems, FileTest, testing::Values(System::kLongNames, System::kClassic),
                         SystemName);

// Each flag word must be turned down before DOS is asked at all, so the call log stays empty and
// the file keeps its content even for the words that carry OPEN_TRUNCATE.
TEST_P(FileTest, RejectedFlagsMakeNoDosCall) {
  tree_.WriteFile("f", "data");
  const uint16_t rejected[] = {
      0x0003, 0x8003,          0x0008,        0x0400,
      0x4000, 0x8001 | 0x4000, OPEN_TRUNCATE, 0x8000 | OPEN_TRUNCATE | OPEN_CREATE};
  for (uint16_t flags : rejected) {
    SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << flags);
    // Both values are set to something the open must change: 77 has to become 0, since no DOS
    // error took place, and err_no has to become ERRNO_EINVAL. The log is emptied per word so that
    // each is judged alone.
    sfx.dos_error = 77;
    sfx.err_no = 0;
    ClearCalls();
    EXPECT_EQ(FileOpen(tree_.Path("f").c_str(), flags, 0), -1);
    EXPECT_EQ(sfx.err_no, ERRNO_EINVAL);
    EXPECT_EQ(sfx.dos_error, 0);
    EXPECT_TRUE(Calls().empty());
  }
  EXPECT_EQ(tree_.ReadFile("f"), "data");
}

TEST_P(FileTest, MissingFileWithoutCreate) {
  EXPECT_EQ(FileOpen(tree_.Path("missing").c_str(), kOwnFileFlags), -1);
  EXPECT_EQ(sfx.err_no, ERRNO_ENOENT);
  EXPECT_EQ(sfx.dos_error, plat::ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(tree_.Exists("missing"));
  EXPECT_TRUE(Called(0x716C));
  // Comparing with classic() checks both ways: the classic run asks 716Ch first and then falls
  // back to 3D00h, while the long-name run must not make the second call.
  EXPECT_EQ(Called(0x3D00), classic());  // access value 0, no sharing bits
}

TEST_P(FileTest, MissingFolderOfTheName) {
  EXPECT_EQ(FileOpen(tree_.Path("nowhere/f").c_str(), kOutputFlags, kOutputPermission), -1);
  EXPECT_EQ(sfx.err_no, ERRNO_ENOENT);
}

TEST_P(FileTest, OwnFileOpensReadOnly) {
  tree_.WriteFile("own", "0123456789");
  plat::HFILE handle = FileOpen(tree_.DosPath("own").c_str(), kOwnFileFlags);
  ASSERT_GT(handle, 0);
  char buffer[16] = {};
  EXPECT_EQ(FileRead(handle, buffer, 4), 4);
  EXPECT_EQ(std::string(buffer, 4), "0123");
  // The failure of a write shows as ERRNO_EBADF even though DOS said access denied, a code that
  // MapDosError would turn into 13. The exact cause stays in dos_error.
  EXPECT_EQ(FileWrite(handle, "x", 1), -1);
  EXPECT_EQ(sfx.err_no, ERRNO_EBADF);
  EXPECT_EQ(sfx.dos_error, plat::ERROR_ACCESS_DENIED);
  EXPECT_EQ(FileClose(handle), 0);
  EXPECT_EQ(tree_.ReadFile("own"), "0123456789");
}

TEST_P(FileTest, OutputFlagsCutAnExistingFile) {
  tree_.WriteFile("out", "old content that is long");
  sfx.err_no = 13;
  plat::HFILE handle = FileOpen(tree_.Path("out").c_str(), kOutputFlags, kOutputPermission);
  ASSERT_GT(handle, 0);
  EXPECT_EQ(sfx.err_no, 13) << "a successful open leaves err_no alone";
  EXPECT_EQ(sfx.dos_error, 0);
  EXPECT_EQ(tree_.SizeOf("out"), 0);
  EXPECT_EQ(FileWrite(handle, "new", 3), 3);
  EXPECT_EQ(FileSeek(handle, 0, SEEK_FROM_START), 0);
  char buffer[8] = {};
  EXPECT_EQ(FileRead(handle, buffer, sizeof(buffer)), 3) << "opened for reading too";
  EXPECT_EQ(FileClose(handle), 0);
  EXPECT_EQ(tree_.ReadFile("out"), "new");
  // The classic system creates with 3Ch, which cuts the file by itself.
  EXPECT_EQ(Called(0x3C00), classic());
  EXPECT_FALSE(Called(0x3D02));
}

TEST_P(FileTest, OutputFlagsCreateAMissingFile) {
  plat::HFILE handle = FileOpen(tree_.Path("new").c_str(), kOutputFlags, kOutputPermission);
  ASSERT_GT(handle, 0);
  EXPECT_EQ(FileWrite(handle, "abc", 3), 3);
  EXPECT_EQ(FileClose(handle), 0);
  EXPECT_EQ(tree_.ReadFile("new"), "abc");
  // The permission word has no effect: a normal file, writable by its owner.
  EXPECT_TRUE(tree_.ModeOf("new") & S_IWUSR);
}

TEST_P(FileTest, ExclusiveCreateNeverTakesAnExistingName) {
  constexpr uint16_t kExclusive = kOutputFlags | OPEN_EXCLUSIVE;
  tree_.WriteFile("mine", "the user's own");
  // The link's target does not exist, yet the name itself is taken. An open that followed the link
  // would create "nowhere", which the check after the loop rules out.
  ASSERT_EQ(symlink(tree_.Path("nowhere").c_str(), tree_.Path("dangling").c_str()), 0);
  for (const char* taken : {"mine", "dangling"}) {
    SCOPED_TRACE(taken);
    EXPECT_EQ(FileOpen(tree_.Path(taken).c_str(), kExclusive, kOutputPermission), -1);
    EXPECT_EQ(sfx.dos_error, plat::ERROR_FILE_EXISTS);
  }
  EXPECT_EQ(tree_.ReadFile("mine"), "the user's own");
  EXPECT_FALSE(tree_.Exists("nowhere"));
  plat::HFILE handle = FileOpen(tree_.Path("new").c_str(), kExclusive, kOutputPermission);
  ASSERT_GT(handle, 0);
  EXPECT_EQ(FileWrite(handle, "abc", 3), 3);
  EXPECT_EQ(FileClose(handle), 0);
  EXPECT_EQ(tree_.ReadFile("new"), "abc");
}

TEST_P(FileTest, TruncateWithoutCreateCutsEitherWay) {
  tree_.WriteFile("t", "some bytes");
  plat::HFILE handle = FileOpen(tree_.Path("t").c_str(), OPEN_WRITE | OPEN_TRUNCATE);
  ASSERT_GT(handle, 0);
  EXPECT_EQ(tree_.SizeOf("t"), 0);
  EXPECT_EQ(FileClose(handle), 0);
  // The classic open has no truncation of its own: seek and a zero write.
  EXPECT_EQ(Called(0x3D01), classic());
  // The log compares all of ax and this test writes nothing itself, so a 4000h entry can only come
  // from the open. The long-name run must cut without it.
  EXPECT_EQ(Called(0x4000), classic());
}

TEST_P(FileTest, WritableOpenRefusesALinkInTheLastPart) {
  tree_.WriteFile("target", "keep");
  ASSERT_EQ(symlink(tree_.Path("target").c_str(), tree_.Path("link").c_str()), 0);
  EXPECT_EQ(FileOpen(tree_.Path("link").c_str(), kOutputFlags, kOutputPermission), -1);
  EXPECT_EQ(sfx.err_no, ERRNO_EACCES);
  EXPECT_EQ(tree_.ReadFile("target"), "keep");
}

TEST_P(FileTest, FolderIsNoFile) {
  tree_.MakeFolder("dir");
  EXPECT_EQ(FileOpen(tree_.Path("dir").c_str(), kOwnFileFlags), -1);
  EXPECT_EQ(sfx.err_no, ERRNO_EACCES);
}

TEST_P(FileTest, NameTooLongForTheCopy) {
  std::string name = tree_.Path(std::string(300, 'n'));
  // The host could refuse a 300-character name by itself, so err_no alone proves little; the empty
  // log shows that the file layer gave up before any DOS call.
  ClearCalls();
  EXPECT_EQ(FileOpen(name.c_str(), kOutputFlags, kOutputPermission), -1);
  EXPECT_EQ(sfx.err_no, ERRNO_ENOENT);
  EXPECT_TRUE(Calls().empty());
}

TEST_P(FileTest, ReadAtTheEndGivesZero) {
  tree_.WriteFile("r", "12345");
  plat::HFILE handle = FileOpen(tree_.Path("r").c_str(), kOwnFileFlags);
  ASSERT_GT(handle, 0);
  char buffer[8];
  // An old err_no must come through both reads unchanged. A caller tells the end of the file from
  // a failure by the return value, 0 against -1, and not by err_no.
  sfx.err_no = 24;
  EXPECT_EQ(FileRead(handle, buffer, 8), 5) << "a short count at the end";
  EXPECT_EQ(FileRead(handle, buffer, 8), 0);
  EXPECT_EQ(sfx.err_no, 24);
  EXPECT_EQ(sfx.dos_error, 0);
  EXPECT_EQ(FileClose(handle), 0);
}

TEST_P(FileTest, WriteOfZeroBytesSetsTheLength) {
  tree_.WriteFile("z", "0123456789");
  plat::HFILE handle = FileOpen(tree_.Path("z").c_str(), OPEN_READ_WRITE);
  ASSERT_GT(handle, 0);
  // The length becomes the current position, not the count: with the position at 4, the ten bytes
  // shrink to "0123". The classic open relies on the same call to truncate.
  EXPECT_EQ(FileSeek(handle, 4, SEEK_FROM_START), 4);
  EXPECT_EQ(FileWrite(handle, "ignored", 0), 0);
  EXPECT_EQ(FileClose(handle), 0);
  EXPECT_EQ(tree_.ReadFile("z"), "0123");
}

TEST_P(FileTest, SeekOrigins) {
  tree_.WriteFile("s", std::string(100, 's'));
  plat::HFILE handle = FileOpen(tree_.Path("s").c_str(), kOwnFileFlags);
  ASSERT_GT(handle, 0);
  EXPECT_EQ(FileSeek(handle, 10, SEEK_FROM_START), 10);
  EXPECT_EQ(FileSeek(handle, 5, SEEK_FROM_CURRENT), 15);
  // With 100 bytes in the file, -1 from the end is 99. The next offset, 70000, does not fit in 16
  // bits, so both halves of it must reach DOS and come back in the result.
  EXPECT_EQ(FileSeek(handle, -1, SEEK_FROM_END), 99);
  EXPECT_EQ(FileSeek(handle, 70000, SEEK_FROM_START), 70000) << "past 64 KB, past the end";

  ClearCalls();
  sfx.dos_error = 5;
  EXPECT_EQ(static_cast<uint32_t>(FileSeek(handle, 0, 3)), 0xFFFFFFFFu);
  EXPECT_EQ(sfx.err_no, ERRNO_EINVAL);
  EXPECT_EQ(sfx.dos_error, 0);
  EXPECT_TRUE(Calls().empty());

  EXPECT_EQ(FileSeek(handle, -5, SEEK_FROM_START), -1);
  EXPECT_EQ(sfx.err_no, ERRNO_EBADF);
  EXPECT_NE(sfx.dos_error, 0);
  EXPECT_EQ(FileClose(handle), 0);
}

TEST_P(FileTest, ClosedHandleFailsWithBadHandle) {
  tree_.WriteFile("c", "x");
  plat::HFILE handle = FileOpen(tree_.Path("c").c_str(), kOwnFileFlags);
  ASSERT_GT(handle, 0);
  EXPECT_EQ(FileClose(handle), 0);
  char byte;
  EXPECT_EQ(FileClose(handle), -1);
  EXPECT_EQ(sfx.err_no, ERRNO_EBADF);
  EXPECT_EQ(sfx.dos_error, plat::ERROR_INVALID_HANDLE);
  EXPECT_EQ(FileRead(handle, &byte, 1), -1);
  EXPECT_EQ(FileRead(0, &byte, 1), -1) << "0 is never a handle";
  EXPECT_EQ(sfx.err_no, ERRNO_EBADF);
}

TEST_P(FileTest, SetDateTimeAsLocalTime) {
  plat::HFILE handle = FileOpen(tree_.Path("d").c_str(), kOutputFlags, kOutputPermission);
  ASSERT_GT(handle, 0);
  // 2021-07-14 13:45:30, as ZIP headers carry it.
  uint16_t date = static_cast<uint16_t>(((2021 - 1980) << 9) | (7 << 5) | 14);
  // Seconds are stored in units of two, so 30 becomes 15, and an even second is needed for the
  // exact comparison below.
  uint16_t time = static_cast<uint16_t>((13 << 11) | (45 << 5) | (30 / 2));
  sfx.dos_error = 33;
  sfx.err_no = 24;
  EXPECT_EQ(FileSetDateTime(handle, date, time), 0);
  EXPECT_EQ(sfx.dos_error, 33);
  EXPECT_EQ(sfx.err_no, 24);
  EXPECT_EQ(FileClose(handle), 0);

  struct stat info;
  // The time is read after the close, so closing must not replace the stamp. Converting with
  // localtime_r makes the check hold in whatever zone the tests run.
  ASSERT_EQ(stat(tree_.Path("d").c_str(), &info), 0);
  struct tm local;
  localtime_r(&info.st_mtime, &local);
  EXPECT_EQ(local.tm_year + 1900, 2021);
  EXPECT_EQ(local.tm_mon + 1, 7);
  EXPECT_EQ(local.tm_mday, 14);
  EXPECT_EQ(local.tm_hour, 13);
  EXPECT_EQ(local.tm_min, 45);
  EXPECT_EQ(local.tm_sec, 30);
  EXPECT_NE(FileSetDateTime(handle, date, time), 0) << "a closed handle";
}

TEST_P(FileTest, TooManyOpenFiles) {
  tree_.WriteFile("many", "m");
  std::vector<plat::HFILE> open;
  plat::HFILE handle;
  while ((handle = FileOpen(tree_.Path("many").c_str(), kOwnFileFlags)) != -1) {
    open.push_back(handle);
    ASSERT_LT(open.size(), 10000u);
  }
  EXPECT_EQ(sfx.err_no, ERRNO_EMFILE);
  EXPECT_EQ(sfx.dos_error, plat::ERROR_TOO_MANY_OPEN_FILES);
  EXPECT_GE(open.size(), 10u);
  for (plat::HFILE h : open) EXPECT_EQ(FileClose(h), 0);
  handle = FileOpen(tree_.Path("many").c_str(), kOwnFileFlags);
  EXPECT_GT(handle, 0) << "closed handles are free again";
  FileClose(handle);
}

// Codes 2 and 3 share err_no 2, 4 gives 24, and each other non-zero code in the table falls to 13.
// With 0 the result is 0 and err_no is cleared from 99 too.
TEST(MapDosErrorTest, Table) {
  struct Case {
    int16_t dos_error;
    int16_t err_no;
    int16_t result;
  };
  const Case cases[] = {{0, 0, 0},   {2, 2, -1},  {3, 2, -1},   {4, 24, -1},
                        {5, 13, -1}, {1, 13, -1}, {18, 13, -1}, {0x7100, 13, -1}};
  for (const Case& c : cases) {
    sfx.dos_error = c.dos_error;
    sfx.err_no = 99;
    EXPECT_EQ(MapDosError(), c.result) << c.dos_error;
    EXPECT_EQ(sfx.err_no, c.err_no) << c.dos_error;
    EXPECT_EQ(sfx.dos_error, c.dos_error) << "MapDosError only reads it";
  }
}

// Faults a host rarely shows on demand, through the fault hooks.
class FileFaultTest : public FsTest {
 protected:
  // FsTest::SetUp installs its own DOS handler, so the fault hooks have to follow it or they would
  // be replaced. They need the system passed on, since the fixture's own switch is read by its
  // logging handler.
  void SetUp() override {
    FsTest::SetUp();
    plat::InstallDosFaults();
    plat::SetDosFaultClassic(classic());
  }
};

INSTANTIATE_TEST_SUITE_P(Systems, FileFaultTest,
                         testing::Values(System::kLongNames, System::kClassic), SystemName);

TEST_P(FileFaultTest, ShortWriteMeansAFullDisk) {
  plat::HFILE handle = FileOpen(tree_.Path("full").c_str(), kOutputFlags, kOutputPermission);
  ASSERT_GT(handle, 0);
  EXPECT_EQ(plat::DosFaultCalls(0x716C), 1u);
  // The limit counts over all writes: the first 2048 bytes fit and leave 952, so the second write
  // is cut short and becomes -1. Those 952 bytes stay in the file, hence the final size of 3000.
  plat::SetDosFaultWriteLimit(3000);
  std::string piece(2048, 'p');
  EXPECT_EQ(FileWrite(handle, piece.data(), 2048), 2048);
  // A short count is no DOS error, so the old 9 must give way to 0; ERRNO_ENOSPC with dos_error 0
  // marks a full disk.
  sfx.dos_error = 9;
  EXPECT_EQ(FileWrite(handle, piece.data(), 2048), -1);
  EXPECT_EQ(sfx.err_no, ERRNO_ENOSPC);
  EXPECT_EQ(sfx.dos_error, 0);
  EXPECT_EQ(FileWrite(handle, piece.data(), 1), -1) << "nothing more fits";
  EXPECT_EQ(FileClose(handle), 0);
  EXPECT_EQ(tree_.SizeOf("full"), 3000);
}

TEST_P(FileFaultTest, FailedWriteIsBadHandle) {
  plat::HFILE handle = FileOpen(tree_.Path("w").c_str(), kOutputFlags, kOutputPermission);
  ASSERT_GT(handle, 0);
  plat::SetDosFaultWriteError(plat::ERROR_WRITE_FAULT);
  EXPECT_EQ(FileWrite(handle, "abc", 3), -1);
  EXPECT_EQ(sfx.err_no, ERRNO_EBADF);
  EXPECT_EQ(sfx.dos_error, plat::ERROR_WRITE_FAULT);
  EXPECT_EQ(FileClose(handle), 0);
}

TEST_P(FileFaultTest, ReadErrorAndShortReadAfterALimit) {
  tree_.WriteFile("r", std::string(5000, 'r'));
  plat::HFILE handle = FileOpen(tree_.Path("r").c_str(), kOwnFileFlags);
  ASSERT_GT(handle, 0);
  char buffer[2048];
  plat::SetDosFaultReadLimit(3000, plat::ERROR_READ_FAULT);
  EXPECT_EQ(FileRead(handle, buffer, 2048), 2048);
  EXPECT_EQ(FileRead(handle, buffer, 2048), -1);
  EXPECT_EQ(sfx.err_no, ERRNO_EBADF);
  EXPECT_EQ(sfx.dos_error, plat::ERROR_READ_FAULT);
  // With an error code of 0 the limit acts as an end of file: 100 bytes, then 0. The file itself
  // still holds far more than that at this point.
  plat::SetDosFaultReadLimit(100, 0);
  EXPECT_EQ(FileRead(handle, buffer, 2048), 100) << "a short count is no failure here";
  EXPECT_EQ(FileRead(handle, buffer, 2048), 0);
  EXPECT_EQ(FileClose(handle), 0);
}

// A real host limit: a file-size limit makes write() stop short with EFBIG, as
// a full disk does; DOS reports that as a short count.
TEST_P(FileTest, HostFileSizeLimitIsAFullDisk) {
  plat::HFILE handle = FileOpen(tree_.Path("big").c_str(), kOutputFlags, kOutputPermission);
  ASSERT_GT(handle, 0);
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // The default action of SIGXFSZ ends the process; with it ignored, write() returns instead and
  // the file layer sees the failure.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit drops, since an unprivileged process could not raise a lowered hard limit
  // again.
  struct rlimit small = saved;
  small.rlim_cur = 3000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string piece(2048, 'b');
  int32_t first = FileWrite(handle, piece.data(), 2048);
  int32_t second = FileWrite(handle, piece.data(), 2048);
  // Results are copied and the limit lifted before the first check of them, because the limit
  // holds for the whole process and would also stop test output going to a file.
  int16_t err_no = sfx.err_no;
  int16_t dos_error = sfx.dos_error;
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(first, 2048);
  EXPECT_EQ(second, -1);
  EXPECT_EQ(err_no, ERRNO_ENOSPC);
  EXPECT_EQ(dos_error, 0);
  EXPECT_EQ(FileClose(handle), 0);
  EXPECT_EQ(tree_.SizeOf("big"), 3000);
}

// The configuration block's temporary file: _lopen's handle serves the file
// layer's write and close.
TEST_P(FileTest, LopenHandleServesTheFileLayer) {
  // The file has to be there already: _lopen does not create one, as the "none" case shows.
  tree_.WriteFile("icon", "");
  plat::HFILE handle = plat::_lopen(tree_.Path("icon").c_str(), plat::OF_WRITE);
  ASSERT_GT(handle, 0);
  EXPECT_EQ(FileWrite(handle, "ICON", 4), 4);
  EXPECT_EQ(FileClose(handle), 0);
  EXPECT_EQ(tree_.ReadFile("icon"), "ICON");
  EXPECT_EQ(plat::_lopen(tree_.Path("none").c_str(), plat::OF_WRITE), plat::HFILE_ERROR);
  handle = plat::_lopen(tree_.Path("icon").c_str(), plat::OF_READ);
  ASSERT_GT(handle, 0);
  EXPECT_EQ(plat::_lclose(handle), 0);
  EXPECT_EQ(plat::_lclose(handle), plat::HFILE_ERROR);
}

}  // namespace
}  // namespace fs_test
