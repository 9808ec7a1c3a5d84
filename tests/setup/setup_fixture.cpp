// Start-up's state for the setup tests, and the per-test folder.
#include "setup_fixture.h"

#include <stdlib.h>

#include <fstream>

#include "tests/support/stub_state.h"

namespace setuptest {

std::set<std::string> EntriesUnder(const fs::path& root) {
  std::set<std::string> entries;
  // Links to folders are not entered, which is the iterator's default, so a link to a parent
  // cannot loop.
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    entries.insert(fs::relative(entry.path(), root).string());
  }
  return entries;
}

void WriteText(const fs::path& path, const std::string& text) {
  // An ofstream makes no folders; without them the write would fail silently.
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

void FolderTest::SetUp() {
  setenv("SFX_UI", "batch", 1);
  uitest::StartLikeTheStub();
  old_cwd_ = fs::current_path();
}

void FolderTest::TearDown() {
  // A test may have moved into root_, and the current folder is shared by the whole process.
  fs::current_path(old_cwd_);
}

}  // namespace setuptest
