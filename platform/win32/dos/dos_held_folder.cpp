// The held folders over Win32.  The services never follow a reparse point in
// the last part of a path, so holding the run's own folder only checks that
// it is one of ours: a real folder, not a link.  --extract's folder is the
// user's and may hold anything, placed by anyone: it is kept open without
// sharing its deletion (so it is neither renamed nor removed while the run
// writes into it), and a path below it that passes through a reparse point
// (a junction or a symbolic link to a folder) at any of its levels is refused.
#include <string>

#include "platform/win32/dos/dos_win32.h"

namespace plat {

namespace {

struct UserFolder {
  ::HANDLE handle = kInvalidHandle;
  std::wstring path;  // its full path, without a trailing separator
};

UserFolder user_folder;

std::wstring FullPath(const std::wstring& path) {
  ::DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return {};
  std::wstring full(size, L'\0');
  ::DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) return {};
  full.resize(length);
  while (full.size() > 3 && full.back() == L'\\') full.pop_back();
  return full;
}

bool IsReparsePoint(const std::wstring& path) {
  // A level too long for the plain calls is asked for by its "\\?\" form.
  const bool long_level = path.size() >= MAX_PATH - 12 && path.size() >= 3 && path[1] == L':';
  const std::wstring asked = long_level ? L"\\\\?\\" + path : path;
  ::DWORD attributes = GetFileAttributesW(asked.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

void ForgetUserFolder() {
  if (user_folder.handle != kInvalidHandle) CloseHandle(user_folder.handle);
  user_folder = UserFolder{};
}

}  // namespace

bool dos::ReachedThroughReparsePoint(const std::wstring& wide) {
  if (user_folder.handle == kInvalidHandle) return false;
  const std::wstring full = FullPath(wide);
  const std::wstring& base = user_folder.path;
  const size_t start = base.back() == L'\\' ? base.size() : base.size() + 1;
  if (full.size() <= start || (start > base.size() && full[base.size()] != L'\\')) return false;
  if (CompareStringOrdinal(full.c_str(), static_cast<int>(base.size()), base.c_str(),
                           static_cast<int>(base.size()), TRUE) != CSTR_EQUAL) {
    return false;
  }
  // Every level between the folder and the last part; the last part is the
  // services' own concern.
  for (size_t slash = full.find(L'\\', start); slash != std::wstring::npos;
       slash = full.find(L'\\', slash + 1)) {
    if (IsReparsePoint(full.substr(0, slash))) return true;
  }
  return false;
}

bool HoldFolder(const char* path) {
  std::wstring wide;
  WORD error;
  if (!dos::WidePath(path, wide, error)) return false;
  ::DWORD attributes = GetFileAttributesW(wide.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

void ReleaseFolder() {
  ForgetUserFolder();
}

// --extract's folder: a folder, whatever it is (one the user named through a
// link too); Windows keeps no umask, and what the services make inherits the
// folder's access list.
bool HoldUserFolder(const char* path) {
  std::wstring wide;
  WORD error;
  if (!dos::WidePath(path, wide, error)) return false;
  ForgetUserFolder();
  ::HANDLE handle =
      CreateFileW(wide.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == kInvalidHandle) return false;
  BY_HANDLE_FILE_INFORMATION info;
  std::wstring full = dos::PlainForm(FullPath(wide));
  if (!GetFileInformationByHandle(handle, &info) ||
      !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || full.empty()) {
    CloseHandle(handle);
    return false;
  }
  user_folder.handle = handle;
  user_folder.path = full;
  return true;
}

void MakeFoldersForUser() {}

}  // namespace plat
