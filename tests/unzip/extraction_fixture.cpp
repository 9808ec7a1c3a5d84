// The extraction tests' fixture: start-up's state without a self-extracting
// file (stub_length 0, so the archive starts at offset 0), one fresh folder
// per test.
#include "extraction_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "fs/files.h"
#include "platform/strings.h"
#include "platform/types.h"
#include "state/sfx_state.h"
#include "tests/support/extractor_state.h"
#include "trap/message_table.h"
#include "unzip/walker.h"

namespace ziptest {

// Helpers for files, the shell and message texts, and the steps the fixture puts around an
// extraction run. The global sfx is shared by the tests, so the suite prepares it once and SetUp
// clears what a run may leave in it and makes a new root_ with out_ inside. ExtractBytes only
// writes its archive to disk and hands over to ExtractFile, which fills sfx, opens the archive,
// runs RunExtraction and keeps the captured stderr in shown_.
std::string ReadFileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFileBytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  // A command that did not exit normally, for example one ended by a signal, gives -1, which no
  // exit status (0 to 255) can equal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Quoted(const fs::path& path) {
  std::string quoted = "'";
  for (char c : path.string()) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so the quoting closes, adds an escaped quote
      // and opens again: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::map<std::string, fs::path> FilesUnder(const fs::path& root) {
  std::map<std::string, fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // is_regular_file() follows links, so without the second test a link to a file would count as
    // a file.
    if (entry.is_regular_file() && !entry.is_symlink()) {
      files[fs::relative(entry.path(), root).string()] = entry.path();
    }
  }
  return files;
}

std::set<std::string> EntriesUnder(const fs::path& root) {
  std::set<std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    entries.insert(fs::relative(entry.path(), root).string());
  }
  return entries;
}

std::string Message(int n) {
  return MessageText(n);
}

std::string Message(int n, const char* argument) {
  char text[1100];
  plat::wsprintf(text, MessageText(n), argument);
  return text;
}

void ExtractionTest::SetUpTestSuite() {
  PrepareExtractorState();
}

void ExtractionTest::TearDownTestSuite() {}

void ExtractionTest::SetUp() {
  out_ = root_ / "out";
  fs::create_directory(out_);
  sfx.dialog_window = 0;
  sfx.meter_shown = 0;
  sfx.output_handle = 0;
  sfx.bytes_done = 0;
  sfx.bytes_at_last_meter = 0;
  UsePlainArchive();
}

void ExtractionTest::TearDown() {}

int ExtractionTest::ExtractBytes(const std::string& archive) {
  const fs::path path = root_ / "archive.zip";
  WriteFileBytes(path, archive);
  return ExtractFile(path);
}

int ExtractionTest::ExtractFile(const fs::path& archive, const std::string& target_folder) {
  const std::string target = target_folder.empty() ? out_.string() : target_folder;
  // Strictly less, because the copy also writes the terminating null.
  EXPECT_LT(target.size(), TARGET_FOLDER_SIZE);
  plat::lstrcpy(sfx.target_folder, target.c_str());
  // The archive stands in for the program's own file, which read errors name.
  EXPECT_LT(archive.string().size(), MODULE_PATH_SIZE);
  plat::lstrcpy(sfx.module_path, archive.c_str());
  sfx.archive_handle = FileOpen(archive.c_str(), OPEN_READ);
  EXPECT_GT(sfx.archive_handle, 0) << archive;
  // The capture has to surround the run exactly: GetCapturedStderr both ends it and returns the
  // text.
  testing::internal::CaptureStderr();
  const int result = RunExtraction();
  shown_ = testing::internal::GetCapturedStderr();
  FileClose(sfx.archive_handle);
  sfx.archive_handle = 0;
  // RunExtraction must have closed its output and reset its busy mark itself; only the archive
  // handle belongs to this method.
  EXPECT_EQ(sfx.output_handle, 0) << "the output file stays open after the run";
  EXPECT_EQ(sfx.extract_busy, 0);
  return result;
}

std::string ExtractionTest::OutputPathText(const std::string& name) const {
  // Messages show paths as the host writes them.
  return out_.string() + "/" + name;
}

void ExtractionTest::ExpectNothingOutsideTarget() const {
  std::set<std::string> top;
  for (const auto& entry : fs::directory_iterator(root_)) {
    top.insert(entry.path().filename().string());
  }
  // Only this name is excused, so an archive stored in root_ under another name would fail the
  // comparison.
  top.erase("archive.zip");
  EXPECT_EQ(top, std::set<std::string>{"out"});
  for (const auto& entry : fs::recursive_directory_iterator(out_)) {
    EXPECT_FALSE(entry.is_symlink()) << entry.path();
    EXPECT_TRUE(entry.is_regular_file() || entry.is_directory()) << entry.path();
  }
}

}  // namespace ziptest
