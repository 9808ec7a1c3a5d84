// Permission bits for extracted files.  The file is opened without following
// a link and checked through the open descriptor, so the bits land on the
// regular file that was checked and never on what a link points at.
#include "platform/file_mode.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/posix/dos/dos_posix.h"

namespace plat {

namespace {

// Without /proc (a container, a chroot) the bits go through a descriptor
// opened for reading, without following a link and without waiting on a
// pipe, and checked to be the regular file before they are set.
bool SetModeThroughReadDescriptor(int folder, const char* leaf, unsigned mode) {
  const int fd = openat(folder, leaf, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  const bool done = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                    fchmod(fd, static_cast<mode_t>(mode & 0777)) == 0;
  close(fd);
  return done;
}

}  // namespace

bool SetRegularFileMode(const char* dos_path, unsigned mode) {
  std::string host;
  WORD error = 0;
  dos::AtPath at;
  if (!dos::HostPath(dos_path, host, error) || !dos::OpenAt(host, at, error)) return false;
  // A file the run made with a new file's bits has these bits already.
  if (dos::InsideFolderOfTheRun(at) && dos::MadeWithBits(host, mode)) return true;
  dos::ForgetFileMade(host);  // whatever comes of it, its bits are not known now
  // Most files already have their bits (the archive's usual 0644 is what a new
  // file gets): one look-up by name settles those.
  struct stat named;
  if (fstatat(at.folder(), at.leaf(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(named.st_mode)) {
    return false;
  }
  if ((named.st_mode & 0777) == (mode & 0777)) return true;
  const int fd = openat(at.folder(), at.leaf(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  bool done = false;
  bool no_proc = false;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    // A descriptor opened with O_PATH cannot be given to fchmod; its entry in
    // /proc/self/fd names the same file without a further look-up by name.
    const std::string by_descriptor = "/proc/self/fd/" + std::to_string(fd);
    done = chmod(by_descriptor.c_str(), static_cast<mode_t>(mode & 0777)) == 0;
    no_proc = !done && errno == ENOENT;
  }
  close(fd);
  if (no_proc) return SetModeThroughReadDescriptor(at.folder(), at.leaf(), mode);
  return done;
}

}  // namespace plat
