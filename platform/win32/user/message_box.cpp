// MessageBox over the real one, owned by the program's window; the flags and
// answers are the same numbers on both platforms.
#include "platform/own_windows/user/message_box.h"

#include <atomic>
#include <string>

#include "platform/printable_text.h"
#include "platform/process.h"
#include "platform/win32/windows_handles.h"

namespace plat {

namespace {

// The real box the program's thread has open, as the hook saw it activated.
std::atomic<::HWND> open_box{nullptr};
::HHOOK box_hook = nullptr;

// The first window activated while MessageBoxW runs is its box.
::LRESULT CALLBACK NoteOpenBox(int code, ::WPARAM wparam, ::LPARAM lparam) {
  if (code == HCBT_ACTIVATE) {
    ::HWND none = nullptr;
    if (open_box.compare_exchange_strong(none, reinterpret_cast<::HWND>(wparam)) &&
        StopRequest() != 0) {
      win::EndOpenMessageBox();
    }
  }
  return CallNextHookEx(box_hook, code, wparam, lparam);
}

int RealMessageBox(HWND owner, const char* text, const char* caption, UINT flags) {
  // The platform's caption when the program gives none.
  std::wstring shown_caption = win::Wide(caption != nullptr ? caption : "Error");
  std::string shown(text != nullptr ? text : "");
  ShowQuotedEscapes(shown.data());
  box_hook = SetWindowsHookExW(WH_CBT, NoteOpenBox, nullptr, GetCurrentThreadId());
  int answer = ::MessageBoxW(win::RealWindow(owner), win::Wide(shown.c_str()).c_str(),
                             shown_caption.c_str(), flags);
  if (box_hook != nullptr) UnhookWindowsHookEx(box_hook);
  box_hook = nullptr;
  open_box = nullptr;
  return answer;
}

}  // namespace

void win::EndOpenMessageBox() {
  ::HWND box = open_box.load();
  if (box == nullptr) return;
  int answer = GetDlgItem(box, IDCANCEL) ? IDCANCEL : GetDlgItem(box, IDNO) ? IDNO : IDOK;
  PostMessageW(box, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED),
               reinterpret_cast<::LPARAM>(GetDlgItem(box, answer)));
}

int MessageBox(HWND owner, const char* text, const char* caption, UINT flags) {
  if (win::OwnWindows()) return own::MessageBox(owner, text, caption, flags);
  return RealMessageBox(owner, text, caption, flags);
}

// The real boxes' answers are the person's; these two look at our own.
int MessageBoxDefaultAnswer(UINT flags) {
  return own::MessageBoxDefaultAnswer(flags);
}

bool IsMessageBoxWindow(HWND window) {
  return win::OwnWindows() && own::IsMessageBoxWindow(window);
}

}  // namespace plat
