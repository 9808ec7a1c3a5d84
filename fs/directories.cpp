// Directories, names and long-name support over the DOS services.  Each
// service with a long-name form tries it first; only 7100h (not offered) sends
// it to the classic form.  Deletion, folder removal, the search and the drive
// use the classic functions only.
#include "fs/directories.h"

#include <cstring>

#include "fs/files.h"
#include "platform/dos.h"
#include "platform/strings.h"
#include "state/sfx_state.h"

static_assert(sizeof(FindBlock) == plat::DTA_RECORD_SIZE);
static_assert(offsetof(FindBlock, time) == plat::DTA_TIME);
static_assert(offsetof(FindBlock, date) == plat::DTA_DATE);
static_assert(offsetof(FindBlock, size) == plat::DTA_FILE_SIZE);
static_assert(FIND_NAME_SIZE == plat::DTA_NAME_SIZE);

namespace {

constexpr size_t kPathCopySize = 260;            // 259 characters and the terminator
constexpr uint16_t kLfnFindAttributes = 0x0016;  // folders, hidden and system entries too
constexpr uint16_t kLfnTimesAsFiletime = 0;
constexpr uint16_t kClassicFindAttributes = 0;  // ordinary files only
constexpr size_t kFileSystemNameSize = 16;
constexpr char kRootOfC[] = "C:\\";

plat::DosRegs Call(plat::WORD ax) {
  plat::DosRegs regs;
  regs.ax = ax;
  return regs;
}

// The private copy of a path; false when it does not fit, which is reported
// as DOS reports a path too long for its buffers: path not found.
bool CopyPath(char* copy, const char* path) {
  if (std::strlen(path) >= kPathCopySize) {
    sfx.dos_error = static_cast<int16_t>(plat::ERROR_PATH_NOT_FOUND);
    return false;
  }
  plat::lstrcpy(copy, path);
  return true;
}

// 0 on success, else the DOS error code.
uint16_t Outcome(const plat::DosRegs& regs) {
  return regs.carry ? regs.ax : 0;
}

void SetTransferArea(void* area) {
  plat::DosRegs regs = Call(0x1A00);
  regs.ds_dx = area;
  plat::DOS3Call(regs);
}

}  // namespace

int LfnSupported() {
  char file_system[kFileSystemNameSize];
  plat::DosRegs regs = Call(0x71A0);
  regs.ds_dx = const_cast<char*>(kRootOfC);
  regs.es_di = file_system;
  regs.cx = sizeof(file_system);
  regs.carry = true;
  plat::DOS3Call(regs);
  return !regs.carry && (regs.bx & plat::FS_LFN_APIS) ? 1 : 0;
}

int FindEntry(const char* path) {
  char copy[kPathCopySize];
  sfx.dos_error = 0;
  if (!CopyPath(copy, path)) return MapDosError();

  // The service fills a find record, but only whether it found anything
  // matters here, so the record lives no longer than the call.
  plat::Win32FindData found;
  plat::DosRegs regs = Call(0x714E);
  regs.cx = kLfnFindAttributes;
  regs.si = kLfnTimesAsFiletime;
  regs.ds_dx = copy;
  regs.es_di = &found;
  regs.carry = true;
  plat::DOS3Call(regs);
  if (!regs.carry) {
    plat::DosRegs close = Call(0x71A1);
    close.bx = regs.ax;
    plat::DOS3Call(close);
    return 0;
  }
  if (regs.ax != plat::ERROR_LFN_NOT_SUPPORTED) {
    sfx.dos_error = static_cast<int16_t>(regs.ax);
    return MapDosError();
  }

  FindBlock block{};
  plat::DosRegs get = Call(0x2F00);
  plat::DOS3Call(get);
  SetTransferArea(&block);
  regs = Call(0x4E00);
  regs.cx = kClassicFindAttributes;
  regs.ds_dx = copy;
  plat::DOS3Call(regs);
  if (regs.carry) sfx.dos_error = static_cast<int16_t>(regs.ax);
  SetTransferArea(get.es_bx);
  return MapDosError();
}

