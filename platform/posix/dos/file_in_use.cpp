// The host's answer to "is this file in use": the file is the program of a
// running process of this user, or the kernel has it mapped into this process
// (our own program and its libraries); without /proc, the program of any
// running process, as the kernel tells by refusing to open it for writing.  A
// file that does not exist is settled by one failed look-up, since the check
// runs for every extracted entry; inside the user's --extract folder it is
// looked up from the folder walked there, as the file will be made, rather
// than by its whole path.  The folder the run made itself needs no look-up at
// all: private to the user, new, and reached from its descriptor, it holds
// only what the run put there, and the run starts nothing in it while it
// extracts.
#include "platform/file_in_use.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/posix/dos/dos_posix.h"

namespace plat {
namespace {

int searches = 0;

constexpr char kDeletedSuffix[] = " (deleted)";

// Link texts and map paths of files removed since carry a marker behind them.
void DropDeletedSuffix(std::string& path) {
  const size_t n = sizeof kDeletedSuffix - 1;
  if (path.size() > n && path.compare(path.size() - n, n, kDeletedSuffix) == 0) {
    path.resize(path.size() - n);
  }
}

bool SamePath(const std::string& a, const char* b) {
  return strcasecmp(a.c_str(), b) == 0;
}

bool MappedByThisProcess(const char* real_path) {
  FILE* maps = std::fopen("/proc/self/maps", "re");
  if (maps == nullptr) return false;
  bool found = false;
  char* line = nullptr;
  size_t capacity = 0;
  ssize_t length;
  while (!found && (length = getline(&line, &capacity, maps)) > 0) {
    if (line[length - 1] == '\n') line[length - 1] = '\0';
    // The path is the last field and the only one that starts with '/'.
    const char* path = std::strchr(line, '/');
    if (path == nullptr) continue;
    std::string mapped(path);
    DropDeletedSuffix(mapped);
    found = SamePath(mapped, real_path);
  }
  std::free(line);
  std::fclose(maps);
  return found;
}

bool ProgramOfProcess(int proc_fd, const char* pid, const char* real_path) {
  struct stat owner;
  if (fstatat(proc_fd, pid, &owner, 0) != 0 || owner.st_uid != getuid()) return false;
  char link[PATH_MAX];
  const std::string exe = std::string(pid) + "/exe";
  const ssize_t n = readlinkat(proc_fd, exe.c_str(), link, sizeof link - 1);
  if (n <= 0) return false;
  std::string program(link, static_cast<size_t>(n));
  DropDeletedSuffix(program);
  return SamePath(program, real_path);
}

bool ProgramOfRunningProcess(const char* real_path) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return false;
  bool found = false;
  while (!found) {
    const dirent* entry = readdir(proc);
    if (entry == nullptr) break;
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    found = ProgramOfProcess(dirfd(proc), entry->d_name, real_path);
  }
  closedir(proc);
  return found;
}

// Without /proc the kernel still knows: a regular file that some process
// runs as its program cannot be opened for writing (ETXTBSY), whoever runs
// it.  The open neither cuts nor writes the file.
bool RunByAnyProcess(const dos::AtPath& at) {
  struct stat info;
  if (fstatat(at.folder(), at.leaf(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
    return false;
  int fd = openat(at.folder(), at.leaf(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    close(fd);
    return false;
  }
  return errno == ETXTBSY;
}

}  // namespace

bool FileInUse(const char* dos_path) {
  std::string host;
  WORD error = 0;
  if (!dos::HostPath(dos_path, host, error)) return false;
  dos::AtPath at;
  // A level that is missing, or a link where the walk takes none: no file
  // there is in use, and none could be made there either.
  if (!dos::OpenAt(host, at, error)) return false;
  if (dos::InsideFolderOfTheRun(at)) return false;
  struct stat info;
  if (fstatat(at.folder(), at.leaf(), &info, 0) != 0) return false;
  ++searches;
  if (access("/proc/self/maps", R_OK) != 0) return RunByAnyProcess(at);
  char real_path[PATH_MAX];
  if (realpath(host.c_str(), real_path) == nullptr) return false;
  return MappedByThisProcess(real_path) || ProgramOfRunningProcess(real_path);
}

int dos::FileInUseSearches() {
  return searches;
}

}  // namespace plat
