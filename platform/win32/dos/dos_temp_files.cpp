// KERNEL's folders for the program's own files over Win32: GetTempFileName's
// unique, exclusively created file in the user's temporary folder, and
// GetWindowsDirectory's stand-in, a private folder of the user's own (the
// real Windows folder is no place for a user's files).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/win32/dos/dos_security.h"
#include "platform/win32/dos/dos_win32.h"

namespace plat {

namespace {

constexpr size_t kTempNameSize = 144;  // GetTempFileName's buffer, NUL included
constexpr size_t kLongestPrefix = 8;
constexpr int kAttempts = 100;
// Paths built on this fail in every DOS service: the device prefix is refused.
constexpr char kNoFolder[] = "\\\\.\\none";

// A folder in the program's code page, by its short form when the long one
// has no such form.
bool OemFolder(const std::wstring& folder, std::string& oem) {
  if (dos::OemPath(folder, oem)) return true;
  wchar_t short_form[MAX_PATH];
  ::DWORD length = GetShortPathNameW(folder.c_str(), short_form, MAX_PATH);
  return length > 0 && length < MAX_PATH && dos::OemPath(std::wstring(short_form, length), oem);
}

bool TempFolder(std::string& oem) {
  wchar_t folder[MAX_PATH + 1];
  ::DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH) return false;
  return OemFolder(std::wstring(folder, length), oem);
}

// The system's random source in ADVAPI32, one of the DLLs that Windows only
// ever takes from its own folder (bcrypt.dll is not among them).
bool RandomWord32(DWORD& value) {
  return RtlGenRandom(&value, sizeof value) != FALSE;
}

// The start of every name: the temporary folder and at most kLongestPrefix
// characters of the caller's prefix.
bool NameStart(const char* prefix, std::string& start) {
  if (!TempFolder(start)) return false;
  if (prefix != nullptr) start.append(prefix, std::min(std::strlen(prefix), kLongestPrefix));
  return true;
}

// One candidate: the start and eight random hex digits, with its wide form.
// False when no random number can be had or the name does not fit.
bool RandomCandidate(const std::string& start, DWORD& value, std::string& path,
                     std::wstring& wide) {
  if (!RandomWord32(value)) return false;
  char digits[12];
  std::snprintf(digits, sizeof digits, "%08X", static_cast<unsigned>(value));
  path = start + digits;
  if (path.size() >= kTempNameSize) return false;
  WORD error;
  return dos::WidePath(path.c_str(), wide, error);
}

}  // namespace

UINT GetTempFileName(BYTE, const char* prefix, UINT unique, char* name) {
  name[0] = '\0';
  std::string start;
  if (!NameStart(prefix, start)) return 0;
  if (unique != 0) {
    // A given number only forms the name; the file is not made.
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04X", unique);
    std::string path = start + digits;
    if (path.size() >= kTempNameSize) return 0;
    std::memcpy(name, path.c_str(), path.size() + 1);
    return unique;
  }
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    DWORD value = 0;
    std::string path;
    std::wstring wide;
    if (!RandomCandidate(start, value, path, wide)) return 0;
    ::HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, dos::PrivateSecurity(), CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == kInvalidHandle) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      return 0;
    }
    CloseHandle(file);
    std::memcpy(name, path.c_str(), path.size() + 1);
    UINT number = LOWORD(value);
    return number != 0 ? number : 1;
  }
  return 0;
}

UINT MakeTempFolder(const char* prefix, char* name) {
  name[0] = '\0';
  std::string start;
  if (!NameStart(prefix, start)) return 0;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    DWORD value = 0;
    std::string path;
    std::wstring wide;
    if (!RandomCandidate(start, value, path, wide)) return 0;
    // Made in one step, private to the user; an existing name is never taken.
    if (!CreateDirectoryW(wide.c_str(), dos::PrivateSecurity())) {
      if (GetLastError() == ERROR_ALREADY_EXISTS) continue;
      return 0;
    }
    std::memcpy(name, path.c_str(), path.size() + 1);
    HoldFolder(name);
    return 1;
  }
  return 0;
}

void dos::SetTempFolderBases(const char* const*, size_t) {}

UINT GetWindowsDirectory(char* buffer, UINT size) {
  wchar_t base[MAX_PATH];
  ::DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", base, MAX_PATH);
  std::string oem;
  bool ok = length > 0 && length < MAX_PATH;
  if (ok) {
    std::wstring folder = std::wstring(base, length) + L"\\corvane-sfx";
    CreateDirectoryW(folder.c_str(), dos::PrivateSecurity());
    ::DWORD attributes = GetFileAttributesW(folder.c_str());
    ok = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(attributes & FILE_ATTRIBUTE_REPARSE_POINT) && OemFolder(folder, oem);
  }
  if (!ok) oem = kNoFolder;
  if (oem.size() + 1 > size) return static_cast<UINT>(oem.size() + 1);
  std::memcpy(buffer, oem.c_str(), oem.size() + 1);
  return static_cast<UINT>(oem.size());
}

}  // namespace plat
