// The file handle services over Win32 file handles: DOS handles are small
// numbers from 5 up, each standing for one Win32 handle.  0 is never handed
// out, nor are the standard devices 1 to 4.
//
// Only files on disk are opened (no devices, pipes or folders), and an open
// that may write never goes through a reparse point in the last part.  A file
// that exists under the same name in another case is refused: on a file
// system that ignores case, two entries "a.txt" and "A.txt" would otherwise
// share one file and the second would overwrite the first.
#include <array>
#include <string>

#include "platform/win32/dos/dos_win32.h"

namespace plat::dos {

namespace {

struct OpenFile {
  ::HANDLE file = kInvalidHandle;
  bool writable = false;
};

std::array<OpenFile, kMaxHandles> handles;

constexpr WORD kActionExistingMask = 0x0F;
constexpr WORD kActionTruncate = 0x02;
constexpr WORD kActionCreate = 0x10;
constexpr WORD kTakenOpened = 1;
constexpr WORD kTakenCreated = 2;
constexpr WORD kTakenReplaced = 3;
constexpr WORD kAttributeReadOnly = 0x01;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

OpenFile* Lookup(WORD handle) {
  int index = static_cast<int>(handle) - kFirstHandle;
  if (index < 0 || index >= kMaxHandles || handles[index].file == kInvalidHandle) {
    return nullptr;
  }
  return &handles[index];
}

WORD Adopt(::HANDLE file, bool writable) {
  for (int index = 0; index < kMaxHandles; ++index) {
    if (handles[index].file == kInvalidHandle) {
      handles[index] = {file, writable};
      return static_cast<WORD>(index + kFirstHandle);
    }
  }
  CloseHandle(file);
  return 0;
}

bool AccessRights(WORD access, DWORD& rights) {
  static constexpr DWORD kRights[] = {GENERIC_READ, GENERIC_WRITE, GENERIC_READ | GENERIC_WRITE};
  if ((access & 0x07) > 2) return false;
  rights = kRights[access & 0x07];
  return true;
}

// The name the file system keeps for an open file ends like `wanted`, case
// included.
bool SameCase(::HANDLE file, const std::wstring& wanted) {
  wchar_t kept[MAX_PATH * 4];
  DWORD length = GetFinalPathNameByHandleW(file, kept, MAX_PATH * 4, FILE_NAME_NORMALIZED);
  if (length == 0 || length >= MAX_PATH * 4) return true;  // nothing to compare with
  size_t slash = wanted.find_last_of(L"\\/");
  std::wstring last = slash == std::wstring::npos ? wanted : wanted.substr(slash + 1);
  std::wstring kept_path(kept, length);
  return kept_path.size() >= last.size() &&
         kept_path.compare(kept_path.size() - last.size(), last.size(), last) == 0;
}

// Opens an existing file on disk; kInvalidHandle with the last error set.
::HANDLE OpenExisting(const std::wstring& path, DWORD rights, bool truncate) {
  DWORD flags =
      FILE_ATTRIBUTE_NORMAL | ((rights & GENERIC_WRITE) ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  ::HANDLE file = CreateFileW(path.c_str(), rights, kShareAll, nullptr,
                              truncate ? TRUNCATE_EXISTING : OPEN_EXISTING, flags, nullptr);
  if (file == kInvalidHandle) return file;
  BY_HANDLE_FILE_INFORMATION info;
  bool on_disk =
      GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) &&
      !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
  if (!on_disk || ((rights & GENERIC_WRITE) && !SameCase(file, path))) {
    CloseHandle(file);
    SetLastError(ERROR_ACCESS_DENIED);
    return kInvalidHandle;
  }
  return file;
}

::HANDLE CreateNew(const std::wstring& path, DWORD rights, WORD attributes) {
  DWORD flags = (attributes & kAttributeReadOnly) ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
  return CreateFileW(path.c_str(), rights, kShareAll, nullptr, CREATE_NEW, flags, nullptr);
}

::HANDLE ExtendedOpen(const std::wstring& path, DWORD rights, WORD action, WORD attributes,
                      WORD& taken) {
  const WORD existing = action & kActionExistingMask;
  const bool create = (action & kActionCreate) != 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (create) {
      taken = kTakenCreated;
      ::HANDLE file = CreateNew(path, rights, attributes);
      if (file != kInvalidHandle || GetLastError() != ERROR_FILE_EXISTS || existing == 0) {
        return file;
      }
    }
    taken = existing == kActionTruncate ? kTakenReplaced : kTakenOpened;
    ::HANDLE file = OpenExisting(path, rights, existing == kActionTruncate);
    if (file != kInvalidHandle || GetLastError() != ERROR_FILE_NOT_FOUND || !create) {
      return file;
    }
  }
  return kInvalidHandle;
}

void Finish(DosRegs& regs, ::HANDLE file, DWORD rights) {
  if (file == kInvalidHandle) return Fail(regs, ErrorFromWin32(GetLastError(), PathKind::kFile));
  WORD handle = Adopt(file, (rights & GENERIC_WRITE) != 0);
  if (handle == 0) return Fail(regs, ERROR_TOO_MANY_OPEN_FILES);
  Succeed(regs, handle);
}

}  // namespace

