// SetupRun inside the real MainDialog on the headless display, over real
// archives made by zip and python3: the fallback folder names (a folder that
// already exists where the fresh one should be made, every name failing), the
// Meter when no timer can be had, and an extraction that fails at its first
// entry.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "fs/files.h"
#include "platform/dos.h"
#include "platform/strings.h"
#include "platform/test_control/test_control.h"
#include "platform/testing/dos_faults.h"
#include "platform/testing/test_host.h"
#include "platform/user.h"
#include "state/sfx_state.h"
#include "tests/support/dialog_harness.h"
#include "tests/support/temp_folder.h"
#include "trap/message_table.h"
#include "ui/main_dialog.h"

namespace setuptest {
namespace {

namespace fs = std::filesystem;

int Shell(const std::string& command) {
  return std::system(command.c_str());
}

// A path as the stub builds it (a backslash between its own parts), in host form.
fs::path HostPath(std::string path) {
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

class SetupRunTest : public uitest::DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    home_ = root_ / "home";
    fs::create_directories(home_);
    setenv("HOME", home_.c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    old_cwd_ = fs::current_path();
    plat::PutLe32(sfx_record + SFXREC_STUB_LENGTH, 0);
    std::strcpy(sfx.command_line, "true");
  }
  void TearDown() override {
    if (sfx.archive_handle > 0) FileClose(sfx.archive_handle);
    sfx.archive_handle = 0;
    plat::SetTimerFailureForTest(false);
    plat::ResetDosFaults();
    plat::SetDosHandler(nullptr);
    plat::PlatformTestControl(plat::PlatformTest::kTempFolderBases, {nullptr, 0});
    plat::ReleaseFolder();
    fs::current_path(old_cwd_);
    sfx.target_folder[0] = '\0';
    DialogTest::TearDown();
  }
  // No temporary folder can be had: the run must use its fallback names.
  static void NoTemporaryFolders() {
    static const char* const kNone[] = {nullptr};
    plat::PlatformTestControl(plat::PlatformTest::kTempFolderBases, {kNone, 0});
  }
  // An archive of `files` (name, content) made by the zip tool.
  fs::path Zip(const std::vector<std::pair<std::string, std::string>>& files,
               const char* level = "-6") {
    fs::path src = root_ / "src";
    uint32_t total = 0;
    for (const auto& [name, content] : files) {
      fs::create_directories((src / name).parent_path());
      std::ofstream(src / name) << content;
      total += static_cast<uint32_t>(content.size());
    }
    fs::path archive = root_ / "archive.zip";
    EXPECT_EQ(
        Shell("cd '" + src.string() + "' && zip -q " + level + " -r '" + archive.string() + "' ."),
        0);
    plat::PutLe32(sfx_record + SFXREC_TOTAL_SIZE, total);
    return archive;
  }
  void OpenArchive(const fs::path& archive) {
    sfx.archive_handle = FileOpen(archive.c_str(), OPEN_READ);
    ASSERT_GT(sfx.archive_handle, 0);
  }
  void PressSetup(plat::HWND dialog) { plat::SendMessage(dialog, plat::WM_COMMAND, IDC_SETUP, 0); }
  std::string ItemText(plat::HWND dialog, int id) {
    char text[300];
    plat::GetDlgItemText(dialog, id, text, sizeof text);
    return text;
  }
  fs::path WindowsDirectory() {
    char path[300];
    plat::GetWindowsDirectory(path, sizeof path);
    return path;
  }

  testsupport::TempFolder folder_{"sfx-run"};
  fs::path root_ = folder_.path(), home_, old_cwd_;
};

// Without a temporary folder the run goes to the fallback names in the user's
// own folder.  A name that is already there (an earlier run's folder, or a
// link someone put there) is never taken: the next one is, and the removal
// takes only what the run made.
TEST_F(SetupRunTest, AFallbackNameThatIsAlreadyThereIsPassedOverAndLeftAsItIs) {
  for (bool as_link : {false, true}) {
    SCOPED_TRACE(as_link ? "link" : "folder");
    boxes_.clear();
    NoTemporaryFolders();
    fs::path theirs = root_ / "elsewhere";
    fs::create_directories(theirs);
    std::ofstream(theirs / "theirs.txt") << "not ours";
    fs::path first = WindowsDirectory() / "PLQ00000";
    if (as_link) {
      fs::create_directory_symlink(theirs, first);
    } else {
      fs::create_directories(first);
      std::ofstream(first / "earlier.txt") << "an earlier run's";
    }
    OpenArchive(Zip({{"setup.txt", "ours"}}));
    std::string target;
    RunDialog([&](plat::HWND dialog) {
      PressSetup(dialog);
      target = sfx.target_folder;
    });
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(HostPath(target), WindowsDirectory() / "PLQ00001");
    EXPECT_FALSE(fs::exists(HostPath(target)));  // used and removed again
    // Nothing of theirs was touched, and nothing of ours went there.
    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(theirs)) left.insert(e.path().filename());
    EXPECT_EQ(left, std::set<std::string>{"theirs.txt"});
    if (!as_link) {
      EXPECT_TRUE(fs::exists(first / "earlier.txt"));
    }
    fs::remove_all(first);
    fs::remove_all(theirs);
    FileClose(sfx.archive_handle);
    sfx.archive_handle = 0;
    fs::remove_all(root_ / "src");
  }
}

TEST_F(SetupRunTest, EveryFallbackNameFailingTriesAHundredThenTempFolderFailed) {
  NoTemporaryFolders();
  OpenArchive(Zip({{"setup.txt", "ours"}}));
  plat::InstallDosFaults();
  plat::SetDosFaultMakeFolder(plat::ERROR_PATH_NOT_FOUND);
  bool stays_open = false, setup_enabled = true;
  std::string target;
  RunDialog([&](plat::HWND dialog) {
    PressSetup(dialog);
    stays_open = plat::IsWindowVisible(dialog);
    setup_enabled = plat::IsWindowEnabled(plat::GetDlgItem(dialog, IDC_SETUP));
    target = sfx.target_folder;
  });
  // PLQ00000 to PLQ00099: 100 attempts, in the long-name form.
  EXPECT_EQ(plat::DosFaultCalls(0x7139), 100u);
  EXPECT_EQ(HostPath(target), WindowsDirectory() / "PLQ00099");
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, MessageText(MSG_TEMP_FOLDER_FAILED));
  EXPECT_TRUE(stays_open);
  EXPECT_FALSE(setup_enabled);
}

