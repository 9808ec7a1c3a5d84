// Messages between the program's 16-bit form and the real one, and the two
// thunks through which the real system calls the program's window and dialog
// procedures.  16-bit WM_COMMAND carries the id in wParam and the control and
// the notification in lParam; the real one has id and notification in wParam
// and the control in lParam.  The predefined controls' WM_USER-based messages
// of the 16-bit platform have numbers of their own in the real system.
#include <vector>

#include "platform/win32/windows_handles.h"

namespace plat::win {
namespace {

constexpr UINT kUser = 0x0400;
// The 16-bit controls' messages: BM_GETCHECK to BM_SETSTYLE, STM_SETICON and
// STM_GETICON, all counted from WM_USER.
constexpr UINT kButtonMessages = 5;
constexpr UINT32 kRealButtonFirst = BM_GETCHECK;
constexpr UINT kStaticSetIcon = kUser + 0;
constexpr UINT kStaticGetIcon = kUser + 1;

struct Handling {
  ::HWND window;
  UINT message;
  RealMessage real;
};

std::vector<Handling>& Handlings() {
  static std::vector<Handling> stack;
  return stack;
}

class Handled {
 public:
  Handled(::HWND window, UINT message, UINT32 real, ::WPARAM wParam, ::LPARAM lParam) {
    Handlings().push_back(Handling{window, message, RealMessage{real, wParam, lParam}});
  }
  ~Handled() { Handlings().pop_back(); }
  Handled(const Handled&) = delete;
  Handled& operator=(const Handled&) = delete;
};

bool IsPlainInput(UINT32 message) {
  return (message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
         (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
         (message >= WM_NCMOUSEMOVE && message <= WM_NCMBUTTONDBLCLK);
}

WORD Low16(::WPARAM v) {
  return static_cast<WORD>(v & 0xFFFF);
}

}  // namespace

RealMessage ToReal(::HWND target, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND) {
    ::HWND control = RealWindow(LOWORD(static_cast<DWORD>(lParam)));
    // (Not MAKEWPARAM: in this namespace its cast would be to the 16-bit WPARAM.)
    ::WPARAM packed = static_cast<::WPARAM>(wParam) |
                      (static_cast<::WPARAM>(HIWORD(static_cast<DWORD>(lParam))) << 16);
    return RealMessage{WM_COMMAND, packed, reinterpret_cast<::LPARAM>(control)};
  }
  if (message >= kUser && message < kUser + kButtonMessages && target != nullptr) {
    std::wstring cls = ClassOf(target);
    if (cls == L"button") {
      return RealMessage{kRealButtonFirst + (message - kUser), wParam,
                         static_cast<::LPARAM>(lParam)};
    }
    if (cls == L"static" && message == kStaticSetIcon) {
      return RealMessage{STM_SETICON, reinterpret_cast<::WPARAM>(RealObject(wParam)), 0};
    }
    if (cls == L"static" && message == kStaticGetIcon) return RealMessage{STM_GETICON, 0, 0};
  }
  return RealMessage{message, wParam, static_cast<::LPARAM>(lParam)};
}

bool ToOurs(UINT32 message, ::WPARAM wParam, ::LPARAM lParam, UINT* out_message, WPARAM* out_wparam,
            LPARAM* out_lparam) {
  *out_message = static_cast<UINT>(message);
  *out_wparam = Low16(wParam);
  *out_lparam = static_cast<LPARAM>(lParam);
  switch (message) {
    case WM_COMMAND:
      *out_lparam = MAKELPARAM(HandleOf(reinterpret_cast<::HWND>(lParam)), HIWORD(wParam));
      return true;
    case WM_INITDIALOG:
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      *out_wparam = HandleOf(reinterpret_cast<::HWND>(wParam));
      *out_lparam = 0;
      return true;
    case WM_CREATE:
    case WM_TIMER:
    case WM_GETDLGCODE:
    case WM_ACTIVATE:
      // Pointers and real handles the program's procedures do not read.
      if (message == WM_CREATE) *out_wparam = 0;
      *out_lparam = 0;
      return true;
    case WM_DESTROY:
    case WM_MOVE:
    case WM_SIZE:
    case WM_ENABLE:
    case WM_PAINT:
    case WM_CLOSE:
    case WM_SHOWWINDOW:
    case WM_SYSCOMMAND:
      return true;
    default:
      // The program's private messages carry numbers only.
      return IsPlainInput(message) || (message >= kUser && message < 0x8000);
  }
}

bool CurrentRealMessage(::HWND window, UINT message, RealMessage* real) {
  if (Handlings().empty()) return false;
  const Handling& h = Handlings().back();
  if (h.window != window || h.message != message) return false;
  *real = h.real;
  return true;
}

::LRESULT CALLBACK WindowThunk(::HWND window, UINT32 message, ::WPARAM wParam, ::LPARAM lParam) {
  if (message == WM_NCCREATE && RecordOf(window) == nullptr) {
    if (const ProgramClass* cls = FindProgramClass(ClassOf(window))) {
      WindowRecord& record = MakeRecord(window);
      record.proc = cls->proc;
      record.words.assign(static_cast<size_t>(cls->wnd_extra), 0);
    }
  }
  WindowRecord* record = RecordOf(window);
  if (message == WM_NCDESTROY) {
    ::LRESULT result = ::DefWindowProcW(window, message, wParam, lParam);
    ForgetWindow(window);
    return result;
  }
  UINT m;
  WPARAM w;
  LPARAM l;
  if (record == nullptr || record->proc == nullptr || !ToOurs(message, wParam, lParam, &m, &w, &l))
    return ::DefWindowProcW(window, message, wParam, lParam);
  WNDPROC proc = record->proc;
  Handled handled(window, m, message, wParam, lParam);
  return proc(HandleOf(window), m, w, l);
}

INT_PTR CALLBACK DialogThunk(::HWND dialog, UINT32 message, ::WPARAM wParam, ::LPARAM lParam) {
  if (message == WM_INITDIALOG) MakeRecord(dialog).dialog_proc = reinterpret_cast<DLGPROC>(lParam);
  if (message == WM_NCDESTROY) {
    ForgetWindow(dialog);
    return FALSE;
  }
  WindowRecord* record = RecordOf(dialog);
  UINT m;
  WPARAM w;
  LPARAM l;
  if (record == nullptr || record->dialog_proc == nullptr ||
      !ToOurs(message, wParam, lParam, &m, &w, &l))
    return FALSE;
  DLGPROC proc = record->dialog_proc;
  Handled handled(dialog, m, message, wParam, lParam);
  return proc(HandleOf(dialog), m, w, l);
}

}  // namespace plat::win