int EntryAttributes(const char* path) {
  char copy[kPathCopySize];
  if (!CopyPath(copy, path)) return -1;
  plat::DosRegs regs = Call(0x7143);
  regs.bx = 0;
  regs.ds_dx = copy;
  regs.carry = true;
  plat::DOS3Call(regs);
  if (regs.carry && regs.ax == plat::ERROR_LFN_NOT_SUPPORTED) {
    regs = Call(0x4300);
    regs.ds_dx = copy;
    plat::DOS3Call(regs);
  }
  return regs.carry ? -1 : regs.cx;
}

int PathService(const char* path, uint16_t function) {
  char copy[kPathCopySize];
  sfx.err_no = 0;
  sfx.dos_error = 0;
  if (!CopyPath(copy, path)) return MapDosError();

  plat::DosRegs regs = Call(static_cast<plat::WORD>(0x7100 + function));
  regs.ds_dx = copy;
  regs.carry = true;
  plat::DOS3Call(regs);
  if (regs.carry && regs.ax != plat::ERROR_LFN_NOT_SUPPORTED) {
    sfx.dos_error = static_cast<int16_t>(regs.ax);
  } else if (regs.carry) {
    regs = Call(static_cast<plat::WORD>(function << 8));
    regs.ds_dx = copy;
    plat::DOS3Call(regs);
    if (regs.carry) sfx.dos_error = static_cast<int16_t>(regs.ax);
  }
  return MapDosError();
}

int MakeFolder(const char* path) {
  // DOS reports an existing folder as access denied: that counts as made.
  int result = PathService(path, DOS_MAKE_FOLDER);
  return sfx.err_no == ERRNO_EACCES ? 0 : result;
}

int ChangeFolder(const char* path) {
  return PathService(path, DOS_CHANGE_FOLDER);
}

int EnterFolder(const char* path) {
  plat::DosRegs regs = Call(0x0E00);
  regs.dx = static_cast<uint8_t>((path[0] & ~0x20) - 'A');
  plat::DOS3Call(regs);
  return ChangeFolder(path);
}

uint16_t SetAttributes(const char* path, uint16_t attributes) {
  plat::DosRegs regs = Call(0x4301);
  regs.cx = attributes;
  regs.ds_dx = const_cast<char*>(path);
  plat::DOS3Call(regs);
  return Outcome(regs);
}

uint16_t RemoveFile(const char* path) {
  // Cleared attributes let read-only, hidden and system files go as well.
  SetAttributes(path, 0);
  plat::DosRegs regs = Call(0x4100);
  regs.ds_dx = const_cast<char*>(path);
  plat::DOS3Call(regs);
  return Outcome(regs);
}

uint16_t RenameFile(const char* from, const char* to) {
  plat::DosRegs regs = Call(0x5600);
  regs.ds_dx = const_cast<char*>(from);
  regs.es_di = const_cast<char*>(to);
  plat::DOS3Call(regs);
  return Outcome(regs);
}

uint16_t RemoveFolder(char* path) {
  size_t length = std::strlen(path);
  if (length > 0 && path[length - 1] == '\\') path[length - 1] = '\0';
  plat::DosRegs regs = Call(0x3A00);
  regs.ds_dx = path;
  plat::DOS3Call(regs);
  return Outcome(regs);
}

uint16_t FindFirst(const char* pattern, uint16_t attributes, FindBlock* block) {
  SetTransferArea(block);
  plat::DosRegs regs = Call(0x4E00);
  regs.cx = attributes;
  regs.ds_dx = const_cast<char*>(pattern);
  plat::DOS3Call(regs);
  return Outcome(regs);
}

uint16_t FindNext(FindBlock* block) {
  SetTransferArea(block);
  plat::DosRegs regs = Call(0x4F00);
  plat::DOS3Call(regs);
  return Outcome(regs);
}

void FullPathName(char* destination, const char* source, int form) {
  char result[kPathCopySize];
  result[0] = '\0';
  plat::DosRegs regs = Call(0x7160);
  regs.cx = static_cast<plat::WORD>(form);
  regs.ds_si = const_cast<char*>(source);
  regs.es_di = result;
  regs.carry = true;
  plat::DOS3Call(regs);
  if (result[0] != '\0') {
    plat::lstrcpy(destination, result);
  } else if (destination != source) {
    plat::lstrcpy(destination, source);
  }
}

void ToShortPath(char* destination, const char* source) {
  FullPathName(destination, source, 1);
}

void ToLongPath(char* destination, const char* source) {
  FullPathName(destination, source, 2);
}
