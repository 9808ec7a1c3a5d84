// The extraction tests' fixture: the buffers, CRC table and message table as
// start-up leaves them, a fresh folder per test with the target folder inside
// it, and a run of RunExtraction over an archive file with the message boxes
// (printed in batch mode) captured.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "tests/support/temp_folder.h"
#include "trap/message_table.h"

namespace ziptest {

namespace fs = std::filesystem;

std::string ReadFileBytes(const fs::path& path);
void WriteFileBytes(const fs::path& path, const std::string& bytes);
// Runs a shell command; its exit status.
int Shell(const std::string& command);
// Single quotes for the shell.
std::string Quoted(const fs::path& path);
// Every regular file under `root` by its path relative to `root`.
std::map<std::string, fs::path> FilesUnder(const fs::path& root);
// Every entry (file, folder or link) under `root`, relative to it.
std::set<std::string> EntriesUnder(const fs::path& root);
// Message n (MSG_...) of the stub's table, formatted with the platform's formatter.
std::string Message(int n);
std::string Message(int n, const char* argument);

// What a batch-mode message box prints.
inline std::string Box(const std::string& text) {
  return "Corvane Self-Extractor: " + text + "\n";
}

class ExtractionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;

  // Writes `archive` to a file in the test's folder and extracts it.
  int ExtractBytes(const std::string& archive);
  // Extracts the archive file into target_folder (out_ unless given).
  int ExtractFile(const fs::path& archive, const std::string& target_folder = "");
  // The output path as messages show it: target_folder and the name, joined
  // with '/' as the host writes paths.
  std::string OutputPathText(const std::string& name) const;
  // Nothing but `out_` and the archive exist in the test's folder, and every
  // entry under out_ is a file or folder (no links).
  void ExpectNothingOutsideTarget() const;

  testsupport::TempFolder folder_{"unzip-test"};
  fs::path root_ = folder_.path();  // the test's own folder
  fs::path out_;                    // the target folder inside it
  std::string shown_;               // everything the message boxes printed during the run
};

}  // namespace ziptest
