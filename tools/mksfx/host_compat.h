// The few calls of the tool that Windows spells otherwise or lacks, so that
// mksfx.exe builds from the same sources; and a file's identity, which
// Windows' stat does not give (its st_ino is 0).  On POSIX hosts this adds
// nothing but FileIdentity.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include <cstddef>
#include <ctime>

#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif
// Files are opened in binary mode, never the C library's text mode, in which
// a Ctrl-Z byte ends a read.
inline constexpr int kOpenBinary = O_BINARY;
#ifndef O_NONBLOCK
#define O_NONBLOCK 0
#endif
#ifndef O_NOCTTY
#define O_NOCTTY 0
#endif
// Windows' stat reports no links, sockets or block devices.
#ifndef S_ISLNK
#define S_ISLNK(mode) false
#endif
#ifndef S_ISSOCK
#define S_ISSOCK(mode) false
#endif
#ifndef S_ISBLK
#define S_ISBLK(mode) false
#endif
#ifndef X_OK
#define X_OK 0  // Windows runs a program by its name's extension: no mode bits
#endif

namespace mksfx {
// Positional reads and writes that leave no shared file position between
// the threads that read one input.
long long pread(int fd, void* buffer, size_t n, uint64_t offset);
long long pwrite(int fd, const void* buffer, size_t n, uint64_t offset);
int ftruncate(int fd, uint64_t size);
inline int fchmod(int, int) {
  return 0;
}
inline int fsync(int fd) {
  return _commit(fd);
}
inline int lstat(const char* path, struct stat* info) {
  return ::stat(path, info);
}
}  // namespace mksfx

inline struct tm* gmtime_r(const time_t* when, struct tm* fields) {
  return gmtime_s(fields, when) == 0 ? fields : nullptr;
}
inline struct tm* localtime_r(const time_t* when, struct tm* fields) {
  return localtime_s(fields, when) == 0 ? fields : nullptr;
}
#endif

#ifndef _WIN32
inline constexpr int kOpenBinary = 0;
#endif

namespace mksfx {

// Which file a name or descriptor is: its device (volume) and its number
// there.  Zero when it cannot be told, and then it is the same as no file.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t number = 0;
  bool known() const { return device != 0 || number != 0; }
  bool operator==(const FileIdentity& other) const {
    return known() && device == other.device && number == other.number;
  }
};

FileIdentity IdentityOf(const std::string& path);

// A file's size and last change, to tell whether it changed while being read;
// in nanoseconds where the host keeps them.
struct FileStamp {
  uint64_t size = 0;
  int64_t changed_ns = 0;
  bool operator==(const FileStamp& other) const {
    return size == other.size && changed_ns == other.changed_ns;
  }
  bool operator!=(const FileStamp& other) const { return !(*this == other); }
};

inline FileStamp StampOf(const struct stat& st) {
#ifdef _WIN32
  int64_t ns = static_cast<int64_t>(st.st_mtime) * 1000000000;
#else
  int64_t ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
#endif
  return {static_cast<uint64_t>(st.st_size), ns};
}
FileIdentity IdentityOfDescriptor(int fd);

// The folder this program's own file is in, "." when it cannot be told; and
// the default stub's file name there.
std::string OwnFolder();
inline constexpr const char* kStubFileName =
#ifdef _WIN32
    "sfxstub.exe";
#else
    "sfxstub";
#endif

}  // namespace mksfx
