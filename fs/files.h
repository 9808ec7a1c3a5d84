// File handles over the DOS file services, with one error state (sfx.dos_error,
// sfx.err_no).  Nothing here shows anything to the user; callers decide.
#pragma once

#include <cstdint>

#include "platform/types.h"

inline constexpr uint16_t OPEN_READ = 0x0000;
inline constexpr uint16_t OPEN_WRITE = 0x0001;
inline constexpr uint16_t OPEN_READ_WRITE = 0x0002;
inline constexpr uint16_t OPEN_CREATE = 0x0100;
inline constexpr uint16_t OPEN_TRUNCATE = 0x0200;
// With OPEN_CREATE: only a new file; one that exists fails with dos_error
// ERROR_FILE_EXISTS and is left as it is.
inline constexpr uint16_t OPEN_EXCLUSIVE = 0x0400;

// The err_no codes (standard errno numbers).
inline constexpr int16_t ERRNO_ENOENT = 2;   // DOS 2, 3: missing file or path
inline constexpr int16_t ERRNO_EBADF = 9;    // a read, write, seek or close failed
inline constexpr int16_t ERRNO_EACCES = 13;  // every other DOS failure
inline constexpr int16_t ERRNO_EINVAL = 22;  // rejected open flags, bad seek origin
inline constexpr int16_t ERRNO_EMFILE = 24;  // DOS 4: too many open files
inline constexpr int16_t ERRNO_ENOSPC = 28;  // fewer bytes written than asked

inline constexpr uint16_t SEEK_FROM_START = 0;
inline constexpr uint16_t SEEK_FROM_CURRENT = 1;
inline constexpr uint16_t SEEK_FROM_END = 2;

// Opens `name` (ANSI); the permission word is given with OPEN_CREATE and has no
// effect.  Returns the handle, or -1 with sfx.err_no set.
plat::HFILE FileOpen(const char* name, uint16_t flags, uint16_t permission = 0);
// Bytes read (0 at the end of the file), or -1 (err_no 9).
int32_t FileRead(plat::HFILE handle, void* buffer, uint16_t count);
// count, or -1: err_no 9 on a failed call, 28 when fewer bytes were written.
int32_t FileWrite(plat::HFILE handle, const void* buffer, uint16_t count);
// The new position from the start, or -1 (err_no 22 for a bad origin, else 9).
int32_t FileSeek(plat::HFILE handle, int32_t offset, uint16_t origin);
// 0, or -1 (err_no 9).
int16_t FileClose(plat::HFILE handle);
// Sets the file's modification time from a DOS date and time; 0 or the DOS code.
uint16_t FileSetDateTime(plat::HFILE handle, uint16_t date, uint16_t time);
// err_no from dos_error; 0 when dos_error is 0, else -1.
int16_t MapDosError();
