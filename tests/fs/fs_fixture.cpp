// The file-layer tests' fixture: real temporary folders and a logging DOS
// handler over the host services.
#include "fs_fixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/testing/dos_faults.h"
#include "platform/testing/test_host.h"
#include "state/sfx_state.h"
#include "state/test_control.h"

namespace fs_test {

namespace {

// File-level state, because the DOS handler is a plain function with no way to reach the fixture
// object. SetUp resets it before each test.
std::vector<plat::WORD> calls;
int last_drive = -1;
bool classic_system = false;

void LoggingDosCall(plat::DosRegs& regs) {
  // Logged before the service runs, since the answer comes back in the same registers and would
  // overwrite ax.
  calls.push_back(regs.ax);
  if ((regs.ax & 0xFF00) == 0x0E00) last_drive = plat::LOBYTE(regs.dx);
  if (classic_system) {
    plat::ClassicDosCall(regs);
  } else {
    plat::HostDosCall(regs);
  }
}

constexpr uid_t kNobody = 65534;

void ChownTree(const std::string& path, uid_t uid, gid_t gid) {
  namespace stdfs = std::filesystem;
  lchown(path.c_str(), uid, gid);
  // symlink_status looks at the link itself, so a link to a folder is not walked; together with
  // lchown this keeps the change of owner inside the tree.
  if (!stdfs::is_directory(stdfs::symlink_status(path))) return;
  for (const auto& entry : stdfs::recursive_directory_iterator(path)) {
    lchown(entry.path().c_str(), uid, gid);
  }
}

}  // namespace

std::string SystemName(const testing::TestParamInfo<System>& info) {
  return info.param == System::kClassic ? "Classic" : "LongNames";
}

const std::vector<plat::WORD>& Calls() {
  return calls;
}
void ClearCalls() {
  calls.clear();
}
bool Called(plat::WORD ax) {
  for (plat::WORD call : calls) {
    if (call == ax) return true;
  }
  return false;
}
int LastSelectedDrive() {
  return last_drive;
}

TempTree::TempTree() {
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof(cwd)) != nullptr) saved_cwd_ = cwd;
  // The resolved form, so that paths compare equal to what 7160h gives.
  root_ = std::filesystem::canonical(folder_.path()).string();
}

TempTree::~TempTree() {
  // This runs before folder_ removes the tree in its own destructor, so the process no longer
  // stands in a folder about to go.
  if (!saved_cwd_.empty() && chdir(saved_cwd_.c_str()) != 0) std::abort();
}

std::string TempTree::DosPath(const std::string& relative) const {
  std::string path = "C:" + Path(relative);
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

void TempTree::WriteFile(const std::string& relative, const std::string& content) const {
  std::ofstream out(Path(relative), std::ios::binary | std::ios::trunc);
  out << content;
}

void TempTree::MakeFolder(const std::string& relative) const {
  std::filesystem::create_directories(Path(relative));
}

std::string TempTree::ReadFile(const std::string& relative) const {
  std::ifstream in(Path(relative), std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool TempTree::Exists(const std::string& relative) const {
  struct stat info;
  // lstat does not follow links, so a dangling link counts as existing.
  return lstat(Path(relative).c_str(), &info) == 0;
}

off_t TempTree::SizeOf(const std::string& relative) const {
  struct stat info;
  return lstat(Path(relative).c_str(), &info) == 0 ? info.st_size : -1;
}

mode_t TempTree::ModeOf(const std::string& relative) const {
  struct stat info;
  return lstat(Path(relative).c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

void FsTest::SetUp() {
  StateTestControl(StateTest::kResetState);
  calls.clear();
  last_drive = -1;
  classic_system = classic();
  plat::SetDosHandler(LoggingDosCall);
}

void FsTest::TearDown() {
  plat::ResetDosFaults();
  classic_system = false;
}

bool AsOrdinaryUser(const std::string& owned, bool (*body)(const std::string&),
                    const std::string& left_to_root) {
  bool root = geteuid() == 0;
  if (root) ChownTree(owned, kNobody, kNobody);
  // This has to follow the line above: left_to_root may lie inside owned, and the opposite order
  // would hand it to the ordinary user.
  if (root && !left_to_root.empty()) ChownTree(left_to_root, 0, 0);
  pid_t child = fork();
  if (child == 0) {
    // The group goes first, as the process loses the right to change it once it has given up root.
    if (root && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(2);
    // _exit ends the child without destructors or exit handlers, so it does not remove the tree
    // that the parent still uses. Failed gtest checks inside body stay in the child; the parent
    // sees just the exit status.
    _exit(body(owned) ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (root) ChownTree(owned, 0, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace fs_test
