// MessageBox over the real one, owned by the program's window; the flags and
// answers are the same numbers on both platforms.
#include "platform/own_windows/user/message_box.h"

#include <string>

#include "platform/printable_text.h"
#include "platform/win32/windows_handles.h"

namespace plat {

int MessageBox(HWND owner, const char* text, const char* caption, UINT flags) {
  if (win::OwnWindows()) return own::MessageBox(owner, text, caption, flags);
  // The platform's caption when the program gives none.
  std::wstring shown_caption = win::Wide(caption != nullptr ? caption : "Error");
  std::string shown(text != nullptr ? text : "");
  ShowQuotedEscapes(shown.data());
  return ::MessageBoxW(win::RealWindow(owner), win::Wide(shown.c_str()).c_str(),
                       shown_caption.c_str(), flags);
}

// The real boxes' answers are the person's; these two look at our own.
int MessageBoxDefaultAnswer(UINT flags) {
  return own::MessageBoxDefaultAnswer(flags);
}

bool IsMessageBoxWindow(HWND window) {
  return win::OwnWindows() && own::IsMessageBoxWindow(window);
}

}  // namespace plat
