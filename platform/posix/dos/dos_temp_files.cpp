// KERNEL's folders for the program's own files: GetTempFileName's unique,
// exclusively created file, MakeTempFolder's unique folder made and held in
// one step, and GetWindowsDirectory's private folder.
//
// The temporary folder must allow running programs, since the Setup run
// extracts the package there and starts its setup program: a folder mounted
// noexec is passed over.  So is one in which what we make might not stay
// ours: a folder of another user, or one that others can write without the
// sticky bit (they could rename our entries and put links in their place).
// The private folder is never one that someone else could have prepared: a
// link, a folder of another user, or one that others can write is refused.
#include <fcntl.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/posix/dos/dos_posix.h"

namespace plat {

namespace {

constexpr size_t kTempNameSize = 144;  // GetTempFileName's buffer, NUL included
constexpr size_t kLongestPrefix = 8;
constexpr size_t kUniqueDigits = 8;
constexpr int kCreateAttempts = 100;
constexpr char kPrivateFolderName[] = "corvane-sfx";
constexpr char kNoFolder[] = "Z:";

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// A base folder in which what we make stays ours: owned by us or by root, and
// writable by no one else unless it is sticky.
bool SafeBase(const struct stat& info) {
  if (!S_ISDIR(info.st_mode)) return false;
  if (info.st_uid != geteuid() && info.st_uid != 0) return false;
  return (info.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (info.st_mode & S_ISVTX) != 0;
}

// An absolute, safe folder we may write into and run programs from, short
// enough that the names made in it fit the caller's buffer.
bool UsableTempFolder(const std::string& folder, size_t name_length) {
  if (folder.empty() || folder[0] != '/') return false;  // relative: moves with the current folder
  if (folder.size() + 1 + name_length >= kTempNameSize) return false;
  struct stat info;
  if (stat(folder.c_str(), &info) != 0 || !SafeBase(info)) return false;
  if (access(folder.c_str(), W_OK | X_OK) != 0) return false;
  struct statvfs volume;
  return statvfs(folder.c_str(), &volume) == 0 && !(volume.f_flag & ST_NOEXEC);
}

DWORD RandomWord32() {
  DWORD value;
  if (getrandom(&value, sizeof(value), 0) == static_cast<ssize_t>(sizeof(value))) return value;
  // No entropy source: still unlikely to repeat, and the create is exclusive.
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<DWORD>(now.tv_nsec) ^ static_cast<DWORD>(now.tv_sec << 12) ^
         static_cast<DWORD>(getpid()) * 2654435761u;
}

bool bases_set_for_test = false;
std::vector<std::string> bases_for_test;

// $TMPDIR, /tmp and /var/tmp, in the order they are tried.
std::vector<std::string> TempFolderCandidates() {
  if (bases_set_for_test) return bases_for_test;
  const char* tmpdir = std::getenv("TMPDIR");
  return {tmpdir ? WithoutTrailingSlashes(tmpdir) : "", "/tmp", "/var/tmp"};
}

std::string FolderOfTempFiles(size_t name_length) {
  for (const std::string& folder : TempFolderCandidates()) {
    if (UsableTempFolder(folder, name_length)) return folder;
  }
  char own[kTempNameSize];
  if (GetWindowsDirectory(own, sizeof(own)) == 0 || std::strlen(own) >= sizeof(own)) return "";
  return own;
}

bool CopyOut(const std::string& path, char* name) {
  if (path.size() >= kTempNameSize) return false;
  std::memcpy(name, path.c_str(), path.size() + 1);
  return true;
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return home;
  struct passwd* entry = getpwuid(geteuid());
  return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

// Makes every missing folder of an absolute path, each private to the user.
void MakeFolders(const std::string& path) {
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    std::string part = path.substr(0, slash);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return;
    if (slash == std::string::npos) return;
  }
}

bool IsPrivateFolder(const std::string& folder) {
  struct stat info;
  return lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
         (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// What the buffer holds when there is no folder to give: a drive that does
// not exist, so that a caller going on without looking at the result makes
// and writes nothing anywhere (every DOS service fails with path not found).
void NameNoFolder(char* buffer, UINT size) {
  if (buffer == nullptr || size == 0) return;
  std::snprintf(buffer, size, "%s", kNoFolder);
}

// Makes a new folder named `start` plus eight random digits in the open
// folder `base` and holds it; its path goes to `name`.  An existing name is
// never taken (the next random name is tried); any other failure (no space, no
// inodes, a read-only file system) gives this base up.
bool MakeFolderIn(int base, const std::string& start, char* name) {
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    char digits[9];
    std::snprintf(digits, sizeof(digits), "%08X", RandomWord32());
    std::string path = start + digits;
    if (path.size() >= kTempNameSize) return false;
    std::string leaf = dos::LastPartOf(path);
    if (mkdirat(base, leaf.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    if (!dos::HoldFolderAt(base, leaf, path, false)) {
      unlinkat(base, leaf.c_str(), AT_REMOVEDIR);
      return false;
    }
    CopyOut(path, name);
    return true;
  }
  return false;
}

// The base, opened and checked once more through its descriptor, so that what
// was checked by name is what the folder is made in; -1 when unusable.
int OpenBase(const std::string& folder, size_t name_length) {
  if (!UsableTempFolder(folder, name_length)) return -1;
  int base = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  struct stat info;
  if (base >= 0 && (fstat(base, &info) != 0 || !SafeBase(info))) {
    close(base);
    base = -1;
  }
  return base;
}

}  // namespace

UINT MakeTempFolder(const char* prefix, char* name) {
  if (name != nullptr) name[0] = '\0';
  std::string stem = std::string(prefix ? prefix : "").substr(0, kLongestPrefix);
  for (const std::string& folder : TempFolderCandidates()) {
    int base = OpenBase(folder, stem.size() + kUniqueDigits);
    if (base < 0) continue;
    if (MakeFolderIn(base, folder + (folder.back() == '/' ? "" : "/") + stem, name)) return 1;
    close(base);
  }
  return 0;
}

void dos::SetTempFolderBases(const char* const* bases, size_t count) {
  bases_set_for_test = bases != nullptr;
  bases_for_test.assign(bases, bases + (bases != nullptr ? count : 0));
}

UINT GetTempFileName(BYTE /*drive*/, const char* prefix, UINT unique, char* name) {
  if (name != nullptr) name[0] = '\0';  // no name, unless one is made below
  std::string stem = std::string(prefix ? prefix : "").substr(0, kLongestPrefix);
  std::string folder = FolderOfTempFiles(stem.size() + kUniqueDigits);
  if (folder.empty()) return 0;
  std::string start = folder + (folder.back() == '/' ? "" : "/") + stem;
  char digits[9];
  if (unique != 0) {
    // A given number only forms the name; the file is not made.
    std::snprintf(digits, sizeof(digits), "%04X", unique);
    return CopyOut(start + digits, name) ? unique : 0;
  }
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    DWORD value = RandomWord32();
    std::snprintf(digits, sizeof(digits), "%08X", value);
    std::string path = start + digits;
    if (path.size() >= kTempNameSize) return 0;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return 0;
    }
    close(fd);
    CopyOut(path, name);
    UINT number = LOWORD(value);
    return number != 0 ? number : 1;
  }
  return 0;
}

UINT GetWindowsDirectory(char* buffer, UINT size) {
  NameNoFolder(buffer, size);
  const char* data_home = std::getenv("XDG_DATA_HOME");
  std::string base;
  if (data_home != nullptr && data_home[0] == '/') {
    base = WithoutTrailingSlashes(data_home);
  } else {
    std::string home = WithoutTrailingSlashes(HomeFolder());
    if (home.empty()) return 0;
    base = (home == "/" ? "" : home) + "/.local/share";
  }
  std::string folder = base + (base.back() == '/' ? "" : "/") + kPrivateFolderName;
  MakeFolders(folder);
  if (!IsPrivateFolder(folder)) return 0;
  if (folder.size() + 1 > size || buffer == nullptr) return static_cast<UINT>(folder.size() + 1);
  std::memcpy(buffer, folder.c_str(), folder.size() + 1);
  return static_cast<UINT>(folder.size());
}

}  // namespace plat
