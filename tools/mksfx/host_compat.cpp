// The tool's own folder, files' identities and, on Windows, positional file
// access over the system's own calls.
#include "host_compat.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>

#include <climits>
#endif

namespace mksfx {

#ifdef _WIN32

namespace {

// Supplies the host-dependent calls in two builds, chosen by _WIN32. The Windows half gives pread,
// pwrite and ftruncate their POSIX shape, turning descriptors into handles for the system calls.
// Both halves reduce a file to a volume and file number, so that two paths or descriptors can be
// compared, and find the folder of the running program. Failed identity lookups return a default
// FileIdentity, and a failed folder lookup returns ".".
HANDLE HandleOf(int fd) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

// Splits the offset into two 32-bit halves: 0x100000005 gives Offset 5 and OffsetHigh 1.
OVERLAPPED At(uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

FileIdentity IdentityOfHandle(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info;
  if (file == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(file, &info)) return {};
  return {info.dwVolumeSerialNumber,
          (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

}  // namespace

long long pread(int fd, void* buffer, size_t n, uint64_t offset) {
  OVERLAPPED at = At(offset);
  DWORD got = 0;
  // ReadFile takes a 32-bit count, so one call asks for at most 1 GiB. The result may be short,
  // and callers must loop as InputFile::ReadAt does.
  DWORD ask = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
  if (!ReadFile(HandleOf(fd), buffer, ask, &got, &at)) {
    // With an offset in OVERLAPPED, reading at the end fails with this code; POSIX callers expect
    // 0 there.
    return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
  }
  return got;
}

long long pwrite(int fd, const void* buffer, size_t n, uint64_t offset) {
  OVERLAPPED at = At(offset);
  DWORD put = 0;
  DWORD ask = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
  if (!WriteFile(HandleOf(fd), buffer, ask, &put, &at)) return -1;
  return put;
}

int ftruncate(int fd, uint64_t size) {
  // _chsize_s returns an error number on failure, not -1.
  return _chsize_s(fd, static_cast<long long>(size)) == 0 ? 0 : -1;
}

FileIdentity IdentityOf(const std::string& path) {
  // Access 0 is enough to query the file, and the backup flag is what lets CreateFile open a
  // folder.
  HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  FileIdentity id = IdentityOfHandle(file);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return id;
}

FileIdentity IdentityOfDescriptor(int fd) {
  // The handle still belongs to the descriptor, so it is not closed here.
  return IdentityOfHandle(HandleOf(fd));
}

std::string OwnFolder() {
  char self[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
  // A result of MAX_PATH means the path was cut off.
  if (n == 0 || n >= MAX_PATH) return ".";
  std::string path(self, n);
  size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

#else

namespace {

FileIdentity IdentityOfStat(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

}  // namespace

FileIdentity IdentityOf(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links, so a link and its target give the same identity.
  return ::stat(path.c_str(), &st) == 0 ? IdentityOfStat(st) : FileIdentity{};
}

FileIdentity IdentityOfDescriptor(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? IdentityOfStat(st) : FileIdentity{};
}

std::string OwnFolder() {
  char self[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return ".";
  // readlink adds no terminating NUL, so the length must come from n.
  std::string path(self, static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

#endif

}  // namespace mksfx
