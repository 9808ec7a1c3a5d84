// Basic types and constants of the 16-bit Windows platform, as the program's
// code uses them.  Our own stand-in: sizes follow the original platform (16-bit
// handles and words, 32-bit longs), pointers are the host's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/le_bytes.h"

namespace plat {

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = uint16_t;
using BOOL = int16_t;
using LONG = int32_t;

// Handles are 16-bit numbers, 0 meaning none.
using HANDLE = uint16_t;
using HWND = uint16_t;
using HINSTANCE = uint16_t;
using HMODULE = uint16_t;
using HICON = uint16_t;
using HCURSOR = uint16_t;
using HDC = uint16_t;
using HGDIOBJ = uint16_t;
using HFONT = uint16_t;
using HBRUSH = uint16_t;
using HGLOBAL = uint16_t;
using HFILE = int16_t;  // a DOS file handle; -1 (HFILE_ERROR) on failure

using WPARAM = uint16_t;
using LPARAM = int32_t;
using LRESULT = int32_t;
using COLORREF = uint32_t;  // 0x00BBGGRR

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using DLGPROC = BOOL (*)(HWND, UINT, WPARAM, LPARAM);
using FARPROC = void (*)();

inline constexpr HFILE HFILE_ERROR = -1;
// LoadLibrary and WinExec results below this are failure codes, not handles.
inline constexpr HINSTANCE HINSTANCE_ERROR = 32;
inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;

struct RECT {
  int16_t left, top, right, bottom;
};

struct POINT {
  int16_t x, y;
};

inline constexpr WORD LOWORD(DWORD v) {
  return static_cast<WORD>(v & 0xFFFF);
}
inline constexpr WORD HIWORD(DWORD v) {
  return static_cast<WORD>(v >> 16);
}
inline constexpr BYTE LOBYTE(WORD v) {
  return static_cast<BYTE>(v & 0xFF);
}
inline constexpr BYTE HIBYTE(WORD v) {
  return static_cast<BYTE>(v >> 8);
}
inline constexpr LPARAM MAKELPARAM(WORD lo, WORD hi) {
  return static_cast<LPARAM>(static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16));
}
inline constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
  return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) |
         (static_cast<COLORREF>(b) << 16);
}

// The file formats' little-endian helpers (format/le_bytes.h), under the
// platform's namespace as well, where the program's callers look for them.
using ::GetLe16;
using ::GetLe32;
using ::PutLe16;
using ::PutLe32;

}  // namespace plat
