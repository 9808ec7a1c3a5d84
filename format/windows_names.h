// The parts of a path that Windows reads as something other than an entry of
// that name: a reserved device name (with any extension), a part ending in a
// dot or a blank (which Windows drops, naming another entry), and characters
// Windows forbids in names (':' among them, which names a drive or an
// alternate data stream).  One rule for the Windows host, which refuses such
// paths, and for mksfx, which refuses them in a package for that host.
// Letters are compared in ASCII only: the device names are ASCII.
#pragma once

#include <cstddef>

// Why one part of a path, between separators, is not taken as it stands.
enum WindowsPartFault {
  WINDOWS_PART_PLAIN = 0,
  WINDOWS_PART_DEVICE,     // CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1-9, LPT1-9
  WINDOWS_PART_TRAILING,   // ends in a dot or a blank
  WINDOWS_PART_CHARACTER,  // a control character or one of < > : " | (and * ?)
};

template <typename Char>
inline constexpr Char WindowsUpper(Char c) {
  return c >= Char('a') && c <= Char('z') ? static_cast<Char>(c - Char('a') + Char('A')) : c;
}

// The name before the first dot, without trailing blanks, is a device name:
// CON, PRN, AUX, NUL, CON.txt, "nul .log", COM1, lpt9.dat all name devices,
// in every folder.
template <typename Char>
inline constexpr bool IsWindowsDeviceName(const Char* part, size_t length) {
  size_t base = 0;
  while (base < length && part[base] != Char('.')) ++base;
  while (base > 0 && part[base - 1] == Char(' ')) --base;
  const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* device : kDevices) {
    size_t i = 0;
    while (i < base && device[i] != '\0' && WindowsUpper(part[i]) == Char(device[i])) ++i;
    if (i == base && device[i] == '\0') return true;
  }
  if (base != 4) return false;
  bool com = WindowsUpper(part[0]) == Char('C') && WindowsUpper(part[1]) == Char('O') &&
             WindowsUpper(part[2]) == Char('M');
  bool lpt = WindowsUpper(part[0]) == Char('L') && WindowsUpper(part[1]) == Char('P') &&
             WindowsUpper(part[2]) == Char('T');
  return (com || lpt) && part[3] >= Char('1') && part[3] <= Char('9');
}

// "" "." and ".." are levels of the path, not names, and plain; `wildcards`:
// the part is a search pattern, where * and ? are taken.
template <typename Char>
inline constexpr WindowsPartFault WindowsPartFaultOf(const Char* part, size_t length,
                                                     bool wildcards = false) {
  if (length == 0 || (length == 1 && part[0] == Char('.')) ||
      (length == 2 && part[0] == Char('.') && part[1] == Char('.'))) {
    return WINDOWS_PART_PLAIN;
  }
  if (part[length - 1] == Char('.') || part[length - 1] == Char(' ')) return WINDOWS_PART_TRAILING;
  for (size_t i = 0; i < length; ++i) {
    Char c = part[i];
    if ((c >= Char(0) && c < Char(0x20)) || c == Char('<') || c == Char('>') || c == Char(':') ||
        c == Char('"') || c == Char('|')) {
      return WINDOWS_PART_CHARACTER;
    }
    if ((c == Char('*') || c == Char('?')) && !wildcards) return WINDOWS_PART_CHARACTER;
  }
  return IsWindowsDeviceName(part, length) ? WINDOWS_PART_DEVICE : WINDOWS_PART_PLAIN;
}
