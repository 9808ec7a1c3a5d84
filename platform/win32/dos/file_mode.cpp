// Permission bits for extracted files on Windows: files have no mode bits
// here, only the read-only attribute, which stands for a missing owner write
// bit.
#include "platform/win32/dos/dos_win32.h"

namespace plat {

bool SetRegularFileMode(const char* dos_path, unsigned mode) {
  std::wstring path;
  WORD error;
  if (!dos::WidePath(dos_path, path, error)) return false;
  ::DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes &
       (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))) {
    return false;
  }
  ::DWORD wanted = (mode & 0200) ? (attributes & ~FILE_ATTRIBUTE_READONLY)
                                 : (attributes | FILE_ATTRIBUTE_READONLY);
  if (wanted == 0) wanted = FILE_ATTRIBUTE_NORMAL;
  return wanted == attributes || SetFileAttributesW(path.c_str(), wanted) != 0;
}

}  // namespace plat
