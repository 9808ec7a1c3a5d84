// String helpers of KERNEL and USER, and the code-page conversions of KEYBOARD.
// On Linux the OEM and ANSI code pages are both the host's byte encoding, so
// the conversions copy unchanged.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

#include "platform/types.h"

namespace plat {

char* lstrcpy(char* destination, const char* source);
char* lstrcat(char* destination, const char* source);
int lstrlen(const char* text);
int lstrcmpi(const char* a, const char* b);
// The platform's formatter: %s, %c, %d, %i, %u, %x, %X and %l with them, the
// '-' and '0' flags, width, and a precision for %s.  As on the platform, %d %u
// %x take 16-bit values and %l... a 32-bit one: pass LONG or DWORD (never the
// host's 64-bit long).  At most 1024 bytes are written, the NUL included; the
// result is the count of characters written without the NUL.
int wsprintf(char* destination, const char* format, ...);
int wvsprintf(char* destination, const char* format, va_list arguments);

void AnsiToOem(const char* source, char* destination);
void OemToAnsi(const char* source, char* destination);
void OemToAnsiBuff(const char* source, char* destination, UINT length);
void AnsiToOemBuff(const char* source, char* destination, UINT length);
// An entry name as the archive stores it (`name`, NUL-terminated, in a
// buffer of `size` bytes) made the host's name in place.  `utf8`: the entry
// carries the UTF-8 flag.  On Windows a name without it is in code page 437,
// as zip tools write them, and becomes UTF-8; on POSIX a name's bytes are
// kept.  False, the name unchanged, when the host's form does not fit, or
// when a name flagged UTF-8 is not (a stray byte, an overlong form, an
// encoded surrogate): Windows would make some other name of it.
bool StoredNameToHost(char* name, size_t size, bool utf8);
// `name` (the host's form) as the host compares names, in `folded`: on
// Windows every UTF-16 unit in upper case, as its file systems find a file
// whatever the case of its name.  False where names are compared as they
// stand (POSIX), `folded` left alone.
bool HostFoldedName(const char* name, std::string& folded);

}  // namespace plat
