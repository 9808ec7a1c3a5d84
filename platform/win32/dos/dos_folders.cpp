// Folder and name services over Win32: make, remove and enter folders, delete
// files, set attributes, the drive, the volume's long-name flag and full names.
//
// Folders are made private to the user.  No service goes through a reparse
// point (junction, symbolic link) in the last part: entering one is refused,
// and deleting one removes the link itself, never what it points to.  A file's
// read-only attribute does not keep the program from deleting what it made.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "platform/win32/dos/dos_security.h"
#include "platform/win32/dos/dos_win32.h"

namespace plat::dos {

namespace {

constexpr WORD kAttributeReadOnly = 0x01;
constexpr WORD kSettableAttributes = 0x27;  // read-only, hidden, system, archive
constexpr WORD kLongestName = 255;
constexpr WORD kLongestPath = 260;
constexpr size_t kFullPathSize = 260;

bool last_folder_created = false;

bool PathArgument(DosRegs& regs, const void* pointer, std::wstring& wide,
                  PathUse use = PathUse::kEntry) {
  WORD error;
  if (WidePath(pointer, wide, error, use)) return true;
  Fail(regs, error);
  return false;
}

DWORD AttributesOf(const std::wstring& path) {
  return GetFileAttributesW(path.c_str());
}

bool IsReparsePoint(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Clears a read-only attribute that stands in the way of a removal.
bool ClearReadOnly(const std::wstring& path, DWORD attributes) {
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY))
    return false;
  return SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY) != 0;
}

}  // namespace

void SetLastFolderCreated(bool created) {
  last_folder_created = created;
}

void DosMakeFolder(DosRegs& regs) {
  last_folder_created = false;
  std::wstring path;
  if (!PathArgument(regs, regs.ds_dx, path)) return;
  if (!CreateDirectoryW(path.c_str(), PrivateSecurity())) {
    DWORD error = GetLastError();
    return Fail(regs, error == ERROR_ALREADY_EXISTS ? ERROR_ACCESS_DENIED
                                                    : ErrorFromWin32(error, PathKind::kFolder));
  }
  last_folder_created = true;
  Succeed(regs, 0);
}

// A program that has just ended may hold its current folder open for a
// moment after its end is reported (under Wine on a busy machine, for well
// over a second); the removal waits that moment out, up to five seconds.
bool RemoveFolderWhenFree(const std::wstring& path) {
  constexpr int kAttempts = 250;
  constexpr ::DWORD kPauseMs = 20;
  for (int attempt = 1;; ++attempt) {
    if (RemoveDirectoryW(path.c_str())) return true;
    if (GetLastError() != ERROR_SHARING_VIOLATION || attempt == kAttempts) return false;
    Sleep(kPauseMs);
  }
}

void DosRemoveFolder(DosRegs& regs) {
  std::wstring path;
  if (!PathArgument(regs, regs.ds_dx, path)) return;
  if (!RemoveFolderWhenFree(path)) {
    DWORD error = GetLastError();
    if (!(ClearReadOnly(path, AttributesOf(path)) && RemoveFolderWhenFree(path))) {
      return Fail(regs, ErrorFromWin32(error, PathKind::kFolder));
    }
  }
  Succeed(regs, 0);
}

void DosChangeFolder(DosRegs& regs) {
  std::wstring path;
  if (!PathArgument(regs, regs.ds_dx, path, PathUse::kCurrentFolder)) return;
  DWORD attributes = AttributesOf(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return Fail(regs, ErrorFromWin32(GetLastError(), PathKind::kFolder));
  }
  if (IsReparsePoint(attributes) || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return Fail(regs, ERROR_PATH_NOT_FOUND);
  }
  if (!SetCurrentDirectoryW(path.c_str())) {
    return Fail(regs, ErrorFromWin32(GetLastError(), PathKind::kFolder));
  }
  Succeed(regs, 0);
}

void DosSelectDisk(DosRegs& regs) {
  BYTE drive = LOBYTE(regs.dx);
  wchar_t root[] = {static_cast<wchar_t>(L'A' + drive), L':', L'\0'};
  if (drive < 26) SetCurrentDirectoryW(root);
  Succeed(regs, static_cast<WORD>((regs.ax & 0xFF00) | 26));
}

void DosCurrentDisk(DosRegs& regs) {
  wchar_t current[MAX_PATH];
  DWORD length = GetCurrentDirectoryW(MAX_PATH, current);
  BYTE drive = 2;  // C
  if (length >= 2 && current[1] == L':') {
    drive = static_cast<BYTE>(std::towupper(current[0]) - L'A');
  }
  Succeed(regs, static_cast<WORD>((regs.ax & 0xFF00) | drive));
}

// A file renamed over a file of the new name if there is one, a read-only
// one too (--extract's finished file over the earlier one).
void DosRenameFile(DosRegs& regs) {
  std::wstring from, to;
  if (!PathArgument(regs, regs.ds_dx, from) || !PathArgument(regs, regs.es_di, to)) return;
  DWORD attributes = AttributesOf(to);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return Fail(regs, ERROR_ACCESS_DENIED);
  }
  if (attributes != INVALID_FILE_ATTRIBUTES) ClearReadOnly(to, attributes);
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return Fail(regs, ErrorFromWin32(GetLastError(), PathKind::kFile));
  }
  Succeed(regs, 0);
}