TEST_F(SetupRunTest, FallbackNamesThatDoNotFitAfterALongWindowsDirectoryAreNotMade) {
  // The Windows directory's length, up to the longest GetWindowsDirectory hands
  // back with size 261.  Past 248 characters "\PLQ00000" leaves no room for the
  // removal's "\*.*" in the folder's buffer (such a folder could be made but
  // never removed), past 252 none for the name itself.
  struct Case {
    size_t length;
    bool fits;
  } cases[] = {{230, true}, {249, false}, {252, false}, {253, false}, {260, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    boxes_.clear();
    sfx.keep_temp_files = 0;
    const std::string leaf = "/corvane-sfx";
    std::string data_home = (root_ / "d").string() + "/";
    data_home += std::string(c.length - leaf.size() - data_home.size(), 'x');
    setenv("XDG_DATA_HOME", data_home.c_str(), 1);
    ASSERT_EQ(WindowsDirectory().string().size(), c.length);
    NoTemporaryFolders();
    OpenArchive(Zip({{"setup.txt", "ours"}}));
    std::string target;
    uint16_t keep = 0, running = 0;
    RunDialog([&](plat::HWND dialog) {
      PressSetup(dialog);
      target = sfx.target_folder;
      keep = sfx.keep_temp_files;
      running = sfx.command_running;
    });
    // The fields after the folder's name are as the run left them.
    EXPECT_EQ(keep, 0);
    EXPECT_EQ(running, 0);
    EXPECT_LT(target.size(), TARGET_FOLDER_SIZE);
    if (c.fits) {
      EXPECT_TRUE(boxes_.empty());
      EXPECT_EQ(HostPath(target), WindowsDirectory() / "PLQ00000");
    } else {
      ASSERT_EQ(boxes_.size(), 1u);
      EXPECT_EQ(boxes_[0].text, MessageText(MSG_TEMP_FOLDER_FAILED));
    }
    // Nothing is left in the Windows directory either way.
    EXPECT_TRUE(fs::is_empty(WindowsDirectory()));
    FileClose(sfx.archive_handle);
    sfx.archive_handle = 0;
    fs::remove_all(root_ / "src");
    fs::remove_all(root_ / "d");
  }
  unsetenv("XDG_DATA_HOME");
}

// A DOS handler that notes, at each write of an extracted file, whether the
// Meter is on show.
int writes_seen = 0, writes_with_meter = 0;
plat::HWND meter_window = 0;
void WatchingDosCall(plat::DosRegs& regs) {
  if (plat::HIBYTE(regs.ax) == 0x40 && regs.cx > 0) {
    ++writes_seen;
    if (plat::IsWindowVisible(meter_window) && sfx.meter_shown) ++writes_with_meter;
  }
  plat::HostDosCall(regs);
}

TEST_F(SetupRunTest, WithoutATimerTheMeterIsShownBeforeTheExtraction) {
  std::string big;
  for (int i = 0; i < 40000; ++i) big += "line " + std::to_string(i) + " of the big file\n";
  OpenArchive(Zip({{"a/big.txt", big}, {"small.txt", "x"}}));
  writes_seen = writes_with_meter = 0;
  bool status_hidden_at_end = false;
  RunDialog([&](plat::HWND dialog) {
    meter_window = plat::GetDlgItem(dialog, IDC_METER);
    plat::SetTimerFailureForTest(true);
    plat::SetDosHandler(WatchingDosCall);
    std::strcpy(sfx.command_line, "");  // MSG_NO_COMMAND: the run keeps its files
    PressSetup(dialog);
    status_hidden_at_end = sfx.meter_shown == 1;
  });
  EXPECT_GT(writes_seen, 10);
  EXPECT_EQ(writes_with_meter, writes_seen);
  EXPECT_TRUE(status_hidden_at_end);
  ASSERT_EQ(boxes_.size(), 1u);
  // A package without a command says so, and that it only extracts.
  EXPECT_EQ(boxes_[0].text.rfind(MessageText(MSG_NO_COMMAND), 0), 0u) << boxes_[0].text;
  EXPECT_NE(boxes_[0].text.find("only extracts its files"), std::string::npos);
  fs::remove_all(sfx.target_folder);
}

TEST_F(SetupRunTest, AnExtractionThatFailsAtItsFirstEntryRemovesTheFolder) {
  fs::path archive = Zip({{"first.txt", std::string(5000, 'a')}, {"second.txt", "b"}}, "-0");
  // Damage the first entry's stored data: its CRC-32 check fails.
  ASSERT_EQ(Shell("python3 - '" + archive.string() +
                  "' <<'EOF'\nimport sys\np=sys.argv[1]\nd=bytearray(open(p,'rb').read())\n"
                  "n=d[26]|d[27]<<8\nm=d[28]|d[29]<<8\nd[30+n+m]^=0x55\nopen(p,'wb').write(d)\n"
                  "EOF"),
            0);
  OpenArchive(archive);
  std::string status, target;
  bool ended = false, setup_enabled = false;
  RunDialog([&](plat::HWND dialog) {
    PressSetup(dialog);
    status = ItemText(dialog, IDC_STATUS);
    ended = !plat::IsWindowVisible(dialog);
    setup_enabled = plat::IsWindowEnabled(plat::GetDlgItem(dialog, IDC_SETUP));
    target = sfx.target_folder;
  });
  EXPECT_EQ(status, MessageText(MSG_UNZIP_ABORTED));
  EXPECT_TRUE(ended);
  EXPECT_TRUE(setup_enabled);
  EXPECT_FALSE(fs::exists(target));
  ASSERT_GE(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].text.find(".txt: Bad CRC"), std::string::npos) << boxes_[0].text;
}

}  // namespace
}  // namespace setuptest
