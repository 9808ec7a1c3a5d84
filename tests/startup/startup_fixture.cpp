// The fixture of start-up's tests: see startup_fixture.h.
#include "startup_fixture.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/dos.h"
#include "platform/memory.h"
#include "platform/module.h"
#include "platform/strings.h"
#include "platform/testing/test_host.h"
#include "platform/user.h"
#include "startup/startup.h"
#include "state/sfx_state.h"
#include "state/test_control.h"
#include "trap/error_trap.h"
#include "trap/message_table.h"
#include "trap/startup_services.h"
#include "trap/test_control.h"

// Replaces the message box and the modal dialog with recorders that write into Seen's static
// members, so start-up can be run and then examined without a screen. SetUp resets the shared
// program state, installs the recorders and notes how many blocks are live. A test then installs a
// package or loads the messages and runs the step it is about. TearDown releases what that step
// left in sfx and compares the block count with the one noted.
std::vector<Box> Seen::boxes;
std::vector<DialogCall> Seen::dialogs;
int Seen::box_answer = plat::IDOK;
void (*Seen::during_dialog)() = nullptr;

namespace {

constexpr size_t kTemplateBlock = 1024;

int RecordBox(plat::HWND owner, const char* text, const char* caption, plat::UINT flags) {
  Seen::boxes.push_back({owner, text, caption, flags});
  return Seen::box_answer;
}

int RecordDialog(plat::HINSTANCE instance, plat::HGLOBAL block, plat::HWND owner,
                 plat::DLGPROC proc) {
  // The block is read here, during the call, because WinMain frees its own blocks after the dialog
  // returns and a later look would come too late.
  const auto* bytes = static_cast<const uint8_t*>(plat::GlobalLock(block));
  DialogCall call{instance, owner, proc, {}, 0, ""};
  if (sfx.description_text != nullptr) call.description = sfx.description_text;
  if (bytes != nullptr) {
    call.template_bytes.assign(bytes, bytes + DIALOG_TEMPLATE_SIZE);
    // Counting stops at the first nonzero byte or at the end of the 1024-byte block, so one stray
    // byte after the template shortens the count.
    for (size_t i = DIALOG_TEMPLATE_SIZE; i < kTemplateBlock && bytes[i] == 0; ++i) {
      ++call.block_zeros_after;
    }
    plat::GlobalUnlock(block);
  }
  // The call is stored before the hook runs, so it stays on record even when the hook throws and
  // control never comes back here.
  Seen::dialogs.push_back(call);
  if (Seen::during_dialog != nullptr) Seen::during_dialog();
  return 1;
}

constexpr StartupServices kRecording = {RecordBox, RecordDialog};

// Only the locked pointer is kept in sfx, so the handle has to be found again from it. The
// parameter is a reference, which lets the field itself become null.
void FreeText(char*& text) {
  if (text == nullptr) return;
  plat::HGLOBAL handle = plat::GlobalHandle(text);
  plat::GlobalUnlock(handle);
  plat::GlobalFree(handle);
  text = nullptr;
}

}  // namespace

void StartupTest::SetUp() {
  StateTestControl(StateTest::kResetState);
  StateTestControl(StateTest::kResetRecord);
  plat::ResetModuleForTest();
  plat::SetAllocFailure(-1);
  TrapTestControl(TrapTest::kStartupServices, &kRecording);
  Seen::boxes.clear();
  Seen::dialogs.clear();
  Seen::box_answer = plat::IDOK;
  Seen::during_dialog = nullptr;
  setenv("TMPDIR", dir_.c_str(), 1);
  // Counted last, after the resets, so that the baseline belongs to this test alone.
  live_blocks_at_start_ = plat::LiveBlocks();
}

void StartupTest::TearDown() {
  // Must come before the count below. Blocks still reachable through sfx are not leaks here; what
  // remains afterwards is.
  ReleaseAll();
  plat::SetAllocFailure(-1);
  EXPECT_EQ(plat::LiveBlocks(), live_blocks_at_start_) << "blocks left allocated";
  TrapTestControl(TrapTest::kStartupServices, nullptr);
  plat::SetModuleFileNameForTest(nullptr);
  plat::ResetModuleForTest();
  StateTestControl(StateTest::kResetRecord);
}

// Tests also call this between cases, so each pointer freed here is set to null and a second call
// passes over it.
void StartupTest::ReleaseAll() {
  ReleaseExtractor();
  if (sfx.message_block != nullptr) plat::LocalFree(sfx.message_block);
  sfx.message_block = nullptr;
  FreeText(sfx.description_text);
  FreeText(sfx.about_text);
  FreeText(sfx.window_title);
  FreeText(sfx.message_scratch);
}

std::string StartupTest::WriteFile(const std::string& name, const Bytes& bytes) {
  std::string path = dir_ + "/" + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return path;
}

std::string StartupTest::Install(Package& package) {
  // A zip that the test has already put in the package is kept; only an empty one is filled in.
  if (package.zip.empty()) package.zip = MakeZip(dir_);
  package.Build();
  std::string path = WriteFile("package.exe", package.file);
  plat::SetModuleFileNameForTest(path.c_str());
  return path;
}

void StartupTest::AllocateTextBlocks() {
  struct {
    // A reference, so the assignment in the loop lands in sfx and not in a copy.
    char*& field;
    plat::DWORD size;
  } blocks[] = {{sfx.description_text, DESCRIPTION_SIZE},
                {sfx.about_text, ABOUT_SIZE},
                {sfx.window_title, TITLE_SIZE},
                {sfx.message_scratch, MESSAGE_SCRATCH_SIZE}};
  for (auto& block : blocks) {
    block.field =
        static_cast<char*>(plat::GlobalLock(plat::GlobalAlloc(plat::GMEM_ZEROINIT, block.size)));
    ASSERT_NE(block.field, nullptr);
  }
}

void StartupTest::LoadMessages() {
  ASSERT_TRUE(AllocateDecoderBuffers());
  ASSERT_EQ(Catch([] { LoadMessageTable(); }), 0);
}

int StartupTest::RunInitExtractor(const std::string& path) {
  // about_text stands for all four blocks. After ReleaseAll it is null and they are allocated
  // afresh; otherwise the present ones are used again.
  if (sfx.about_text == nullptr) AllocateTextBlocks();
  plat::lstrcpy(sfx.module_path, path.c_str());
  sfx.instance = 1;
  return Catch([] { InitExtractor(); });
}

std::vector<std::string> StartupTest::FilesStartingWith(const std::string& prefix) const {
  std::vector<std::string> names;
  DIR* folder = opendir(dir_.c_str());
  // A folder that cannot be opened gives the same empty list as one without a match.
  if (folder == nullptr) return names;
  while (dirent* entry = readdir(folder)) {
    if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0)
      names.push_back(entry->d_name);
  }
  closedir(folder);
  return names;
}

void StartupTest::ExpectOneBox(const std::string& text, plat::UINT flags) {
  // An assertion, because the lines below index the first box and must not run on an empty list.
  ASSERT_EQ(Seen::boxes.size(), 1u);
  EXPECT_EQ(Seen::boxes[0].text, text);
  EXPECT_EQ(Seen::boxes[0].caption, "Corvane Self-Extractor");
  EXPECT_EQ(Seen::boxes[0].flags, flags);
  EXPECT_EQ(Seen::boxes[0].owner, 0);
}

void StartupTest::ExpectHeaderCorrupt() {
  ExpectOneBox(
      "Corvane Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error",
      plat::MB_OK | plat::MB_ICONSTOP);
}
