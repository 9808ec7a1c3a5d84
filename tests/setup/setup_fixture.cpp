// Start-up's state for the setup tests, and the per-test folder.
#include "setup_fixture.h"

#include <stdlib.h>

#include <fstream>

#include "inflate/crc32.h"
#include "platform/memory.h"
#include "startup/message_table.h"
#include "startup/sfx_state.h"

namespace setuptest {

void StartLikeTheStub() {
  static bool started = false;
  if (started) return;
  started = true;
  setenv("SFX_UI", "batch", 1);
  BuildCrcTable();
  sfx.inflate_window =
      static_cast<uint8_t*>(plat::LocalAlloc(plat::LMEM_ZEROINIT, INFLATE_WINDOW_ALLOC));
  sfx.input_buffer =
      static_cast<uint8_t*>(plat::LocalAlloc(plat::LMEM_ZEROINIT, STAGE_BUFFER_ALLOC));
  sfx.output_buffer =
      static_cast<uint8_t*>(plat::LocalAlloc(plat::LMEM_ZEROINIT, STAGE_BUFFER_ALLOC));
  static char scratch[MESSAGE_SCRATCH_SIZE];
  sfx.message_scratch = scratch;
  LoadMessageTable();
}

std::set<std::string> EntriesUnder(const fs::path& root) {
  std::set<std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    entries.insert(fs::relative(entry.path(), root).string());
  }
  return entries;
}

void WriteText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

void FolderTest::SetUp() {
  StartLikeTheStub();
  old_cwd_ = fs::current_path();
  char pattern[] = "/tmp/sfx-setup-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  root_ = pattern;
}

void FolderTest::TearDown() {
  fs::current_path(old_cwd_);
  std::system(("chmod -R u+rwX '" + root_.string() + "' 2>/dev/null").c_str());
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

}  // namespace setuptest
