// Shared fixture of the file-layer tests: a fresh real folder per test, the
// DOS services with or without the long-name functions, and a log of the DOS
// functions called.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/dos.h"
#include "tests/support/temp_folder.h"

namespace fs_test {

// Which system the DOS services stand for.
enum class System { kLongNames, kClassic };

std::string SystemName(const testing::TestParamInfo<System>& info);

// The ax of every DOS call since the test began (or since ClearCalls).
const std::vector<plat::WORD>& Calls();
void ClearCalls();
bool Called(plat::WORD ax);
// The dl of the last 0Eh (select disk) call, -1 when none.
int LastSelectedDrive();

// Files and folders for a test: everything lives below root(), which is
// removed afterwards; the current folder is restored.
class TempTree {
 public:
  TempTree();
  ~TempTree();
  const std::string& root() const { return root_; }
  std::string Path(const std::string& relative) const { return root_ + "/" + relative; }
  // The same path in DOS form: "C:" and backslashes.
  std::string DosPath(const std::string& relative) const;
  void WriteFile(const std::string& relative, const std::string& content) const;
  void MakeFolder(const std::string& relative) const;
  std::string ReadFile(const std::string& relative) const;
  bool Exists(const std::string& relative) const;
  off_t SizeOf(const std::string& relative) const;
  mode_t ModeOf(const std::string& relative) const;

 private:
  testsupport::TempFolder folder_{"fs_test"};
  std::string root_;
  std::string saved_cwd_;
};

// A test run on both systems: the DOS handler logs each call and, for the
// classic system, answers 7100h to every long-name function.
class FsTest : public testing::TestWithParam<System> {
 protected:
  void SetUp() override;
  void TearDown() override;
  bool classic() const { return GetParam() == System::kClassic; }

  TempTree tree_;
};

// Runs `body` in a child process under an unprivileged user when the tests
// run as root (permissions mean nothing to root); true when it returned true.
// The tree `owned` is given to that user first, except `left_to_root`.
bool AsOrdinaryUser(const std::string& owned, bool (*body)(const std::string&),
                    const std::string& left_to_root = "");

}  // namespace fs_test
