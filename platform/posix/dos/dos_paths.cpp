// Errors and entries between the DOS view and the host: DOS error codes for
// host failures, DOS attributes of host entries.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/dos/dos_posix.h"

namespace plat::dos {

WORD ErrorFromErrno(int err, PathKind kind) {
  switch (err) {
    case ENOENT:
      return kind == PathKind::kFile ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
      return ERROR_PATH_NOT_FOUND;
    case ELOOP:  // a link where a folder was expected is no folder
      return kind == PathKind::kFile ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    default:
      // Existing names, permissions, links where a folder was expected, busy
      // or read-only file systems: DOS knows them all as access denied.
      return ERROR_ACCESS_DENIED;
  }
}

void MakeParentWritable(const std::string& host) {
  std::string parent = ParentOf(host);
  struct stat info;
  if (lstat(parent.c_str(), &info) != 0) return;
  if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid()) return;
  if (info.st_mode & S_IWUSR) return;
  fchmodat(AT_FDCWD, parent.c_str(), (info.st_mode & 07777) | S_IWUSR | S_IXUSR,
           AT_SYMLINK_NOFOLLOW);
}

BYTE AttributesOf(const char* name, const struct stat& info) {
  BYTE attributes = 0;
  if (S_ISDIR(info.st_mode)) {
    attributes |= 0x10;
  } else if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) {
    attributes |= 0x04;  // devices, pipes, sockets: system entries
  }
  bool dot_entry = std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
  if (name[0] == '.' && !dot_entry) attributes |= 0x02;
  if (!S_ISLNK(info.st_mode) && !(info.st_mode & S_IWUSR)) attributes |= 0x01;
  return attributes;
}

}  // namespace plat::dos
