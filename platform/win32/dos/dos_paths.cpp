// Paths and errors between the DOS view and Win32: OEM names to wide paths,
// with the names refused that Win32 would quietly turn into other entries;
// Win32 errors as DOS codes.
#include <cctype>
#include <cstring>

#include "format/windows_names.h"
#include "platform/win32/dos/dos_win32.h"

namespace plat::dos {

namespace {

bool IsSeparator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

// Whether one part between separators names what it says (the rule mksfx
// holds a package for this host to, format/windows_names.h).
bool IsPlainPart(const std::wstring& part, bool last, PathUse use) {
  return WindowsPartFaultOf(part.data(), part.size(), last && use == PathUse::kPattern) ==
         WINDOWS_PART_PLAIN;
}

// The plain Win32 calls take a path of at most MAX_PATH - 1 characters, and
// a folder to be made of at most MAX_PATH - 12; "\\?\" before the full path
// lifts both.  The prefix also turns off Win32's own reading of the path
// ('/', ".", ".."), so the full path is made first; the parts were checked
// already, so making it changes no name.
constexpr size_t kPlainPathLimit = MAX_PATH - 12;
const wchar_t kExtendedPrefix[] = L"\\\\?\\";
const wchar_t kExtendedUncPrefix[] = L"\\\\?\\UNC\\";

void ExtendedForm(std::wstring& wide) {
  DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return;
  std::wstring full(size, L'\0');
  DWORD length = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) return;
  full.resize(length);
  if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') {
    wide = kExtendedPrefix + full;
  } else if (full.compare(0, 2, L"\\\\") == 0) {
    wide = kExtendedUncPrefix + full.substr(2);
  }
}

}  // namespace

bool WidePath(const void* dos_path, std::wstring& wide, WORD& error, PathUse use) {
  const char* path = static_cast<const char*>(dos_path);
  error = ERROR_PATH_NOT_FOUND;
  if (path == nullptr || *path == '\0') return false;
  int length = MultiByteToWideChar(kProgramCodePage, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
  if (length <= 0) return false;
  wide.assign(static_cast<size_t>(length - 1), L'\0');
  MultiByteToWideChar(kProgramCodePage, MB_ERR_INVALID_CHARS, path, -1, wide.data(), length);
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  // "\\?\" and "\\.\" reach devices and skip Win32's name rules.
  if (wide.size() >= 4 && wide.compare(0, 2, L"\\\\") == 0 &&
      (wide[2] == L'?' || wide[2] == L'.')) {
    return false;
  }
  size_t begin = wide.size() >= 2 && wide[1] == L':' && std::iswalpha(wide[0]) ? 2 : 0;
  for (size_t at = begin; at <= wide.size();) {
    size_t end = at;
    while (end < wide.size() && !IsSeparator(wide[end])) ++end;
    if (!IsPlainPart(wide.substr(at, end - at), end == wide.size(), use)) {
      error = ERROR_ACCESS_DENIED;
      return false;
    }
    at = end + 1;
  }
  // Below --extract's folder no level is reached through a junction or link.
  if (ReachedThroughReparsePoint(wide)) {
    error = ERROR_PATH_NOT_FOUND;
    return false;
  }
  if (use != PathUse::kCurrentFolder && wide.size() >= kPlainPathLimit) ExtendedForm(wide);
  return true;
}

std::wstring PlainForm(const std::wstring& wide) {
  const size_t unc = std::char_traits<wchar_t>::length(kExtendedUncPrefix);
  const size_t drive = std::char_traits<wchar_t>::length(kExtendedPrefix);
  if (wide.compare(0, unc, kExtendedUncPrefix) == 0) return L"\\\\" + wide.substr(unc);
  if (wide.compare(0, drive, kExtendedPrefix) == 0) return wide.substr(drive);
  return wide;
}

bool OemPath(const std::wstring& wide, std::string& oem) {
  // A lone surrogate has no UTF-8 form: such a name cannot be handed back.
  int length = WideCharToMultiByte(kProgramCodePage, WC_ERR_INVALID_CHARS, wide.c_str(), -1,
                                   nullptr, 0, nullptr, nullptr);
  if (length <= 0) return false;
  oem.assign(static_cast<size_t>(length - 1), '\0');
  WideCharToMultiByte(kProgramCodePage, WC_ERR_INVALID_CHARS, wide.c_str(), -1, oem.data(), length,
                      nullptr, nullptr);
  return true;
}

WORD ErrorFromWin32(DWORD error, PathKind kind) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      return kind == PathKind::kFile ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
      return ERROR_PATH_NOT_FOUND;
    case ERROR_TOO_MANY_OPEN_FILES:
      return ERROR_TOO_MANY_OPEN_FILES;
    case ERROR_INVALID_HANDLE:
      return ERROR_INVALID_HANDLE;
    case ERROR_FILE_EXISTS:
      return ERROR_FILE_EXISTS;
    case ERROR_INVALID_DRIVE:
      return ERROR_INVALID_DRIVE;
    default:
      // Existing names, sharing and lock conflicts, permissions: DOS knows
      // them all as access denied.
      return ERROR_ACCESS_DENIED;
  }
}

}  // namespace plat::dos
