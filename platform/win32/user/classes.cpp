// Window classes and windows over the real system: the program's own classes
// are real classes whose window procedure calls the program's.
#include <cwctype>
#include <map>

#include "platform/win32/windows_handles.h"

namespace plat {
namespace {

// Registers the program's window classes with Windows and keeps, by lower-case name, the window
// procedure and extra byte count that the real class does not carry back to the program.
// RegisterClass adds an entry once Windows has accepted the class, FindProgramClass looks it up,
// and UnregisterClass removes it. Window creation, destruction and default handling translate
// handles and messages around the real calls. When win::OwnWindows() holds, the public calls go to
// plat::own and this map is left alone.
std::map<std::wstring, win::ProgramClass>& Classes() {
  static std::map<std::wstring, win::ProgramClass> classes;
  return classes;
}

// Windows compares class names without regard to case, so the map's keys are folded to match.
std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

}  // namespace

namespace win {

// The caller must pass a name already in lower case. The pointer stays valid while other classes
// come and go, until this one is erased.
const ProgramClass* FindProgramClass(const std::wstring& lower_name) {
  auto it = Classes().find(lower_name);
  return it == Classes().end() ? nullptr : &it->second;
}

}  // namespace win

WORD RegisterClass(const WNDCLASS* wc) {
  if (win::OwnWindows()) return own::RegisterClass(wc);
  if (wc == nullptr || wc->lpszClassName == nullptr) return 0;
  std::wstring name = win::Wide(wc->lpszClassName);
  ::WNDCLASSW real{};
  real.style = wc->style;
  // Every class gets the same real procedure; the program's own goes into the map below.
  real.lpfnWndProc = win::WindowThunk;
  real.cbWndExtra = wc->cbWndExtra;
  // UnregisterClass must name this same instance to find the class again.
  real.hInstance = win::ProgramInstance();
  real.hIcon = static_cast<::HICON>(win::RealObject(wc->hIcon));
  real.hCursor = static_cast<::HCURSOR>(win::RealObject(wc->hCursor));
  real.hbrBackground = static_cast<::HBRUSH>(win::RealObject(wc->hbrBackground));
  real.lpszClassName = name.c_str();
  ATOM atom = ::RegisterClassW(&real);
  if (atom == 0) return 0;
  // Reached after success alone, so a refused duplicate name leaves the earlier entry intact.
  Classes()[Lower(name)] = win::ProgramClass{wc->lpfnWndProc, wc->cbWndExtra};
  return atom;
}

BOOL UnregisterClass(const char* class_name, HINSTANCE instance) {
  if (win::OwnWindows()) return own::UnregisterClass(class_name, instance);
  std::wstring name = win::Wide(class_name);
  // Windows refuses while windows of the class still exist; the entry then stays.
  if (!::UnregisterClassW(name.c_str(), win::ProgramInstance())) return FALSE;
  Classes().erase(Lower(name));
  return TRUE;
}

HWND CreateWindow(const char* class_name, const char* text, DWORD style, int x, int y, int width,
                  int height, HWND parent, WORD id, HINSTANCE instance, const void* create_data) {
  if (win::OwnWindows()) {
    return own::CreateWindow(class_name, text, style, x, y, width, height, parent, id, instance,
                             create_data);
  }
  ::HWND real_parent = win::RealWindow(parent);
  // A child's menu handle is its id.
  ::HMENU menu =
      (style & WS_CHILD) ? reinterpret_cast<::HMENU>(static_cast<uintptr_t>(id)) : nullptr;
  ::HWND real =
      ::CreateWindowExW(0, win::Wide(class_name).c_str(), win::Wide(text).c_str(), style, x, y,
                        width, height, real_parent, menu, win::ProgramInstance(), nullptr);
  return win::HandleOf(real);
}

BOOL DestroyWindow(HWND window) {
  if (win::OwnWindows()) return own::DestroyWindow(window);
  ::HWND real = win::RealWindow(window);
  return real != nullptr && ::DestroyWindow(real) ? TRUE : FALSE;
}

LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (win::OwnWindows()) return own::DefWindowProc(window, message, wParam, lParam);
  ::HWND real = win::RealWindow(window);
  if (real == nullptr) return 0;
  win::RealMessage m;
  // A real message that CurrentRealMessage supplies is passed on as it is; otherwise one is built
  // from the program's values.
  if (!win::CurrentRealMessage(real, message, &m)) m = win::ToReal(real, message, wParam, lParam);
  return static_cast<LRESULT>(::DefWindowProcW(real, m.message, m.wParam, m.lParam));
}

}  // namespace plat
