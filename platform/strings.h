// String helpers of KERNEL and USER, and the code-page conversions of KEYBOARD.
// On Linux the OEM and ANSI code pages are both the host's byte encoding, so
// the conversions copy unchanged.
#pragma once

#include "platform/types.h"

namespace plat {

char* lstrcpy(char* destination, const char* source);
char* lstrcat(char* destination, const char* source);
int lstrlen(const char* text);
int lstrcmpi(const char* a, const char* b);
// The platform's formatter: %s, %c, %d, %u, %x, %X and %l with them, zero flag
// and width; at most 1024 characters are written, as on the platform.
int wsprintf(char* destination, const char* format, ...);

void AnsiToOem(const char* source, char* destination);
void OemToAnsi(const char* source, char* destination);
void OemToAnsiBuff(const char* source, char* destination, UINT length);
void AnsiToOemBuff(const char* source, char* destination, UINT length);

}  // namespace plat