void DosExtendedOpen(DosRegs& regs) {
  std::wstring path;
  WORD error;
  if (!WidePath(regs.ds_si, path, error)) return Fail(regs, error);
  DWORD rights;
  if (!AccessRights(regs.bx, rights)) return Fail(regs, ERROR_INVALID_ACCESS);
  WORD action = regs.dx;
  WORD existing = action & kActionExistingMask;
  if (existing > kActionTruncate || (existing == 0 && !(action & kActionCreate)) ||
      (action & ~(kActionExistingMask | kActionCreate)) != 0) {
    return Fail(regs, ERROR_INVALID_FUNCTION);
  }
  if (existing == kActionTruncate && !(rights & GENERIC_WRITE))
    return Fail(regs, ERROR_INVALID_ACCESS);
  WORD taken = 0;
  ::HANDLE file = ExtendedOpen(path, rights, action, regs.cx, taken);
  Finish(regs, file, rights);
  if (!regs.carry) regs.cx = taken;
}

void DosCreateFile(DosRegs& regs) {
  std::wstring path;
  WORD error;
  if (!WidePath(regs.ds_dx, path, error)) return Fail(regs, error);
  constexpr DWORD kRights = GENERIC_READ | GENERIC_WRITE;
  ::HANDLE file = CreateNew(path, kRights, regs.cx);
  if (file == kInvalidHandle && GetLastError() == ERROR_FILE_EXISTS) {
    file = OpenExisting(path, kRights, true);
  }
  Finish(regs, file, kRights);
}

void DosOpenFile(DosRegs& regs) {
  std::wstring path;
  WORD error;
  if (!WidePath(regs.ds_dx, path, error)) return Fail(regs, error);
  DWORD rights;
  if (!AccessRights(LOBYTE(regs.ax), rights)) return Fail(regs, ERROR_INVALID_ACCESS);
  Finish(regs, OpenExisting(path, rights, false), rights);
}

void DosCloseFile(DosRegs& regs) {
  OpenFile* file = Lookup(regs.bx);
  if (file == nullptr) return Fail(regs, ERROR_INVALID_HANDLE);
  ::HANDLE handle = file->file;
  *file = OpenFile{};
  if (!CloseHandle(handle)) return Fail(regs, ERROR_WRITE_FAULT);
  Succeed(regs, 0);
}

void DosReadFile(DosRegs& regs) {
  OpenFile* file = Lookup(regs.bx);
  if (file == nullptr) return Fail(regs, ERROR_INVALID_HANDLE);
  ::DWORD done = 0;
  if (!ReadFile(file->file, regs.ds_dx, regs.cx, &done, nullptr)) {
    return Fail(regs,
                GetLastError() == ERROR_ACCESS_DENIED ? ERROR_ACCESS_DENIED : ERROR_READ_FAULT);
  }
  Succeed(regs, static_cast<WORD>(done));
}

void DosWriteFile(DosRegs& regs) {
  OpenFile* file = Lookup(regs.bx);
  if (file == nullptr) return Fail(regs, ERROR_INVALID_HANDLE);
  if (!file->writable) return Fail(regs, ERROR_ACCESS_DENIED);
  if (regs.cx == 0) {
    // A zero count sets the file's length to the current position.
    if (!SetEndOfFile(file->file)) return Fail(regs, ERROR_ACCESS_DENIED);
    return Succeed(regs, 0);
  }
  ::DWORD done = 0;
  if (!WriteFile(file->file, regs.ds_dx, regs.cx, &done, nullptr)) {
    DWORD error = GetLastError();
    // A full disk is no failure on DOS: the count comes back short.
    if (error != ERROR_DISK_FULL && error != ERROR_HANDLE_DISK_FULL) {
      return Fail(regs, ERROR_WRITE_FAULT);
    }
  }
  Succeed(regs, static_cast<WORD>(done));
}

void DosSeekFile(DosRegs& regs) {
  OpenFile* file = Lookup(regs.bx);
  if (file == nullptr) return Fail(regs, ERROR_INVALID_HANDLE);
  static constexpr DWORD kMethod[] = {FILE_BEGIN, FILE_CURRENT, FILE_END};
  BYTE origin = LOBYTE(regs.ax);
  if (origin > 2) return Fail(regs, ERROR_INVALID_FUNCTION);
  LARGE_INTEGER offset, position;
  offset.QuadPart = static_cast<int32_t>((static_cast<DWORD>(regs.cx) << 16) | regs.dx);
  if (!SetFilePointerEx(file->file, offset, &position, kMethod[origin]) ||
      position.QuadPart > 0xFFFFFFFFLL) {
    return Fail(regs, ERROR_SEEK);
  }
  regs.dx = HIWORD(static_cast<DWORD>(position.QuadPart));
  Succeed(regs, LOWORD(static_cast<DWORD>(position.QuadPart)));
}

void DosFileTime(DosRegs& regs) {
  OpenFile* file = Lookup(regs.bx);
  if (file == nullptr) return Fail(regs, ERROR_INVALID_HANDLE);
  if (LOBYTE(regs.ax) == 0) {
    FILETIME written;
    if (!GetFileTime(file->file, nullptr, nullptr, &written))
      return Fail(regs, ERROR_ACCESS_DENIED);
    WORD date, time;
    DosFromFileTime(written, date, time);
    regs.cx = time;
    regs.dx = date;
    return Succeed(regs, 0);
  }
  FILETIME when = FileTimeFromDos(regs.dx, regs.cx);
  if (!SetFileTime(file->file, nullptr, &when, &when)) return Fail(regs, ERROR_ACCESS_DENIED);
  Succeed(regs, 0);
}

// Each write goes to the system at once (its cache does the gathering), so
// there is never anything to settle before another service.
void SettleGatheredWrites(const DosRegs&) {}

size_t OpenHandleCount() {
  size_t count = 0;
  for (const OpenFile& file : handles) count += file.file != kInvalidHandle ? 1 : 0;
  return count;
}

}  // namespace plat::dos
