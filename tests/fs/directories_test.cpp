// The directory services on real folders, on both systems: long-name services
// first, the classic ones when 71xxh answers 7100h.
#include "fs/directories.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

#include "fs/files.h"
#include "fs_fixture.h"
#include "platform/process.h"
#include "platform/testing/dos_faults.h"
#include "platform/testing/test_host.h"
#include "state/sfx_state.h"
#include "state/test_control.h"

namespace fs_test {
namespace {

// Adds nothing to FsTest; it gives these tests a suite name of their own, so that the
// instantiation below applies to them alone.
class DirectoryTest : public FsTest {};

// Each TEST_P below runs once per system, and classic() picks the expected value where the two
// differ. The DirectoryFaultTest cases at the end are plain TESTs and run once.
INSTANTIATE_TEST_SUITE_P(Systems, DirectoryTest,
                         testing::Values(System::kLongNames, System::kClassic), SystemName);

// A failed getcwd gives an empty string, which matches no real path, so a comparison with it fails
// rather than passes by accident.
std::string CurrentFolder() {
  char cwd[PATH_MAX];
  return getcwd(cwd, sizeof(cwd)) ? cwd : "";
}

// The volume service must be asked on the classic system too: the 0 there has to come from its
// answer.
TEST_P(DirectoryTest, LfnSupportedOnlyWithTheVolumeService) {
  EXPECT_EQ(LfnSupported(), classic() ? 0 : 1);
  EXPECT_TRUE(Called(0x71A0));
}

TEST_P(DirectoryTest, FindEntry) {
  tree_.WriteFile("file.txt", "x");
  tree_.MakeFolder("folder");
  EXPECT_EQ(FindEntry(tree_.DosPath("file.txt").c_str()), 0);
  EXPECT_EQ(FindEntry(tree_.Path("missing").c_str()), -1);
  EXPECT_EQ(sfx.err_no, ERRNO_ENOENT);
  // A missing parent folder gives the same code as a missing file, so callers cannot tell the two
  // apart by err_no.
  EXPECT_EQ(FindEntry(tree_.Path("nowhere/file").c_str()), -1);
  EXPECT_EQ(sfx.err_no, ERRNO_ENOENT);
  // The classic search asks for ordinary files only, so a folder is not found
  // there; the long-name search admits folders.
  EXPECT_EQ(FindEntry(tree_.Path("folder").c_str()), classic() ? -1 : 0);
  // The long-name system must not fall back to 4E00h, even for the names that were not found
  // above.
  EXPECT_EQ(Called(0x4E00), classic());
  EXPECT_EQ(Called(0x71A1), !classic()) << "the long-name search is closed at once";
}

// FindEntry may run while a caller's own search is under way, so it must leave both that search's
// block and the DOS transfer area address as they were.
TEST_P(DirectoryTest, FindEntryKeepsTheTransferArea) {
  tree_.WriteFile("a", "x");
  FindBlock block{};
  ASSERT_EQ(FindFirst(tree_.Path("*").c_str(), 0x12, &block), 0);
  // The first match of "*" is not fixed, so its name is saved for the comparison instead of being
  // assumed.
  std::string first = block.name;
  EXPECT_EQ(FindEntry(tree_.Path("a").c_str()), 0);
  // FindNext uses the block it is given; the transfer area was restored too.
  plat::DosRegs get;
  // Function 2Fh returns the current transfer area in ES:BX. It must still be the block FindFirst
  // was given.
  get.ax = 0x2F00;
  plat::DOS3Call(get);
  EXPECT_EQ(get.es_bx, &block);
  EXPECT_EQ(std::string(block.name), first) << "FindEntry used its own block";
}

TEST_P(DirectoryTest, MakeFolder) {
  // A stale code is planted so that the 0 expected below proves that success clears err_no.
  sfx.err_no = 5;
  EXPECT_EQ(MakeFolder(tree_.Path("new").c_str()), 0);
  EXPECT_EQ(sfx.err_no, 0);
  EXPECT_TRUE(plat::LastFolderWasCreated());
  EXPECT_EQ(tree_.ModeOf("new"), 0700u);

  // Success is returned, yet err_no and dos_error keep the refusal. LastFolderWasCreated is what
  // tells a new folder from one that was already there.
  EXPECT_EQ(MakeFolder(tree_.DosPath("new").c_str()), 0) << "an existing folder counts as made";
  EXPECT_EQ(sfx.err_no, ERRNO_EACCES);
  EXPECT_EQ(sfx.dos_error, plat::ERROR_ACCESS_DENIED);
  EXPECT_FALSE(plat::LastFolderWasCreated());

  // Only the last part of a path is made; a missing parent is an error.
  EXPECT_EQ(MakeFolder(tree_.Path("gone/new").c_str()), -1);
  EXPECT_EQ(sfx.err_no, ERRNO_ENOENT);
  EXPECT_FALSE(plat::LastFolderWasCreated());
  EXPECT_EQ(Called(0x3900), classic());
}

TEST_P(DirectoryTest, PathTooLongForTheCopy) {
  std::string path = tree_.Path(std::string(270, 'p'));
  // Emptying the record here lets the last check show that neither function reached DOS with the
  // overlong path.
  ClearCalls();
  EXPECT_EQ(MakeFolder(path.c_str()), -1);
  EXPECT_EQ(sfx.err_no, ERRNO_ENOENT);
  EXPECT_EQ(FindEntry(path.c_str()), -1);
  EXPECT_TRUE(Calls().empty());
}

TEST_P(DirectoryTest, RemoveFileClearsReadOnly) {
  tree_.WriteFile("ro", "x");
  ASSERT_EQ(chmod(tree_.Path("ro").c_str(), 0444), 0);
  EXPECT_EQ(RemoveFile(tree_.DosPath("ro").c_str()), 0);
  EXPECT_FALSE(tree_.Exists("ro"));
  // A POSIX unlink looks at the folder's mode, not the file's, so the attribute call (4301h) is
  // checked as well as the removal.
  EXPECT_TRUE(Called(0x4301));
  // RemoveFile returns the DOS error code itself, not -1 as FindEntry and MakeFolder do.
  EXPECT_EQ(RemoveFile(tree_.Path("ro").c_str()), plat::ERROR_FILE_NOT_FOUND);
}

bool RemoveFilesOfReadOnlyFolders(const std::string& root) {
  // A read-only file in a read-only folder, and a read-only folder holding
  // only an empty sub-folder: both go, as on DOS.
  std::string file = root + "/locked/file";
  // Kept in a named string because RemoveFolder takes a writable path and may shorten it.
  std::string sub = root + "/shut/sub";
  if (RemoveFile(file.c_str()) != 0 || access(file.c_str(), F_OK) == 0) return false;
  return RemoveFolder(sub.data()) == 0 && access(sub.c_str(), F_OK) != 0;
}

// The contents are made before the folders become 0555, since an ordinary user could add nothing
// afterwards. The removal runs as an ordinary user because root is not held back by mode bits.
TEST_P(DirectoryTest, RemovalInReadOnlyFolders) {
  tree_.MakeFolder("locked");
  tree_.WriteFile("locked/file", "x");
  tree_.MakeFolder("shut/sub");
  ASSERT_EQ(chmod(tree_.Path("locked/file").c_str(), 0444), 0);
  ASSERT_EQ(chmod(tree_.Path("locked").c_str(), 0555), 0);
  ASSERT_EQ(chmod(tree_.Path("shut").c_str(), 0555), 0);
  EXPECT_TRUE(AsOrdinaryUser(tree_.root(), RemoveFilesOfReadOnlyFolders));
  EXPECT_FALSE(tree_.Exists("locked/file"));
  EXPECT_FALSE(tree_.Exists("shut/sub"));
}

// True means the deletion was refused as expected, not that it succeeded.
bool DeleteInForeignFolder(const std::string& root) {
  return RemoveFile((root + "/foreign/f").c_str()) == plat::ERROR_ACCESS_DENIED;
}

// The counterpart of RemovalInReadOnlyFolders: the mode is 0555 again, but the folder belongs to
// someone else, so the removal must fail and the mode must stay.
TEST_P(DirectoryTest, ForeignFolderIsNeverMadeWritable) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
  tree_.MakeFolder("foreign");
  tree_.WriteFile("foreign/f", "x");
  ASSERT_EQ(chmod(tree_.Path("foreign").c_str(), 0555), 0);
  EXPECT_TRUE(AsOrdinaryUser(tree_.root(), DeleteInForeignFolder, tree_.Path("foreign")));
  EXPECT_TRUE(tree_.Exists("foreign/f"));
  EXPECT_EQ(tree_.ModeOf("foreign"), 0555u);
}

// chmod follows symbolic links, so clearing read-only through a link would change the file or
// folder it points to. Both links must go while the targets keep their contents and modes.
TEST_P(DirectoryTest, RemoveFileNeverChangesALinksTarget) {
  tree_.MakeFolder("outside");
  tree_.WriteFile("outside/kept", "x");
  ASSERT_EQ(chmod(tree_.Path("outside/kept").c_str(), 0444), 0);
  ASSERT_EQ(chmod(tree_.Path("outside").c_str(), 0555), 0);
  tree_.MakeFolder("inside");
  ASSERT_EQ(symlink(tree_.Path("outside/kept").c_str(), tree_.Path("inside/to_file").c_str()), 0);
  ASSERT_EQ(symlink(tree_.Path("outside").c_str(), tree_.Path("inside/to_folder").c_str()), 0);
  EXPECT_EQ(RemoveFile(tree_.Path("inside/to_file").c_str()), 0);
  EXPECT_EQ(RemoveFile(tree_.Path("inside/to_folder").c_str()), 0);
  EXPECT_FALSE(tree_.Exists("inside/to_file"));
  EXPECT_FALSE(tree_.Exists("inside/to_folder"));
  EXPECT_EQ(tree_.ReadFile("outside/kept"), "x");
  EXPECT_EQ(tree_.ModeOf("outside/kept"), 0444u);
  EXPECT_EQ(tree_.ModeOf("outside"), 0555u);
}

TEST_P(DirectoryTest, RemoveFolder) {
  tree_.MakeFolder("empty");
  std::string path = tree_.DosPath("empty") + "\\";
  EXPECT_EQ(RemoveFolder(path.data()), 0);
  // The backslash is overwritten with a NUL in the caller's buffer. The std::string still counts
  // its old length, hence the comparison through c_str().
  EXPECT_EQ(std::string(path.c_str()), tree_.DosPath("empty")) << "the backslash is gone";
  EXPECT_FALSE(tree_.Exists("empty"));

  tree_.MakeFolder("full");
  tree_.WriteFile("full/f", "x");
  std::string full = tree_.Path("full");
  EXPECT_NE(RemoveFolder(full.data()), 0);
  EXPECT_TRUE(tree_.Exists("full/f"));

  // An empty path has no last character to test for a backslash; it must fail and stay untouched.
  char empty[1] = "";
  EXPECT_NE(RemoveFolder(empty), 0);
  EXPECT_STREQ(empty, "");
}

TEST_P(DirectoryTest, EnterFolderSelectsTheDriveFirst) {
  tree_.MakeFolder("work");
  std::string lower = tree_.DosPath("work");
  // Drive letters count from A = 0 in either case, so "c:" selects 2 and "d:" below selects 3.
  lower[0] = 'c';
  EXPECT_EQ(EnterFolder(lower.c_str()), 0);
  EXPECT_EQ(LastSelectedDrive(), 2);
  EXPECT_EQ(CurrentFolder(), tree_.Path("work"));
  EXPECT_EQ(Called(0x3B00), classic());

  // Drive D does not exist: the change of folder fails and nothing moves.
  EXPECT_EQ(EnterFolder("d:\\work"), -1);
  // The drive selection is recorded even though the folder change then fails.
  EXPECT_EQ(LastSelectedDrive(), 3);
  EXPECT_EQ(sfx.err_no, ERRNO_ENOENT);
  EXPECT_EQ(CurrentFolder(), tree_.Path("work"));

  std::string parent = tree_.DosPath("work") + "\\..";
  EXPECT_EQ(EnterFolder(parent.c_str()), 0);
  EXPECT_EQ(CurrentFolder(), tree_.root());
}

TEST_P(DirectoryTest, ChangeFolderRefusesALink) {
  tree_.MakeFolder("real");
  ASSERT_EQ(symlink(tree_.Path("real").c_str(), tree_.Path("link").c_str()), 0);
  // A known starting folder, so that the check after the refusal can show that nothing moved.
  ASSERT_EQ(chdir(tree_.root().c_str()), 0);
  EXPECT_EQ(ChangeFolder(tree_.Path("link").c_str()), -1);
  EXPECT_EQ(sfx.err_no, ERRNO_ENOENT);
  EXPECT_EQ(CurrentFolder(), tree_.root());
  tree_.WriteFile("file", "x");
  EXPECT_EQ(ChangeFolder(tree_.Path("file").c_str()), -1);
}

TEST_P(DirectoryTest, FullPathName) {
  tree_.MakeFolder("a/b");
  ASSERT_EQ(chdir(tree_.Path("a").c_str()), 0);
  char result[262];
  // The long-name system resolves this against the current folder "a", giving a/b; the classic one
  // returns the text unchanged.
  ToLongPath(result, "b\\..\\b");
  EXPECT_STREQ(result, classic() ? "b\\..\\b" : tree_.Path("a/b").c_str());
  // "C:b" has no backslash after the colon, so it means b in drive C's current folder, not in its
  // root.
  ToShortPath(result, "C:b");
  EXPECT_STREQ(result, classic() ? "C:b" : tree_.Path("a/b").c_str()) << "short equals long";

  // A missing path, and a path through a missing folder, stay as they are.
  ToLongPath(result, "missing\\name");
  EXPECT_STREQ(result, "missing\\name");

  // In place, as the start-up and the Setup run convert their paths.
  char in_place[262] = "b";
  ToLongPath(in_place, in_place);
  EXPECT_STREQ(in_place, classic() ? "b" : tree_.Path("a/b").c_str());

  // A link in the last part is named, not resolved.
  ASSERT_EQ(symlink(tree_.Path("a/b").c_str(), tree_.Path("a/link").c_str()), 0);
  ToLongPath(result, "link");
  EXPECT_STREQ(result, classic() ? "link" : tree_.Path("a/link").c_str());
}

TEST_P(DirectoryTest, FullPathNameOfAPathTooLongForTheResult) {
  // Deep enough that the full name needs more than 259 characters.
  std::string relative;
  // 30 names of 9 characters and 29 separators make 299 characters, over the limit even before the
  // root is added.
  for (int i = 0; i < 30; ++i) {
    if (i > 0) relative += '/';
    relative.append(9, 'd');
  }
  tree_.MakeFolder(relative);
  ASSERT_EQ(chdir(tree_.Path(relative).c_str()), 0);
  char result[262];
  ToLongPath(result, ".");
  // The input comes back whole; a cut-off path could name some other folder.
  EXPECT_STREQ(result, ".");
}

TEST(DirectoryFaultTest, MakeFolderFailingForEveryName) {
  TempTree tree;
  StateTestControl(StateTest::kResetState);
  // One success first sets the created flag, so the loop's checks prove that a failure clears it.
  ASSERT_EQ(MakeFolder(tree.Path("made").c_str()), 0);
  ASSERT_TRUE(plat::LastFolderWasCreated());
  plat::InstallDosFaults();
  plat::SetDosFaultMakeFolder(plat::ERROR_PATH_NOT_FOUND);
  for (int i = 0; i < 3; ++i) {
    std::string name = tree.Path("PLQ0000" + std::to_string(i));
    EXPECT_EQ(MakeFolder(name.c_str()), -1);
    EXPECT_EQ(sfx.err_no, ERRNO_ENOENT);
    EXPECT_FALSE(tree.Exists("PLQ0000" + std::to_string(i)));
    EXPECT_FALSE(plat::LastFolderWasCreated());
  }
  // Three calls for three names: a failure is not retried.
  EXPECT_EQ(plat::DosFaultCalls(0x7139), 3u);
  plat::ResetDosFaults();
  // The first name from the loop works once the fault is lifted.
  EXPECT_EQ(MakeFolder(tree.Path("PLQ00000").c_str()), 0);
  EXPECT_TRUE(tree.Exists("PLQ00000"));
}

// The clock hook is a plain function without arguments, so the time it reports is kept in a
// global.
plat::DWORD test_clock = 0;
plat::DWORD TestClock() {
  return test_clock;
}

TEST(DirectoryFaultTest, FileUndeletableForAWhile) {
  TempTree tree;
  tree.WriteFile("busy.exe", "x");
  tree.WriteFile("other", "x");
  plat::SetTickCountForTest(TestClock);
  test_clock = 0xFFFFFF00u;  // the limit lies past the wrap
  plat::InstallDosFaults();
  // 0xFFFFFF00 + 500 wraps to 244. At +499 the clock reads 243 and the file is still held; one
  // tick later it can go. A plain "now < limit" test would release it at once, as 0xFFFFFF00 is
  // above 244.
  plat::SetDosFaultUndeletable("busy.exe", test_clock + 500);
  EXPECT_EQ(RemoveFile(tree.DosPath("busy.exe").c_str()), plat::ERROR_ACCESS_DENIED);
  // The fault is tied to one name; other files can be deleted meanwhile.
  EXPECT_EQ(RemoveFile(tree.Path("other").c_str()), 0);
  test_clock += 499;
  EXPECT_EQ(RemoveFile(tree.Path("busy.exe").c_str()), plat::ERROR_ACCESS_DENIED);
  EXPECT_TRUE(tree.Exists("busy.exe"));
  test_clock += 1;
  EXPECT_EQ(RemoveFile(tree.Path("busy.exe").c_str()), 0);
  EXPECT_FALSE(tree.Exists("busy.exe"));
  // Both hooks are undone so that later tests do not run with them.
  plat::ResetDosFaults();
  plat::SetTickCountForTest(nullptr);
}

}  // namespace
}  // namespace fs_test
