// What the folder tests share: start-up's state, in batch mode so that message
// boxes print to standard error, and a fresh folder per test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "tests/support/temp_folder.h"

namespace setuptest {

namespace fs = std::filesystem;

// Every entry (file, folder or link) under `root`, relative to it.
std::set<std::string> EntriesUnder(const fs::path& root);
// Makes `path` hold `text`, creating its folders.
void WriteText(const fs::path& path, const std::string& text);

class FolderTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  testsupport::TempFolder folder_{"sfx-setup"};
  fs::path root_ = folder_.path();
  fs::path old_cwd_;
};

}  // namespace setuptest
