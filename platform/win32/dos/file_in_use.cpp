// Whether a file is in use: Windows itself keeps a running program's file and
// every loaded library open without write sharing, so an open for writing
// that shares nothing is refused exactly for the files in use.
#include "platform/win32/dos/dos_win32.h"

namespace plat {

namespace {

int searches = 0;

}  // namespace

bool FileInUse(const char* dos_path) {
  std::wstring path;
  WORD error;
  if (!dos::WidePath(dos_path, path, error)) return false;
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
  ++searches;
  ::HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file != kInvalidHandle) {
    CloseHandle(file);
    return false;
  }
  return GetLastError() == ERROR_SHARING_VIOLATION;
}

int dos::FileInUseSearches() {
  return searches;
}

}  // namespace plat
