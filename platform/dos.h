// The DOS services (INT 21h semantics), classic and long-file-name forms, over
// the host's file system; plus the KERNEL file services _lopen,
// GetTempFileName and GetWindowsDirectory.
//
// A call takes its arguments in registers as DOS does; on return `carry` set
// means failure, with the DOS error code in ax.  Paths use '\' as separator;
// the platform maps it to '/' for the host, and a leading "C:" (the only
// drive) is dropped; host paths ('/' separators) are accepted as they stand.
// Paths the platform hands back (7160h, GetTempFileName, GetWindowsDirectory)
// are host paths.  A long-name function (71xxh) that the system does not offer
// fails with ax = 0x7100.  No service here follows a symbolic link in the last
// component of a path it changes, searches or resolves; read-only opens do.
// Inside the held folder (HoldFolder) no service follows a link at any level.
#pragma once

#include "platform/types.h"

namespace plat {

struct DosRegs {
  WORD ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0;
  void* ds_dx = nullptr;  // pointer argument in DS:DX
  void* ds_si = nullptr;  // pointer argument in DS:SI
  void* es_di = nullptr;  // pointer argument in ES:DI
  void* es_bx = nullptr;  // pointer result in ES:BX (2Fh, the disk transfer area)
  bool carry = false;     // the failure indicator
};

void DOS3Call(DosRegs& regs);

// DOS error codes the services report in ax.
inline constexpr WORD ERROR_INVALID_FUNCTION = 1;
inline constexpr WORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr WORD ERROR_PATH_NOT_FOUND = 3;
inline constexpr WORD ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr WORD ERROR_ACCESS_DENIED = 5;
inline constexpr WORD ERROR_INVALID_HANDLE = 6;
inline constexpr WORD ERROR_INVALID_ACCESS = 12;
inline constexpr WORD ERROR_INVALID_DRIVE = 15;
inline constexpr WORD ERROR_NO_MORE_FILES = 18;
inline constexpr WORD ERROR_SEEK = 25;
inline constexpr WORD ERROR_WRITE_FAULT = 29;
inline constexpr WORD ERROR_READ_FAULT = 30;
inline constexpr WORD ERROR_FILE_EXISTS = 80;
inline constexpr WORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr WORD ERROR_LFN_NOT_SUPPORTED = 0x7100;  // 71xxh not offered

// The file-system flag of 71A0h for a volume with the long-name functions.
inline constexpr WORD FS_LFN_APIS = 0x4000;

// Whether the latest 39h/7139h made a new folder.  An existing name is
// reported as access denied (5), which callers may count as made; this tells
// a folder made now from one that was already there.
bool LastFolderWasCreated();

// The record of the classic find-first and find-next services (the disk
// transfer area), which also carries the search between calls.  The name
// field has room for a full host name, not only an 8.3 name.
inline constexpr size_t DTA_RESERVED = 0;  // 21 bytes of search state
inline constexpr size_t DTA_RESERVED_SIZE = 21;
inline constexpr size_t DTA_ATTRIBUTE = 21;
inline constexpr size_t DTA_TIME = 22;
inline constexpr size_t DTA_DATE = 24;
inline constexpr size_t DTA_FILE_SIZE = 26;
inline constexpr size_t DTA_NAME = 30;
inline constexpr size_t DTA_NAME_SIZE = 260;
inline constexpr size_t DTA_RECORD_SIZE = DTA_NAME + DTA_NAME_SIZE;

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

// The services behind DOS3Call, the DOS handler of the host services
// (host_services.h).  Tests replace it to inject faults (no long-name
// services, short writes, read errors) or to keep files in memory.
using DosHandler = void (*)(DosRegs& regs);
void HostDosCall(DosRegs& regs);  // the host's own services

inline constexpr UINT OF_READ = 0;
inline constexpr UINT OF_WRITE = 1;
inline constexpr UINT OF_READWRITE = 2;

// Opens an existing file through 3Dh (the mode's sharing bits are ignored);
// the handle serves FileRead/FileWrite/FileClose.  -1 on failure.
HFILE _lopen(const char* path, int mode);
HFILE _lclose(HFILE file);  // 0, or -1
// A new, empty file with an unpredictable name beginning with the prefix,
// created exclusively (mode 0600) in the first of $TMPDIR, /tmp, /var/tmp that
// is a writable folder not mounted noexec, else in the GetWindowsDirectory
// folder.  Its host path goes to `name` (at least 144 bytes).  Returns the
// unique number used; 0 on failure, with `name` empty.  A nonzero `unique`
// only forms the name.
UINT GetTempFileName(BYTE drive, const char* prefix, UINT unique, char* name);
// A new private folder (0700) for the run, with an unpredictable name
// beginning with the prefix, made in one exclusive step (an existing name is
// never taken) in the first of $TMPDIR, /tmp and /var/tmp where that can be
// done: a writable folder not mounted noexec, owned by us or by root, that
// others cannot write unless it is sticky.  A base where the folder cannot be
// made sends the search on to the next.  The folder is held (HoldFolder) and
// its host path goes to `name` (at least 144 bytes).  1, or 0 with `name` empty.
UINT MakeTempFolder(const char* prefix, char* name);
// Holds a folder the run has just made (by its host path): from here on every
// DOS service given a path inside it goes there from a descriptor of it, level
// by level, never following a symbolic link, so that the folder renamed or a
// level swapped for a link by someone else cannot lead anywhere outside it.
// The folder itself is removed by its name only while that name still stands
// for it.  False when the path names no folder of ours.
bool HoldFolder(const char* path);
// Lets go of the held folder.
void ReleaseFolder();
// --extract's folder, a folder of the user's that may hold anything, placed
// by anyone: it is opened once (a link the user gave as its name is
// followed) and held as HoldFolder holds the run's own, whoever owns it, so
// that no level inside it is reached through a link.  From then on folders
// are made with the user's umask, not private, and a file that exists is
// replaced by a new one of the same name rather than written into: a hard
// link, a read-only file or a link in its place is never written through.
// False when the path names no folder.
bool HoldUserFolder(const char* path);
// Folders made from here on take the user's umask (--extract, before its
// folder exists), rather than being private to the user.
void MakeFoldersForUser();
// The user's private folder that stands in for the Windows directory:
// $XDG_DATA_HOME (or ~/.local/share) plus "corvane-sfx", made 0700 when
// missing.  The length copied; 0 when that folder is a link, not the user's
// own, or writable by others; the size needed (with the NUL) when `size` is
// too small.  Without a folder to give, the buffer names drive "Z:", which
// does not exist, so that paths built on it fail in every DOS service.
UINT GetWindowsDirectory(char* buffer, UINT size);

}  // namespace plat
