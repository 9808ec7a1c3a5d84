// The DOS services (INT 21h semantics), classic and long-file-name forms, over
// the host's file system; plus the KERNEL file services _lopen,
// GetTempFileName and GetWindowsDirectory.
//
// A call takes its arguments in registers as DOS does; on return `carry` set
// means failure, with the DOS error code in ax.  Paths use '\' as separator;
// the platform maps it to '/' for the host.  A long-name function (71xxh) that
// the system does not offer fails with ax = 0x7100.
#pragma once

#include "platform/types.h"

namespace plat {

struct DosRegs {
  WORD ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0;
  void* ds_dx = nullptr;  // pointer argument in DS:DX
  void* ds_si = nullptr;  // pointer argument in DS:SI
  void* es_di = nullptr;  // pointer argument in ES:DI
  bool carry = false;     // the failure indicator
};

void DOS3Call(DosRegs& regs);

// The record the long-name find service (714Eh) fills: WIN32_FIND_DATA's layout.
struct Win32FindData {
  DWORD attributes;
  DWORD creation_time[2];
  DWORD last_access_time[2];
  DWORD last_write_time[2];
  DWORD size_high;
  DWORD size_low;
  BYTE reserved[8];
  char long_name[260];
  char short_name[14];
};

// The service table behind DOS3Call.  Tests replace it to inject faults (no
// long-name services, short writes, read errors) or to keep files in memory.
using DosHandler = void (*)(DosRegs& regs);
DosHandler SetDosHandler(DosHandler handler);  // returns the previous one
void HostDosCall(DosRegs& regs);               // the real services over POSIX

inline constexpr UINT OF_READ = 0;
inline constexpr UINT OF_WRITE = 1;
inline constexpr UINT OF_READWRITE = 2;

HFILE _lopen(const char* path, int mode);
HFILE _lclose(HFILE file);
// A new, empty file with an unpredictable name beginning with the prefix,
// created exclusively in the system's folder for temporary files; its path goes
// to `name` (at least 144 bytes).  Returns the unique number used, 0 on failure.
UINT GetTempFileName(BYTE drive, const char* prefix, UINT unique, char* name);
// The user's private folder that stands in for the Windows directory.
UINT GetWindowsDirectory(char* buffer, UINT size);

}  // namespace plat
