// Internal to the Windows host's adapter over the real USER and GDI: the
// tables that give the program's 16-bit handles for real windows, device
// contexts, fonts, brushes, icons and cursors and back, the choice between the
// real window system and our own, and the text conversions.
#pragma once

#include <string>
#include <vector>

#include "platform/win32/own_windows.h"
#include "platform/win32/win32_api.h"

namespace plat::win {

// True when the windows are real ones on the desktop; false in batch mode
// and with a test display, where our own window system answers every call.
bool RealWindows();
// The program queued something itself (a message, an area to paint, a
// timer): the next look into the queue asks the real one.
void QueueChanged();

inline bool OwnWindows() {
  return !RealWindows();
}

// A request to stop, taken on whatever thread: the real message box open, if
// any, ends as its Cancel (else No, else OK) would, as a box of our own does;
// a box that opens while a request is pending ends at once.
void EndOpenMessageBox();

// Windows: the handle of ours for a real window, made at first sight; 0 for
// none.  RealWindow gives nullptr for a handle that is no window (any more).
HWND HandleOf(::HWND real);
::HWND RealWindow(HWND window);
// What the adapter keeps for a window of the program's own classes and its
// dialogs: the procedures and the window words.  nullptr for other windows.
struct WindowRecord {
  WNDPROC proc = nullptr;
  DLGPROC dialog_proc = nullptr;
  std::vector<uint8_t> words;
};
WindowRecord* RecordOf(::HWND real);
WindowRecord& MakeRecord(::HWND real);
// Called when a window has gone (WM_NCDESTROY): its handle and record go.
void ForgetWindow(::HWND real);

// GDI objects, device contexts, icons and cursors share one handle space, as
// SelectObject and DeleteObject take any of them.
enum class ObjectKind { kDC, kFont, kBrush, kIcon, kCursor, kOther };
HGDIOBJ ObjectHandleOf(void* real, ObjectKind kind);
void* RealObject(HGDIOBJ object);
ObjectKind KindOf(HGDIOBJ object);
void ForgetObject(HGDIOBJ object);
inline ::HDC RealDC(HDC dc) {
  return static_cast<::HDC>(RealObject(dc));
}

// Text of the program (UTF-8 on this host) to the real API's and back.
std::wstring Wide(const char* text, int count = -1);
std::string Narrow(const wchar_t* text, int count = -1);

inline ::RECT RealRect(const RECT& r) {
  return ::RECT{r.left, r.top, r.right, r.bottom};
}
inline RECT OurRect(const ::RECT& r) {
  return RECT{static_cast<int16_t>(r.left), static_cast<int16_t>(r.top),
              static_cast<int16_t>(r.right), static_cast<int16_t>(r.bottom)};
}

// Messages between the program's 16-bit form and the real one.
struct RealMessage {
  UINT32 message;
  ::WPARAM wParam;
  ::LPARAM lParam;
};
// A message the program sends or posts to `target`, in the real form: the
// 16-bit WM_COMMAND packing, and the WM_USER-based messages of the predefined
// controls, which have numbers of their own in the real system.
RealMessage ToReal(::HWND target, UINT message, WPARAM wParam, LPARAM lParam);
// A real message in the program's form; false when it carries what the
// program's procedures cannot take (pointers, real handles it has no use
// for): such messages go straight to the real default handling.
bool ToOurs(UINT32 message, ::WPARAM wParam, ::LPARAM lParam, UINT* out_message, WPARAM* out_wparam,
            LPARAM* out_lparam);

// The real window procedure of the program's classes and the real dialog
// procedure of its dialogs, which call the program's.
::LRESULT CALLBACK WindowThunk(::HWND window, UINT32 message, ::WPARAM wParam, ::LPARAM lParam);
INT_PTR CALLBACK DialogThunk(::HWND dialog, UINT32 message, ::WPARAM wParam, ::LPARAM lParam);
// The real message being handled by the program's window procedure, for its
// DefWindowProc: the real parameters, which the 16-bit ones only summarise.
bool CurrentRealMessage(::HWND window, UINT message, RealMessage* real);

// The program's own classes as registered: their procedures and window words.
struct ProgramClass {
  WNDPROC proc = nullptr;
  int wnd_extra = 0;
};
const ProgramClass* FindProgramClass(const std::wstring& lower_name);

// The module the program's classes and dialogs belong to.
::HINSTANCE ProgramInstance();

// The real class name of a window, in lower case ("button", "static", "#32770").
std::wstring ClassOf(::HWND window);

}  // namespace plat::win
