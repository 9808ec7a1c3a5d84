// The fixture of start-up's tests: a fresh program state for every test,
// every message box and the modal dialog seen through the start-up services,
// a private temporary folder (also the system's folder for temporary files),
// and a release of everything start-up left behind, with a leak check.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package_builder.h"
#include "platform/types.h"
#include "tests/support/temp_folder.h"

struct Box {
  plat::HWND owner;
  std::string text;
  std::string caption;
  plat::UINT flags;
};

struct DialogCall {
  plat::HINSTANCE instance;
  plat::HWND owner;
  plat::DLGPROC proc;
  Bytes template_bytes;      // the first 176 bytes of the block handed over
  size_t block_zeros_after;  // zero bytes after the template in the 1024-byte block
  std::string description;   // sfx.description_text while the dialog runs
};

// What the start-up services were asked to show, and how boxes answer.
struct Seen {
  static std::vector<Box> boxes;
  static std::vector<DialogCall> dialogs;
  static int box_answer;
  static void (*during_dialog)();  // run inside the dialog call when set
};

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes `bytes` to a file in the test's folder; returns its path.
  std::string WriteFile(const std::string& name, const Bytes& bytes);
  // Builds `package`, writes it and makes it the program's own file.
  std::string Install(Package& package);
  // The four text blocks, as WinMain allocates them.
  void AllocateTextBlocks();
  // The decoder's buffers and the MessageTable, for tests of later steps.
  void LoadMessages();
  // InitExtractor under the trap, with the program's path set to `path`.
  int RunInitExtractor(const std::string& path);
  // Releases what start-up left (the early exits release nothing).
  void ReleaseAll();
  // Names in the temporary folder that begin with `prefix`.
  std::vector<std::string> FilesStartingWith(const std::string& prefix) const;

  void ExpectOneBox(const std::string& text, plat::UINT flags);
  void ExpectHeaderCorrupt();

  testsupport::TempFolder folder_{"startup-test"};
  std::string dir_ = folder_.str();
  int live_blocks_at_start_ = 0;
};
