// The held folder's walks: a path inside it is reached from the folder's own
// descriptor, and the folder found by one walk serves the next path in the
// same folder only while nothing can have changed the tree behind our back.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "fs/directories.h"
#include "fs/files.h"
#include "fs_fixture.h"
#include "platform/dos.h"
#include "platform/process.h"
#include "platform/user.h"
#include "state/sfx_state.h"

namespace fs_test {
namespace {

constexpr uint16_t kOutputFlags = 0x8302;
constexpr uint16_t kOutputPermission = 0x0180;

// Creates `path` through the file layer with `text` in it; true when it was made.
bool CreateWith(const std::string& path, const std::string& text) {
  plat::HFILE handle = FileOpen(path.c_str(), kOutputFlags, kOutputPermission);
  if (handle <= 0) return false;
  bool written = FileWrite(handle, text.data(), static_cast<uint16_t>(text.size())) ==
                 static_cast<int32_t>(text.size());
  return FileClose(handle) == 0 && written;
}

// Runs a shell command as a started program and waits for it to end.
void RunStarted(const std::string& command) {
  plat::UINT started = plat::WinExec(command.c_str(), plat::SW_SHOWNORMAL);
  ASSERT_GE(started, 32u) << command;
  auto instance = static_cast<plat::HINSTANCE>(started);
  while (plat::GetModuleUsage(instance) > 0) usleep(1000);
}

class HeldFolderTest : public testing::Test {
 protected:
  void SetUp() override {
    tree_.MakeFolder("run");
    tree_.MakeFolder("outside");
    ASSERT_TRUE(plat::HoldFolder(tree_.Path("run").c_str()));
    ASSERT_EQ(MakeFolder(tree_.Path("run/a").c_str()), 0);
    ASSERT_EQ(MakeFolder(tree_.Path("run/a/b").c_str()), 0);
    // The first file walks to run/a/b; the next ones in that folder start there.
    ASSERT_TRUE(CreateWith(tree_.Path("run/a/b/one.txt"), "one"));
  }
  void TearDown() override { plat::ReleaseFolder(); }

  TempTree tree_;
};

// Files of one folder and of others, in turn, each land where its own path
// says.
TEST_F(HeldFolderTest, PathsInTurnLandInTheirOwnFolders) {
  ASSERT_EQ(MakeFolder(tree_.Path("run/a/c").c_str()), 0);
  for (int i = 0; i < 3; ++i) {
    const std::string name = std::to_string(i) + ".txt";
    ASSERT_TRUE(CreateWith(tree_.Path("run/a/b/" + name), "b" + name));
    ASSERT_TRUE(CreateWith(tree_.Path("run/a/c/" + name), "c" + name));
    ASSERT_TRUE(CreateWith(tree_.Path("run/top" + name), "top" + name));
  }
  for (int i = 0; i < 3; ++i) {
    const std::string name = std::to_string(i) + ".txt";
    EXPECT_EQ(tree_.ReadFile("run/a/b/" + name), "b" + name);
    EXPECT_EQ(tree_.ReadFile("run/a/c/" + name), "c" + name);
    EXPECT_EQ(tree_.ReadFile("run/top" + name), "top" + name);
  }
}

// A folder removed and made again is a new folder: the next file goes into
// it, not into the one that was removed.  Removed and made by names relative
// to the current folder, as the removal of a run names them.
TEST_F(HeldFolderTest, FolderMadeAgainAfterItsRemovalIsTheOneUsed) {
  ASSERT_EQ(ChangeFolder(tree_.Path("run/a").c_str()), 0);
  ASSERT_EQ(RemoveFile(".\\b\\one.txt"), 0);
  char folder[] = ".\\b";
  ASSERT_EQ(RemoveFolder(folder), 0);
  ASSERT_EQ(MakeFolder(".\\b"), 0);
  ASSERT_TRUE(CreateWith(tree_.Path("run/a/b/two.txt"), "two"));
  EXPECT_EQ(tree_.ReadFile("run/a/b/two.txt"), "two");
}

// A started program may rearrange the folder: a level it moved away and put
// a link in place of is refused again afterwards, and nothing lands behind
// the link or in the level moved away.
TEST_F(HeldFolderTest, LevelSwappedByAStartedProgramIsRefused) {
  const std::string run = tree_.Path("run");
  RunStarted("/bin/sh -c \"mv '" + run + "/a/b' '" + run + "/a/moved' && ln -s '" +
             tree_.Path("outside") + "' '" + run + "/a/b'\"");
  ASSERT_TRUE(tree_.Exists("run/a/moved/one.txt"));
  EXPECT_FALSE(CreateWith(tree_.Path("run/a/b/two.txt"), "two"));
  EXPECT_FALSE(tree_.Exists("outside/two.txt"));
  EXPECT_FALSE(tree_.Exists("run/a/moved/two.txt"));
}

}  // namespace
}  // namespace fs_test
