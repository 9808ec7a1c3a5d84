// The few POSIX calls the tool uses that Windows spells differently, so that
// mksfx.exe builds from the same sources.  Elsewhere this header adds nothing.
#pragma once

#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cstdint>
#include <ctime>

// Every open of the tool asks for O_CLOEXEC, which Windows lacks; the bit that
// must be there instead is binary mode (text mode would end a read at the
// first Ctrl-Z byte and turn line feeds into pairs).
#ifndef O_CLOEXEC
#define O_CLOEXEC _O_BINARY
#endif
#ifndef S_ISLNK
#define S_ISLNK(mode) false  // Windows' stat reports no links
#endif

inline ssize_t pread(int fd, void* buffer, size_t n, int64_t offset) {
  if (_lseeki64(fd, offset, SEEK_SET) < 0) return -1;
  return _read(fd, buffer, static_cast<unsigned>(n));
}
inline ssize_t pwrite(int fd, const void* buffer, size_t n, int64_t offset) {
  if (_lseeki64(fd, offset, SEEK_SET) < 0) return -1;
  return _write(fd, buffer, static_cast<unsigned>(n));
}
inline int lstat(const char* path, struct stat* info) {
  return stat(path, info);
}
// Windows runs a program by its name's extension; there are no mode bits.
inline int fchmod(int, int) {
  return 0;
}
inline int fsync(int fd) {
  return _commit(fd);
}
inline struct tm* localtime_r(const time_t* when, struct tm* fields) {
  return localtime_s(fields, when) == 0 ? fields : nullptr;
}
#endif

namespace mksfx {

// The folder this program's own file is in, "." when it cannot be told; and
// the stub's file name there.
std::string OwnFolder();
inline constexpr const char* kStubFileName =
#ifdef _WIN32
    "sfxstub.exe";
#else
    "sfxstub";
#endif

}  // namespace mksfx
