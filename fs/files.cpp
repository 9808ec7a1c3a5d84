// File handles over the DOS file services: the long-name open first, the
// classic open only when the system does not offer it, and one error state
// (sfx.dos_error, sfx.err_no) for every caller.
#include "fs/files.h"

#include <cstring>

#include "platform/dos.h"
#include "platform/strings.h"
#include "state/sfx_state.h"

namespace {

constexpr size_t kNameCopySize = 260;  // 259 characters and the terminator
constexpr uint16_t kAccessMask = 0x0003;
constexpr uint16_t kAccessInvalid = 0x0003;
constexpr uint16_t kUnsupportedFlags = 0x4008;  // 0x0008, 0x4000
constexpr uint16_t kShareDenyNone = 0x0040;

constexpr uint16_t kActionOpen = 0x01;
constexpr uint16_t kActionTruncate = 0x02;
constexpr uint16_t kActionCreate = 0x10;

plat::DosRegs Call(plat::WORD ax) {
  plat::DosRegs regs;
  regs.ax = ax;
  return regs;
}

// Records a failed read, write, seek or close: the DOS code, and err_no 9
// whatever the code was.
void HandleFailure(const plat::DosRegs& regs) {
  sfx.dos_error = static_cast<int16_t>(regs.ax);
  sfx.err_no = ERRNO_EBADF;
}

bool FlagsRejected(uint16_t flags) {
  if ((flags & kAccessMask) == kAccessInvalid) return true;
  if (flags & kUnsupportedFlags) return true;
  if ((flags & OPEN_EXCLUSIVE) && !(flags & OPEN_CREATE)) return true;
  return (flags & OPEN_TRUNCATE) && (flags & kAccessMask) == OPEN_READ;
}

uint16_t ExtendedAction(uint16_t flags) {
  if (flags & OPEN_EXCLUSIVE) return kActionCreate;
  uint16_t action = (flags & OPEN_TRUNCATE) ? kActionTruncate : kActionOpen;
  return (flags & OPEN_CREATE) ? static_cast<uint16_t>(action | kActionCreate) : action;
}

// Cuts the file open on `handle` to length 0: a seek to the start and a
// zero-length write.  A failure leaves its code in dos_error.
void TruncateOpenFile(plat::HFILE handle) {
  char nothing = 0;
  if (FileSeek(handle, 0, SEEK_FROM_START) == -1) return;
  FileWrite(handle, &nothing, 0);
}

// Whether anything stands under `name`, asked of the classic attribute
// service: the classic create has no exclusive form, so without long names an
// exclusive create asks first (a file made between the two calls is not seen).
bool ClassicNameExists(char* name) {
  plat::DosRegs regs = Call(0x4300);
  regs.ds_dx = name;
  plat::DOS3Call(regs);
  return !regs.carry;
}

// Closes a handle that cannot be handed out, keeping the error state as is.
void Discard(plat::HFILE handle) {
  plat::DosRegs regs = Call(0x3E00);
  regs.bx = static_cast<plat::WORD>(handle);
  plat::DOS3Call(regs);
}

}  // namespace

plat::HFILE FileOpen(const char* name, uint16_t flags, uint16_t /*permission*/) {
  // A name that does not fit the private copy is refused rather than cut,
  // since a cut name could open some other file.
  char oem_name[kNameCopySize];
  bool too_long = std::strlen(name) >= kNameCopySize;
  if (!too_long) plat::AnsiToOem(name, oem_name);
  sfx.dos_error = 0;
  if (FlagsRejected(flags)) {
    sfx.err_no = ERRNO_EINVAL;
    return -1;
  }
  if (too_long) {
    sfx.dos_error = static_cast<int16_t>(plat::ERROR_PATH_NOT_FOUND);
    return static_cast<plat::HFILE>(MapDosError());
  }

  plat::DosRegs regs = Call(0x716C);
  regs.bx = static_cast<plat::WORD>((flags & kAccessMask) | kShareDenyNone);
  regs.cx = 0;
  regs.dx = ExtendedAction(flags);
  regs.ds_si = oem_name;
  regs.carry = true;
  plat::DOS3Call(regs);
  if (!regs.carry) return static_cast<plat::HFILE>(regs.ax);
  if (regs.ax != plat::ERROR_LFN_NOT_SUPPORTED) {
    sfx.dos_error = static_cast<int16_t>(regs.ax);
    return static_cast<plat::HFILE>(MapDosError());
  }

  if ((flags & OPEN_EXCLUSIVE) && ClassicNameExists(oem_name)) {
    sfx.dos_error = static_cast<int16_t>(plat::ERROR_FILE_EXISTS);
    return static_cast<plat::HFILE>(MapDosError());
  }
  if (flags & OPEN_CREATE) {
    regs = Call(0x3C00);
    regs.cx = 0;
  } else {
    regs = Call(static_cast<plat::WORD>(0x3D00 | (flags & kAccessMask)));
  }
  regs.ds_dx = oem_name;
  plat::DOS3Call(regs);
  if (regs.carry) {
    sfx.dos_error = static_cast<int16_t>(regs.ax);
    return static_cast<plat::HFILE>(MapDosError());
  }
  auto handle = static_cast<plat::HFILE>(regs.ax);
  if (flags & OPEN_TRUNCATE) TruncateOpenFile(handle);
  if (sfx.dos_error == 0) return handle;
  Discard(handle);  // a file that could not be cut is not handed out
  return static_cast<plat::HFILE>(MapDosError());
}

