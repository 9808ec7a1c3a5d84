// GetTempFileName and GetWindowsDirectory on real folders, with the
// environment pointed at the test's own tree; and the fault settings a real
// stub process takes from its environment.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>

#include "fs/directories.h"
#include "fs/files.h"
#include "fs_fixture.h"
#include "platform/dos_model/dos_services.h"
#include "platform/testing/dos_faults.h"
#include "state/sfx_state.h"
#include "state/test_control.h"

namespace fs_test {
namespace {

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  // A null value unsets the variable. The old value is copied before the change because setenv or
  // unsetenv may invalidate the pointer getenv returned.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (had_) {
      setenv(name_.c_str(), old_.c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_, old_;
  // Tells a variable that was unset from one that was set but empty, which the destructor restores
  // differently.
  bool had_ = false;
};

// lstat reports on a link itself and not on its target. A path that cannot be read gives 0, the
// same as a mode without any bits.
mode_t ModeOfPath(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

TEST(TempFileTest, NewPrivateFileInTmpdir) {
  TempTree tree;
  // The slash at the end must not be doubled in the result: the prefix checked below holds exactly
  // one.
  ScopedEnv tmpdir("TMPDIR", (tree.root() + "/").c_str());
  std::set<std::string> names;
  for (int i = 0; i < 20; ++i) {
    char name[144];
    // A number of 0 asks for a unique name and also creates the file, which is why the file can be
    // examined below.
    ASSERT_NE(plat::GetTempFileName(0, "PLXR", 0, name), 0);
    std::string path = name;
    // rfind with position 0 can match only at the start, so this is a test for a prefix.
    EXPECT_EQ(path.rfind(tree.root() + "/PLXR", 0), 0u) << path;
    EXPECT_GT(path.size(), (tree.root() + "/PLXR").size()) << "a unique part follows";
    struct stat info;
    ASSERT_EQ(lstat(name, &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_size, 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    names.insert(path);
  }
  // The files are not deleted between the calls, so each call has to step past the names already
  // taken.
  EXPECT_EQ(names.size(), 20u);
}

TEST(TempFileTest, ReservedNameBecomesTheFolder) {
  // What the dialog does: reserve the name, delete the file, make the folder.
  TempTree tree;
  ScopedEnv tmpdir("TMPDIR", tree.root().c_str());
  StateTestControl(StateTest::kResetState);
  char name[262];
  ASSERT_NE(plat::GetTempFileName(0, "PLXR", 0, name), 0);
  // The reserved file has to go first, since a folder cannot be made under a name that exists.
  EXPECT_EQ(RemoveFile(name), 0);
  EXPECT_EQ(MakeFolder(name), 0);
  EXPECT_TRUE(plat::LastFolderWasCreated());
  EXPECT_EQ(ModeOfPath(name), 0700u);
  EXPECT_EQ(EnterFolder(name), 0);
  // Going through ".." leaves the folder again before it is removed.
  std::string parent = std::string(name) + "\\..";
  EXPECT_EQ(EnterFolder(parent.c_str()), 0);
  char short_form[262];
  ToShortPath(short_form, name);
  EXPECT_STREQ(short_form, name);
  EXPECT_EQ(RemoveFolder(short_form), 0);
}

TEST(TempFileTest, UnusableTmpdirsArePassedOver) {
  TempTree tree;
  tree.WriteFile("file", "");
  std::string file = tree.Path("file");
  // The empty string and the null pointer are separate cases: TMPDIR set to nothing, and TMPDIR
  // not set at all.
  const char* unusable[] = {"/nonexistent-folder-for-test", "relative/folder", file.c_str(), "",
                            nullptr};
  for (const char* value : unusable) {
    SCOPED_TRACE(value ? value : "(unset)");
    ScopedEnv tmpdir("TMPDIR", value);
    char name[144];
    ASSERT_NE(plat::GetTempFileName(0, "PLXR", 0, name), 0);
    EXPECT_EQ(std::string(name).rfind("/tmp/PLXR", 0), 0u) << name;
    // The file was made in the real /tmp, outside the test's tree, so the test has to delete it
    // itself.
    unlink(name);
  }
}

// A number other than 0 is returned unchanged and written in upper-case hexadecimal behind the
// prefix: 0x1A2B gives PLXR1A2B. No file is created, so the name is not reserved.
TEST(TempFileTest, GivenNumberOnlyFormsTheName) {
  TempTree tree;
  ScopedEnv tmpdir("TMPDIR", tree.root().c_str());
  char name[144];
  EXPECT_EQ(plat::GetTempFileName(0, "PLXR", 0x1A2B, name), 0x1A2B);
  EXPECT_EQ(std::string(name), tree.root() + "/PLXR1A2B");
  EXPECT_FALSE(tree.Exists("PLXR1A2B"));
}

TEST(TempFileTest, NameThatDoesNotFitIsNotMade) {
  TempTree tree;
  // 140 characters and "/PLXR" already make 145, more than the 144 bytes of the buffer, however
  // short the path of the tree is.
  std::string deep = std::string(140, 'd');
  tree.MakeFolder(deep);
  ScopedEnv tmpdir("TMPDIR", tree.Path(deep).c_str());
  char name[144] = "untouched";
  // No room in 144 bytes: the next candidate, /tmp, is taken instead.
  ASSERT_NE(plat::GetTempFileName(0, "PLXR", 0, name), 0);
  EXPECT_EQ(std::string(name).rfind("/tmp/PLXR", 0), 0u);
  unlink(name);
}

class WindowsDirectoryTest : public testing::Test {
 protected:
  // The folder, or "" when it is refused.
  std::string Get() {
    char buffer[261];
    plat::UINT length = plat::GetWindowsDirectory(buffer, sizeof(buffer));
    // Even when refused, the buffer holds a string. A path built on it must fail with ENOENT, so
    // that a caller ignoring the result creates nothing anywhere.
    if (length == 0) {
      // What a caller that does not look at the result builds on fails.
      std::string fallback = std::string(buffer) + "\\PLQ00000";
      EXPECT_EQ(MakeFolder(fallback.c_str()), -1) << fallback;
      EXPECT_EQ(sfx.err_no, ERRNO_ENOENT);
      return "";
    }
    // On success the length leaves out the terminating zero, unlike the size returned for a buffer
    // that is too small.
    EXPECT_EQ(length, std::string(buffer).size());
    return buffer;
  }
  TempTree tree_;
};

TEST_F(WindowsDirectoryTest, MadeUnderXdgDataHome) {
  ScopedEnv data("XDG_DATA_HOME", tree_.Path("data").c_str());
  // Neither "data" nor the folder below it exists yet; both are made by this call, and both must
  // be private.
  EXPECT_EQ(Get(), tree_.Path("data/corvane-sfx"));
  EXPECT_EQ(tree_.ModeOf("data/corvane-sfx"), 0700u);
  EXPECT_EQ(tree_.ModeOf("data"), 0700u);
  EXPECT_EQ(Get(), tree_.Path("data/corvane-sfx")) << "an existing private folder serves";
}

TEST_F(WindowsDirectoryTest, HomeWhenXdgIsUnsetOrRelative) {
  ScopedEnv home("HOME", tree_.Path("home").c_str());
  tree_.MakeFolder("home");
  // The cast gives both elements the same type; a bare nullptr beside a string literal would leave
  // the list's type undeducible. A relative path must count as unset, so both rounds expect the
  // folder under HOME.
  for (const char* xdg : {static_cast<const char*>(nullptr), "relative/data"}) {
    ScopedEnv data("XDG_DATA_HOME", xdg);
    EXPECT_EQ(Get(), tree_.Path("home/.local/share/corvane-sfx"));
  }
}

TEST_F(WindowsDirectoryTest, RefusesAFolderOthersCouldHavePrepared) {
  ScopedEnv data("XDG_DATA_HOME", tree_.Path("data").c_str());
  tree_.MakeFolder("data");
  tree_.MakeFolder("elsewhere");
  std::string folder = tree_.Path("data/corvane-sfx");

  ASSERT_EQ(symlink(tree_.Path("elsewhere").c_str(), folder.c_str()), 0);
  EXPECT_EQ(Get(), "") << "a link";
  // This removes the link alone and frees the name for the real folder made next.
  ASSERT_EQ(unlink(folder.c_str()), 0);

  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  // The mode given to mkdir is cut by the umask, for example 0777 to 0755 under 022, so chmod sets
  // the bits exactly.
  ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
  EXPECT_EQ(Get(), "") << "writable by others";
  ASSERT_EQ(chmod(folder.c_str(), 0770), 0);
  EXPECT_EQ(Get(), "") << "writable by the group";

  // The mode is made acceptable again first, so that in the next check the owner alone can be the
  // reason for refusal. Giving a folder to another user needs root, hence the condition.
  ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
  if (geteuid() == 0) {
    ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
    EXPECT_EQ(Get(), "") << "another user's";
    ASSERT_EQ(chown(folder.c_str(), 0, 0), 0);
  }
  // The same folder is accepted once its state is right, so the earlier refusals came from that
  // state and were not remembered.
  EXPECT_EQ(Get(), folder);
}

TEST_F(WindowsDirectoryTest, SmallBufferGetsTheSizeNeeded) {
  ScopedEnv data("XDG_DATA_HOME", tree_.Path("data").c_str());
  std::string folder = tree_.Path("data/corvane-sfx");
  char small[8] = "junk";
  // The result counts the terminating zero, hence the + 1, and so is the buffer size a second call
  // would need.
  EXPECT_EQ(plat::GetWindowsDirectory(small, sizeof(small)), folder.size() + 1);
  EXPECT_STREQ(small, "Z:") << "no part of the folder's name";
}

TEST(EnvironmentFaultTest, StubProcessFaultsFromTheEnvironment) {
  TempTree tree;
  StateTestControl(StateTest::kResetState);
  {
    // The variable is needed only while the settings are read. The guard ends with this block, and
    // the faults stay in force until ResetDosFaults.
    ScopedEnv faults("SFX_TEST_DOS_FAULTS", "classic,mkdir-fail,undeletable=stuck.exe:100000");
    plat::ApplyDosFaultsFromEnvironment();
  }
  EXPECT_EQ(LfnSupported(), 0);
  EXPECT_EQ(MakeFolder(tree.Path("x").c_str()), -1);
  EXPECT_EQ(sfx.err_no, ERRNO_ENOENT);
  EXPECT_EQ(plat::DosFaultCalls(0x3900), 1u) << "the classic form after 7100h";
  tree.WriteFile("stuck.exe", "");
  EXPECT_EQ(RemoveFile(tree.Path("stuck.exe").c_str()), plat::ERROR_ACCESS_DENIED);
  plat::ResetDosFaults();
  EXPECT_EQ(LfnSupported(), 1);
  // The same file can be removed after the reset, which shows that the fault and not the file
  // caused the earlier error.
  EXPECT_EQ(RemoveFile(tree.Path("stuck.exe").c_str()), 0);
}

}  // namespace
}  // namespace fs_test
