// Windows and controls over the real system: their relations, places, state,
// texts and words, and the messages sent to them.
#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

#include "platform/win32/windows_handles.h"

namespace plat {
namespace {

// Has to agree with the constant of the same name in messages.cpp, by which ToReal picks the real
// message; the number after it asks for the icon.
constexpr UINT kStaticSetIcon = WM_USER + 0;

// The icon given to a dialog's icon control is the dialog's own too, as the
// taskbar and the window's frame show it.
void ShowIconOnFrame(::HWND control, ::WPARAM icon) {
  ::HWND top = ::GetAncestor(control, GA_ROOT);
  if (top == nullptr || top == control) return;
  ::SendMessageW(top, WM_SETICON, ICON_BIG, static_cast<::LPARAM>(icon));
  ::SendMessageW(top, WM_SETICON, ICON_SMALL, static_cast<::LPARAM>(icon));
}

// The control last found for each dialog and id.  Under Wine a real
// GetDlgItem is a round trip to its server, which lists the dialog's children,
// and the extraction names the progress bar twice at each step.  A control
// that is still a window, still the dialog's child and still of that id is
// the one the real call names: a dialog of the program gives each of its
// controls an id of its own.
::HWND KnownDlgItem(::HWND dialog, int id) {
  static std::map<std::pair<::HWND, int>, ::HWND> known;
  // Dialogs come and go; what was found for those gone is dropped now and then.
  constexpr size_t kKnownAtMost = 64;
  auto key = std::make_pair(dialog, id);
  if (auto it = known.find(key); it != known.end()) {
    ::HWND control = it->second;
    if (::IsWindow(control) && ::GetAncestor(control, GA_PARENT) == dialog &&
        ::GetDlgCtrlID(control) == id)
      return control;
    known.erase(it);
  }
  ::HWND control = ::GetDlgItem(dialog, id);
  if (control == nullptr) return nullptr;
  if (known.size() >= kKnownAtMost) known.clear();
  known[key] = control;
  return control;
}

}  // namespace

BOOL IsWindow(HWND window) {
  if (win::OwnWindows()) return own::IsWindow(window);
  return win::RealWindow(window) != nullptr ? TRUE : FALSE;
}

HWND GetDlgItem(HWND dialog, int id) {
  if (win::OwnWindows()) return own::GetDlgItem(dialog, id);
  ::HWND real = win::RealWindow(dialog);
  return real != nullptr ? win::HandleOf(KnownDlgItem(real, id)) : 0;
}

int GetDlgCtrlID(HWND window) {
  if (win::OwnWindows()) return own::GetDlgCtrlID(window);
  ::HWND real = win::RealWindow(window);
  return real != nullptr ? ::GetDlgCtrlID(real) : 0;
}

HWND GetParent(HWND window) {
  if (win::OwnWindows()) return own::GetParent(window);
  ::HWND real = win::RealWindow(window);
  // For a popup window the real call gives the owner, not a parent. A window seen here for the
  // first time is entered in the handle table.
  return real != nullptr ? win::HandleOf(::GetParent(real)) : 0;
}

HWND GetLastActivePopup(HWND window) {
  if (win::OwnWindows()) return own::GetLastActivePopup(window);
  ::HWND real = win::RealWindow(window);
  return real != nullptr ? win::HandleOf(::GetLastActivePopup(real)) : 0;
}

HWND GetTopWindow(HWND window) {
  if (win::OwnWindows()) return own::GetTopWindow(window);
  // Window 0 becomes nullptr, for which the real call looks at the top-level windows of the
  // desktop.
  return win::HandleOf(::GetTopWindow(win::RealWindow(window)));
}

HWND GetFocus() {
  if (win::OwnWindows()) return own::GetFocus();
  // The real call sees only this thread's focus, so the answer is 0 while another program has the
  // keyboard.
  return win::HandleOf(::GetFocus());
}

HWND SetFocus(HWND window) {
  if (win::OwnWindows()) return own::SetFocus(window);
  // Returns the window that had the focus before. Handle 0 becomes nullptr, which takes the focus
  // away from all windows.
  return win::HandleOf(::SetFocus(win::RealWindow(window)));
}

// `r` starts as zeros, so a window that is gone gives an empty rectangle. OurRect then narrows
// each edge to 16 bits.
void GetWindowRect(HWND window, RECT* rect) {
  if (win::OwnWindows()) return own::GetWindowRect(window, rect);
  ::RECT r{};
  ::GetWindowRect(win::RealWindow(window), &r);
  *rect = win::OurRect(r);
}

void GetClientRect(HWND window, RECT* rect) {
  if (win::OwnWindows()) return own::GetClientRect(window, rect);
  ::RECT r{};
  ::GetClientRect(win::RealWindow(window), &r);
  *rect = win::OurRect(r);
}

// `insert_after` is a handle of ours and must be translated, with 0 standing for the top of the
// order; the places, sizes and flags pass unchanged.
BOOL SetWindowPos(HWND window, HWND insert_after, int x, int y, int cx, int cy, UINT flags) {
  if (win::OwnWindows()) return own::SetWindowPos(window, insert_after, x, y, cx, cy, flags);
  ::HWND after = insert_after == 0 ? HWND_TOP : win::RealWindow(insert_after);
  return ::SetWindowPos(win::RealWindow(window), after, x, y, cx, cy, flags) ? TRUE : FALSE;
}

int GetSystemMetrics(int index) {
  if (win::OwnWindows()) return own::GetSystemMetrics(index);
  return ::GetSystemMetrics(index);
}

BOOL ShowWindow(HWND window, int command) {
  if (win::OwnWindows()) return own::ShowWindow(window, command);
  ::HWND real = win::RealWindow(window);
  // The answer tells whether the window was visible before the call, not whether the call
  // succeeded.
  return real != nullptr && ::ShowWindow(real, command) ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND window) {
  if (win::OwnWindows()) return own::IsWindowVisible(window);
  ::HWND real = win::RealWindow(window);
  // The real call also looks at the parents: a control in a hidden dialog counts as not visible.
  return real != nullptr && ::IsWindowVisible(real) ? TRUE : FALSE;
}

BOOL EnableWindow(HWND window, BOOL enable) {
  if (win::OwnWindows()) return own::EnableWindow(window, enable);
  ::HWND real = win::RealWindow(window);
  // TRUE means the window was disabled before the call, so enabling a window that is already
  // enabled gives FALSE.
  return real != nullptr && ::EnableWindow(real, enable) ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND window) {
  if (win::OwnWindows()) return own::IsWindowEnabled(window);
  ::HWND real = win::RealWindow(window);
  return real != nullptr && ::IsWindowEnabled(real) ? TRUE : FALSE;
}

// A null text becomes an empty string in Wide, so it clears the window's text.
void SetWindowText(HWND window, const char* text) {
  if (win::OwnWindows()) return own::SetWindowText(window, text);
  ::SetWindowTextW(win::RealWindow(window), win::Wide(text).c_str());
}

int GetWindowText(HWND window, char* buffer, int size) {
  if (win::OwnWindows()) return own::GetWindowText(window, buffer, size);
  if (buffer == nullptr || size <= 0) return 0;
  ::HWND real = win::RealWindow(window);
  // The length may come out greater than the text really is, so it serves only to size the buffer;
  // the count from GetWindowTextW replaces it below.
  int length = real != nullptr ? ::GetWindowTextLengthW(real) : 0;
  std::wstring wide(static_cast<size_t>(length) + 1, L'\0');
  if (length > 0) length = ::GetWindowTextW(real, wide.data(), length + 1);
  std::string text = win::Narrow(wide.c_str(), length);
  // `size` includes the terminator: with size 5, "Hello" is cut to "Hell" and 4 is returned. The
  // count is in bytes of the code page, not in wide characters.
  size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

void SetDlgItemText(HWND dialog, int id, const char* text) {
  if (win::OwnWindows()) return own::SetDlgItemText(dialog, id, text);
  SetWindowText(GetDlgItem(dialog, id), text);
}

int GetDlgItemText(HWND dialog, int id, char* buffer, int size) {
  if (win::OwnWindows()) return own::GetDlgItemText(dialog, id, buffer, size);
  // A missing control gives handle 0, for which GetWindowText empties the buffer and returns 0.
  return GetWindowText(GetDlgItem(dialog, id), buffer, size);
}

// The window words of the program's classes are kept beside the real window.
WORD GetWindowWord(HWND window, int offset) {
  if (win::OwnWindows()) return own::GetWindowWord(window, offset);
  win::WindowRecord* record = win::RecordOf(win::RealWindow(window));
  // The offset counts bytes, and both bytes of the word must lie inside: with 4 bytes kept,
  // offsets 0 to 2 pass and 3 is refused. The sign is tested before the cast, which would turn a
  // negative offset into a huge one. A dialog's record has no words, so it answers 0.
  if (record == nullptr || offset < 0 || static_cast<size_t>(offset) + 2 > record->words.size())
    return 0;
  return GetLe16(record->words.data() + offset);
}

WORD SetWindowWord(HWND window, int offset, WORD value) {
  if (win::OwnWindows()) return own::SetWindowWord(window, offset, value);
  win::WindowRecord* record = win::RecordOf(win::RealWindow(window));
  if (record == nullptr || offset < 0 || static_cast<size_t>(offset) + 2 > record->words.size())
    return 0;
  WORD old = GetLe16(record->words.data() + offset);
  PutLe16(record->words.data() + offset, value);
  // The old value, as the real call gives it; 0 may also mean the write was refused.
  return old;
}

DWORD GetWindowStyle(HWND window) {
  if (win::OwnWindows()) return own::GetWindowStyle(window);
  return static_cast<DWORD>(::GetWindowLongW(win::RealWindow(window), GWL_STYLE));
}

// The message goes out in its real form, and an icon in the answer has to come back as a 16-bit
// handle.
LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (win::OwnWindows()) return own::SendMessage(window, message, wParam, lParam);
  ::HWND real = win::RealWindow(window);
  if (real == nullptr) return 0;
  // ToReal needs the target because the same number means different things by class: 0x0400 asks a
  // button for its check state but gives a static control its icon.
  win::RealMessage m = win::ToReal(real, message, wParam, lParam);
  ::LRESULT result = ::SendMessageW(real, m.message, m.wParam, m.lParam);
  if (m.message == STM_SETICON) {
    ShowIconOnFrame(real, m.wParam);
    // The result is the icon shown before, a real handle too wide for the program. With no earlier
    // icon it is null and the answer is 0.
    return win::ObjectHandleOf(reinterpret_cast<void*>(result), win::ObjectKind::kIcon);
  }
  // The program's own number is tested as well, so only a message that ToReal translated has its
  // result turned into a handle.
  if (m.message == STM_GETICON && message == kStaticSetIcon + 1)
    return win::ObjectHandleOf(reinterpret_cast<void*>(result), win::ObjectKind::kIcon);
  return static_cast<LRESULT>(result);
}

LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  if (win::OwnWindows()) return own::SendDlgItemMessage(dialog, id, message, wParam, lParam);
  return SendMessage(GetDlgItem(dialog, id), message, wParam, lParam);
}

}  // namespace plat