void DosDeleteFile(DosRegs& regs) {
  std::wstring path;
  if (!PathArgument(regs, regs.ds_dx, path)) return;
  DWORD attributes = AttributesOf(path);
  // A link to a folder is itself a folder entry; removing it leaves the
  // folder it points to alone.
  bool folder_link = IsReparsePoint(attributes) && (attributes & FILE_ATTRIBUTE_DIRECTORY);
  auto remove = [&] {
    return folder_link ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str());
  };
  if (!remove()) {
    DWORD error = GetLastError();
    if (!(ClearReadOnly(path, attributes) && remove())) {
      return Fail(regs, ErrorFromWin32(error, PathKind::kFile));
    }
  }
  Succeed(regs, 0);
}

void DosGetAttributes(DosRegs& regs) {
  // 7143h carries its sub-function in bl; only "get attributes" is offered.
  if (regs.ax == 0x7143 && LOBYTE(regs.bx) != 0) return Fail(regs, ERROR_INVALID_FUNCTION);
  std::wstring path;
  if (!PathArgument(regs, regs.ds_dx, path)) return;
  DWORD attributes = AttributesOf(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return Fail(regs, ErrorFromWin32(GetLastError(), PathKind::kFile));
  }
  // A reparse point is the plain entry it is, never a folder to go into.
  regs.cx = static_cast<WORD>(attributes & 0x37);
  if (IsReparsePoint(attributes)) regs.cx &= ~0x10;
  Succeed(regs, regs.cx);
}

void DosSetAttributes(DosRegs& regs) {
  std::wstring path;
  if (!PathArgument(regs, regs.ds_dx, path)) return;
  DWORD attributes = AttributesOf(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return Fail(regs, ErrorFromWin32(GetLastError(), PathKind::kFile));
  }
  DWORD wanted = (attributes & ~DWORD{kSettableAttributes}) | (regs.cx & kSettableAttributes);
  if (wanted == 0) wanted = FILE_ATTRIBUTE_NORMAL;
  if (wanted != attributes && !SetFileAttributesW(path.c_str(), wanted)) {
    return Fail(regs, ERROR_ACCESS_DENIED);
  }
  Succeed(regs, 0);
}

void DosVolumeInfo(DosRegs& regs) {
  std::wstring root;
  WORD error;
  if (!WidePath(regs.ds_dx, root, error)) return Fail(regs, ERROR_INVALID_DRIVE);
  wchar_t system_name[MAX_PATH + 1];
  ::DWORD longest = 0, flags = 0;
  if (!GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, &longest, &flags, system_name,
                             MAX_PATH + 1)) {
    return Fail(regs, ERROR_INVALID_DRIVE);
  }
  auto* name = static_cast<char*>(regs.es_di);
  std::string oem;
  if (name != nullptr && regs.cx > 0) {
    if (!OemPath(system_name, oem)) oem.clear();
    size_t length = std::min<size_t>(oem.size(), regs.cx - 1u);
    std::memcpy(name, oem.data(), length);
    name[length] = '\0';
  }
  regs.bx = FS_LFN_APIS | ((flags & FILE_CASE_PRESERVED_NAMES) ? 0x0002 : 0) |
            ((flags & FILE_CASE_SENSITIVE_SEARCH) ? 0x0001 : 0);
  regs.cx = static_cast<WORD>(std::min<::DWORD>(longest, kLongestName));
  regs.dx = kLongestPath;
  Succeed(regs, 0);
}

void DosFullPath(DosRegs& regs) {
  BYTE form = LOBYTE(regs.cx);
  if (form > 2) return Fail(regs, ERROR_INVALID_FUNCTION);
  std::wstring path;
  if (!PathArgument(regs, regs.ds_si, path)) return;
  if (AttributesOf(path) == INVALID_FILE_ATTRIBUTES) {
    return Fail(regs, ErrorFromWin32(GetLastError(), PathKind::kFile));
  }
  wchar_t full[MAX_PATH * 4];
  DWORD length = GetFullPathNameW(path.c_str(), MAX_PATH * 4, full, nullptr);
  if (length == 0 || length >= MAX_PATH * 4) return Fail(regs, ERROR_INSUFFICIENT_BUFFER);
  std::wstring result(full, length);
  if (form == 1) {
    wchar_t short_form[MAX_PATH * 4];
    DWORD short_length = GetShortPathNameW(full, short_form, MAX_PATH * 4);
    if (short_length > 0 && short_length < MAX_PATH * 4) result.assign(short_form, short_length);
  }
  result = PlainForm(result);
  std::string oem;
  if (!OemPath(result, oem)) return Fail(regs, ERROR_PATH_NOT_FOUND);
  if (oem.size() >= kFullPathSize) return Fail(regs, ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(regs.es_di, oem.c_str(), oem.size() + 1);
  Succeed(regs, 0);
}

}  // namespace plat::dos

namespace plat {

bool LastFolderWasCreated() {
  return dos::last_folder_created;
}

}  // namespace plat
