// Internal to the DOS services: what both hosts' service groups share (the
// carry-flag results, DOS paths as host paths, DOS times, wildcards) and the
// services themselves, which each host defines and dos_call.cpp dispatches by
// function number.
#pragma once

#include <ctime>
#include <string>

#include "platform/dos.h"

namespace plat::dos {

inline void Succeed(DosRegs& regs, WORD ax) {
  regs.carry = false;
  regs.ax = ax;
}
inline void Fail(DosRegs& regs, WORD code) {
  regs.carry = true;
  regs.ax = code;
}

// DOS reports a missing name as "file not found" for file services and as
// "path not found" for folder services.
enum class PathKind { kFile, kFolder };

// The host path of a DOS path: '\' becomes '/', a leading "C:" (any case) is
// dropped ("C:" alone is the current folder).  False, with the DOS code, when
// there is no path or it names another drive (which does not exist here).
bool HostPath(const void* dos_path, std::string& host, WORD& error);
// The folder part of a host path ("." when it has none) and the last part.
std::string ParentOf(const std::string& host);
std::string LastPartOf(const std::string& host);
// DOS packed date and time (local time) to and from the host's time (each
// host's dos_time.cpp).
time_t TimeFromDos(WORD date, WORD time);
void DosFromTime(time_t when, WORD& date, WORD& time);

// DOS wildcard matching as the long-name search does it, without regard to
// ASCII case: '*' any run, '?' one character, and a pattern ending in ".*" also
// matches the name without that part ("*.*" matches every name).
bool MatchDosPattern(const char* pattern, const char* name);
bool HasWildcards(const char* pattern);

// --- file handle services (dos_handles.cpp) ---
void DosExtendedOpen(DosRegs& regs);  // 716Ch
void DosCreateFile(DosRegs& regs);    // 3Ch
void DosOpenFile(DosRegs& regs);      // 3Dh
void DosCloseFile(DosRegs& regs);     // 3Eh
void DosReadFile(DosRegs& regs);      // 3Fh
void DosWriteFile(DosRegs& regs);     // 40h
void DosSeekFile(DosRegs& regs);      // 42h
void DosFileTime(DosRegs& regs);      // 5700h, 5701h

// --- folder and name services (dos_folders.cpp) ---
void DosMakeFolder(DosRegs& regs);     // 39h, 7139h
void DosRemoveFolder(DosRegs& regs);   // 3Ah
void DosChangeFolder(DosRegs& regs);   // 3Bh, 713Bh
void DosSelectDisk(DosRegs& regs);     // 0Eh
void DosCurrentDisk(DosRegs& regs);    // 19h
void DosDeleteFile(DosRegs& regs);     // 41h
void DosRenameFile(DosRegs& regs);     // 56h: DS:DX to ES:DI, one folder, over a file
void DosGetAttributes(DosRegs& regs);  // 4300h, 7143h (bl 0)
void DosSetAttributes(DosRegs& regs);  // 4301h
void DosVolumeInfo(DosRegs& regs);     // 71A0h
void DosFullPath(DosRegs& regs);       // 7160h

// What LastFolderWasCreated reports; every 39h/7139h sets it, also one that a
// fault handler fails.
void SetLastFolderCreated(bool created);

// --- searches (dos_search.cpp) ---
void DosSetDta(DosRegs& regs);        // 1Ah
void DosGetDta(DosRegs& regs);        // 2Fh
void DosFindFirst(DosRegs& regs);     // 4Eh
void DosFindNext(DosRegs& regs);      // 4Fh
void DosLfnFindFirst(DosRegs& regs);  // 714Eh
void DosLfnFindNext(DosRegs& regs);   // 714Fh
void DosLfnFindClose(DosRegs& regs);  // 71A1h
size_t LiveSearchCount();             // for tests of the search table's bound
inline constexpr size_t kMaxSearches = 256;

// --- the handle table (dos_handles.cpp) ---
inline constexpr int kFirstHandle = 5;  // 0-4 are the standard devices on DOS
inline constexpr int kMaxHandles = 100;
size_t OpenHandleCount();
// Writes the pieces gathered so far (dos_write_behind.h) unless the service
// asked for in `regs` is a further write of that file or a use of a read-only
// handle on another file; the dispatcher calls it before every service, so a
// file is whole whenever it is used otherwise than by writing.
void SettleGatheredWrites(const DosRegs& regs);

// --- what the test-control entry reaches (platform/test_control/test_control.h) ---
void ResetSearches();                                             // dos_search.cpp
void SetTempFolderBases(const char* const* bases, size_t count);  // dos_temp_files.cpp
int FileInUseSearches();                                          // file_in_use.cpp

}  // namespace plat::dos