int32_t FileRead(plat::HFILE handle, void* buffer, uint16_t count) {
  sfx.dos_error = 0;
  plat::DosRegs regs = Call(0x3F00);
  regs.bx = static_cast<plat::WORD>(handle);
  regs.cx = count;
  regs.ds_dx = buffer;
  plat::DOS3Call(regs);
  if (regs.carry) {
    HandleFailure(regs);
    return -1;
  }
  return regs.ax;
}

int32_t FileWrite(plat::HFILE handle, const void* buffer, uint16_t count) {
  sfx.dos_error = 0;
  plat::DosRegs regs = Call(0x4000);
  regs.bx = static_cast<plat::WORD>(handle);
  regs.cx = count;
  regs.ds_dx = const_cast<void*>(buffer);
  plat::DOS3Call(regs);
  if (regs.carry) {
    HandleFailure(regs);
    return -1;
  }
  if (regs.ax < count) {  // the disk is full
    sfx.err_no = ERRNO_ENOSPC;
    return -1;
  }
  return count;
}

int32_t FileSeek(plat::HFILE handle, int32_t offset, uint16_t origin) {
  sfx.dos_error = 0;
  if (origin > SEEK_FROM_END) {
    sfx.err_no = ERRNO_EINVAL;
    return -1;
  }
  plat::DosRegs regs = Call(static_cast<plat::WORD>(0x4200 | origin));
  regs.bx = static_cast<plat::WORD>(handle);
  regs.cx = plat::HIWORD(static_cast<uint32_t>(offset));
  regs.dx = plat::LOWORD(static_cast<uint32_t>(offset));
  plat::DOS3Call(regs);
  if (regs.carry) {
    HandleFailure(regs);
    return -1;
  }
  return static_cast<int32_t>((static_cast<uint32_t>(regs.dx) << 16) | regs.ax);
}

int16_t FileClose(plat::HFILE handle) {
  sfx.dos_error = 0;
  plat::DosRegs regs = Call(0x3E00);
  regs.bx = static_cast<plat::WORD>(handle);
  plat::DOS3Call(regs);
  if (regs.carry) {
    HandleFailure(regs);
    return -1;
  }
  return 0;
}

uint16_t FileSetDateTime(plat::HFILE handle, uint16_t date, uint16_t time) {
  plat::DosRegs regs = Call(0x5701);
  regs.bx = static_cast<plat::WORD>(handle);
  regs.cx = time;
  regs.dx = date;
  plat::DOS3Call(regs);
  return regs.carry ? regs.ax : 0;
}

int16_t MapDosError() {
  switch (sfx.dos_error) {
    case 0:
      sfx.err_no = 0;
      return 0;
    case plat::ERROR_FILE_NOT_FOUND:
    case plat::ERROR_PATH_NOT_FOUND:
      sfx.err_no = ERRNO_ENOENT;
      return -1;
    case plat::ERROR_TOO_MANY_OPEN_FILES:
      sfx.err_no = ERRNO_EMFILE;
      return -1;
    default:
      sfx.err_no = ERRNO_EACCES;
      return -1;
  }
}
