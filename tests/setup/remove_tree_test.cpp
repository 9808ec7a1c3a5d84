// RemoveTree over the real file system: whole trees with read-only, hidden and
// dot entries, pipes, sockets, locked folders and paths longer than any
// buffer, links that must be unlinked and never followed, the guard for
// short paths, keep_temp_files, and the one-second retry rule on a test clock
// with files that cannot be deleted for a while (DOS fault hooks).
#include "setup/remove_tree.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "platform/process.h"
#include "platform/testing/dos_faults.h"
#include "platform/testing/test_host.h"
#include "setup_fixture.h"
#include "state/sfx_state.h"
#include "trap/message_table.h"

namespace setuptest {
namespace {

// A clock that moves 5 ms each time it is read, so a retry loop passes its
// limit after a bounded number of attempts, whatever the machine's speed.
plat::DWORD fake_now = 0;
plat::DWORD SteppingClock() {
  return fake_now += 5;
}

class RemoveTreeTest : public FolderTest {
 protected:
  void SetUp() override {
    FolderTest::SetUp();
    sfx.keep_temp_files = 0;
    sfx.dialog_window = 0;
    target_ = root_ / "PLXR0001";
    outside_ = root_ / "outside";
    WriteText(outside_ / "precious.txt", "keep me");
    ASSERT_EQ(stat((outside_ / "precious.txt").c_str(), &outside_info_), 0);
  }
  void TearDown() override {
    plat::SetTickCountForTest(nullptr);
    plat::ResetDosFaults();
    FolderTest::TearDown();
  }
  int Remove(std::string path) {
    char buffer[262];
    std::strcpy(buffer, path.c_str());
    testing::internal::CaptureStderr();
    int result = RemoveTree(buffer);
    shown_ = testing::internal::GetCapturedStderr();
    return result;
  }
  int Remove() { return Remove(target_.string()); }
  void StartSteppingClock(plat::DWORD start) {
    fake_now = start;
    plat::SetTickCountForTest(SteppingClock);
  }
  void ExpectOutsideUntouched() {
    EXPECT_EQ(EntriesUnder(outside_), std::set<std::string>{"precious.txt"});
    struct stat info {};
    ASSERT_EQ(stat((outside_ / "precious.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode, outside_info_.st_mode);
    EXPECT_EQ(info.st_ino, outside_info_.st_ino);
  }
  // Deletions of files the DOS layer saw (short and long-name forms).
  static plat::DWORD Deletions() {
    return plat::DosFaultCalls(0x4100) + plat::DosFaultCalls(0x7141);
  }

  fs::path target_;
  fs::path outside_;
  struct stat outside_info_ {};
  std::string shown_;
};

TEST_F(RemoveTreeTest, RemovesEverythingBelowAndTheFolder) {
  WriteText(target_ / "setup.sh", "x");
  WriteText(target_ / "a" / "b" / "deep.txt", "x");
  WriteText(target_ / "a" / ".hidden", "x");
  WriteText(target_ / ".config" / "settings", "x");
  WriteText(target_ / "ro" / "locked.txt", "x");
  WriteText(target_ / "a" / "readonly.txt", "x");
  fs::create_directories(target_ / "empty" / "emptier");
  chmod((target_ / "a" / "readonly.txt").c_str(), 0444);
  chmod((target_ / "ro" / "locked.txt").c_str(), 0444);
  chmod((target_ / "ro").c_str(), 0555);  // a folder the setup program made read-only
  EXPECT_EQ(Remove(), 1);
  EXPECT_FALSE(fs::exists(target_));
  EXPECT_TRUE(shown_.empty()) << shown_;
  ExpectOutsideUntouched();
}

// What a setup program may leave besides files and folders: pipes, sockets,
// folders without any rights, paths far longer than any buffer of ours.  All
// of it goes, and nothing is opened on the way (a pipe would block).
TEST_F(RemoveTreeTest, PipesSocketsLockedFoldersAndLongPathsGoToo) {
  fs::create_directories(target_);
  ASSERT_EQ(mkfifo((target_ / "fifo").c_str(), 0600), 0);
  int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, (target_ / "sock").c_str());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(sock);
  WriteText(target_ / "locked" / "inner" / "f.txt", "x");
  chmod((target_ / "locked" / "inner").c_str(), 0);
  chmod((target_ / "locked").c_str(), 0);
  fs::path deep = target_;
  for (int i = 0; i < 6; ++i) deep /= std::string(60, 'd');
  WriteText(deep / "far.txt", "x");
  ASSERT_GT(deep.string().size(), 360u);
  EXPECT_EQ(Remove(), 1);
  EXPECT_FALSE(fs::exists(fs::symlink_status(target_)));
  ExpectOutsideUntouched();
}

TEST_F(RemoveTreeTest, LinksAreUnlinkedNeverFollowed) {
  WriteText(target_ / "file.txt", "x");
  fs::create_directory_symlink(outside_, target_ / "to-outside");
  fs::create_directory(target_ / "sub");
  fs::create_symlink(outside_ / "precious.txt", target_ / "sub" / "to-file");
  fs::create_symlink(root_ / "nowhere", target_ / "dangling");
  fs::create_directory_symlink("..", target_ / "sub" / "up");
  EXPECT_EQ(Remove(), 1);
  EXPECT_FALSE(fs::exists(fs::symlink_status(target_)));
  ExpectOutsideUntouched();
  EXPECT_TRUE(fs::exists(root_ / "outside"));
}

TEST_F(RemoveTreeTest, NamesHoldingABackslashNeverReachOutside) {
  // A setup program may write ..\outside\precious.txt as one host name; read as
  // our path it would name the file next to the folder.
  WriteText(target_ / "..\\outside\\precious.txt", "x");
  fs::create_directories(target_ / "..\\outside");
  WriteText(target_ / "sub" / "file.txt", "x");
  EXPECT_EQ(Remove(), 0);
  ExpectOutsideUntouched();
  // Only what cannot be named stays, and the folder that holds it.
  EXPECT_EQ(EntriesUnder(target_),
            (std::set<std::string>{"..\\outside", "..\\outside\\precious.txt"}));
}

TEST_F(RemoveTreeTest, KeepTempFilesRemovesNothingAndSaysNothing) {
  WriteText(target_ / "a" / "file.txt", "x");
  sfx.keep_temp_files = 1;
  EXPECT_EQ(Remove(), 0);
  EXPECT_EQ(EntriesUnder(target_), (std::set<std::string>{"a", "a/file.txt"}));
  EXPECT_TRUE(shown_.empty()) << shown_;
}

TEST_F(RemoveTreeTest, ShortPathsAreRefusedWithFolderError) {
  fs::current_path(root_);
  WriteText(root_ / "abc" / "file.txt", "x");
  for (const char* path : {"", "C:\\", "abc", "/"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(Remove(path), 0);
    EXPECT_NE(shown_.find(MessageText(MSG_FOLDER_ERROR)), std::string::npos) << shown_;
  }
  EXPECT_TRUE(fs::exists(root_ / "abc" / "file.txt"));
  ExpectOutsideUntouched();
}

TEST_F(RemoveTreeTest, TrailingSeparatorStillRemovesTheFolder) {
  WriteText(target_ / "a" / "file.txt", "x");
  EXPECT_EQ(Remove(target_.string() + "\\"), 1);
  EXPECT_FALSE(fs::exists(target_));
}

TEST_F(RemoveTreeTest, AFileBusyForHalfASecondIsRetriedAndRemoved) {
  WriteText(target_ / "busy.dll", "x");
  WriteText(target_ / "sub" / "other.txt", "x");
  StartSteppingClock(100000);
  plat::InstallDosFaults();
  plat::SetDosFaultUndeletable("busy.dll", 100000 + 500);
  EXPECT_EQ(Remove(), 1);
  EXPECT_FALSE(fs::exists(target_));
  // One deletion for other.txt, and for busy.dll the first and the retries:
  // about 500 ms of 5-ms steps, each attempt reading the clock once or twice.
  EXPECT_GT(Deletions(), 10u);
  EXPECT_LT(Deletions(), 120u);
}

TEST_F(RemoveTreeTest, AFileBusyForTwoSecondsKeepsItselfAndItsFolderChain) {
  WriteText(target_ / "keep" / "deeper" / "busy.dll", "x");
  WriteText(target_ / "gone1" / "file.txt", "x");
  WriteText(target_ / "gone2" / "x" / "file.txt", "x");
  WriteText(target_ / "top.txt", "x");
  StartSteppingClock(100000);
  plat::InstallDosFaults();
  plat::SetDosFaultUndeletable("busy.dll", 100000 + 2000);
  EXPECT_EQ(Remove(), 0);
  // The stubborn file, its folder and the folders above it stay; the rest goes.
  std::set<std::string> left = EntriesUnder(target_);
  EXPECT_TRUE(left.count("keep/deeper/busy.dll"));
  EXPECT_EQ(left.count("gone1"), 0u);
  EXPECT_EQ(left.count("gone2"), 0u);
  EXPECT_EQ(left.count("top.txt"), 0u);
  for (const std::string& entry : left) {
    EXPECT_TRUE(entry == "keep" || entry == "keep/deeper" || entry == "keep/deeper/busy.dll")
        << entry;
  }
  // The wait ran out after one second of the clock, not at once and not at two.
  EXPECT_GE(fake_now, 100000u + 1000u);
  EXPECT_LT(fake_now, 100000u + 1500u);
}

TEST_F(RemoveTreeTest, ALimitThatWrapsEndsTheRetriesAtOnce) {
  WriteText(target_ / "busy.dll", "x");
  StartSteppingClock(0xFFFFFFFFu - 200);
  plat::InstallDosFaults();
  plat::SetDosFaultUndeletable("busy.dll", 0xFFFFFFFFu);
  EXPECT_EQ(Remove(), 0);
  EXPECT_TRUE(fs::exists(target_ / "busy.dll"));
  EXPECT_EQ(Deletions(), 1u);
}

}  // namespace
}  // namespace setuptest
