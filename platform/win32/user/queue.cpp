// The message queue over the real one: posting, peeking and dispatching,
// waits, timers and the dialog keyboard.  A message taken from the real queue
// is handed to the program in its 16-bit form; when the program passes it on
// (TranslateMessage, DispatchMessage, IsDialogMessage), the real message it
// came from is the one passed on.
#include <chrono>

#include "platform/host_services.h"
#include "platform/win32/windows_handles.h"

namespace plat {
namespace {

struct Taken {
  bool valid = false;
  ::MSG real{};
  MSG ours{};
};

Taken& LastTaken() {
  static Taken taken;
  return taken;
}

bool Same(const MSG& a, const MSG& b) {
  return a.hwnd == b.hwnd && a.message == b.message && a.wParam == b.wParam &&
         a.lParam == b.lParam && a.time == b.time;
}

// What the program handed back, as a real message: the one it was taken as,
// or one made from the program's fields.
::MSG RealOf(const MSG& msg) {
  const Taken& t = LastTaken();
  if (t.valid && Same(t.ours, msg)) return t.real;
  ::MSG real{};
  real.hwnd = win::RealWindow(msg.hwnd);
  win::RealMessage m = win::ToReal(real.hwnd, msg.message, msg.wParam, msg.lParam);
  real.message = m.message;
  real.wParam = m.wParam;
  real.lParam = m.lParam;
  real.time = msg.time;
  real.pt = ::POINT{msg.pt.x, msg.pt.y};
  return real;
}

// After the whole real queue was found empty, a look without waiting takes it
// as empty for a millisecond, unless the program queued something itself
// since.  The extraction looks after every 2048-byte piece; under Wine each
// look is a round trip to its server and a read of the X connection, and a
// user's click still comes through within the millisecond.
struct EmptyQueue {
  bool known = false;
  std::chrono::steady_clock::time_point at{};
};
constexpr auto kLookGap = std::chrono::milliseconds(1);

EmptyQueue& LastEmpty() {
  static EmptyQueue empty;
  return empty;
}

bool KnownEmpty() {
  const EmptyQueue& e = LastEmpty();
  return e.known && std::chrono::steady_clock::now() - e.at < kLookGap;
}

void Take(const ::MSG& real, MSG* msg) {
  MSG ours{};
  ours.hwnd = win::HandleOf(real.hwnd);
  UINT m;
  WPARAM w;
  LPARAM l;
  if (win::ToOurs(real.message, real.wParam, real.lParam, &m, &w, &l)) {
    ours.message = m;
    ours.wParam = w;
    ours.lParam = l;
  } else {
    // The program passes such messages on unread; their number is all it sees.
    ours.message = static_cast<UINT>(real.message);
  }
  ours.time = static_cast<DWORD>(real.time);
  ours.pt = POINT{static_cast<int16_t>(real.pt.x), static_cast<int16_t>(real.pt.y)};
  LastTaken() = Taken{true, real, ours};
  *msg = ours;
}

}  // namespace

namespace win {
void QueueChanged() {
  LastEmpty().known = false;
}
}  // namespace win

BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (win::OwnWindows()) return own::PostMessage(window, message, wParam, lParam);
  ::HWND real = win::RealWindow(window);
  if (real == nullptr && window != 0) return FALSE;
  win::RealMessage m = win::ToReal(real, message, wParam, lParam);
  win::QueueChanged();
  if (real == nullptr)
    return ::PostThreadMessageW(::GetCurrentThreadId(), m.message, m.wParam, m.lParam) ? TRUE
                                                                                       : FALSE;
  return ::PostMessageW(real, m.message, m.wParam, m.lParam) ? TRUE : FALSE;
}

void PostQuitMessage(int exit_code) {
  if (win::OwnWindows()) return own::PostQuitMessage(exit_code);
  win::QueueChanged();
  ::PostQuitMessage(exit_code);
}

BOOL PeekMessage(MSG* msg, HWND window, UINT first, UINT last, UINT remove) {
  if (win::OwnWindows()) return own::PeekMessage(msg, window, first, last, remove);
  bool whole_queue = window == 0 && first == 0 && last == 0;
  if (whole_queue && KnownEmpty()) return FALSE;
  ::MSG real{};
  if (!::PeekMessageW(&real, win::RealWindow(window), first, last, remove)) {
    if (whole_queue) LastEmpty() = EmptyQueue{true, std::chrono::steady_clock::now()};
    return FALSE;
  }
  win::QueueChanged();
  Take(real, msg);
  return TRUE;
}

BOOL GetMessage(MSG* msg, HWND window, UINT first, UINT last) {
  if (win::OwnWindows()) return own::GetMessage(msg, window, first, last);
  ::MSG real{};
  BOOL result = ::GetMessageW(&real, win::RealWindow(window), first, last) > 0 ? TRUE : FALSE;
  Take(real, msg);
  return result;
}

BOOL TranslateMessage(const MSG* msg) {
  if (win::OwnWindows()) return own::TranslateMessage(msg);
  ::MSG real = RealOf(*msg);
  return ::TranslateMessage(&real) ? TRUE : FALSE;
}

LRESULT DispatchMessage(const MSG* msg) {
  if (win::OwnWindows()) return own::DispatchMessage(msg);
  ::MSG real = RealOf(*msg);
  return static_cast<LRESULT>(::DispatchMessageW(&real));
}

BOOL IsDialogMessage(HWND dialog, MSG* msg) {
  if (win::OwnWindows()) return own::IsDialogMessage(dialog, msg);
  ::HWND real_dialog = win::RealWindow(dialog);
  if (real_dialog == nullptr || msg == nullptr) return FALSE;
  ::MSG real = RealOf(*msg);
  return ::IsDialogMessageW(real_dialog, &real) ? TRUE : FALSE;
}

// A person sits at the desktop; batch mode has none.
bool NoOneToAnswer() {
  if (win::OwnWindows()) return own::NoOneToAnswer();
  return false;
}

void WaitMessageTimeout(DWORD timeout_ms) {
  if (win::OwnWindows()) return own::WaitMessageTimeout(timeout_ms);
  ::MsgWaitForMultipleObjectsEx(0, nullptr, timeout_ms, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  win::QueueChanged();
}

UINT SetTimer(HWND window, UINT id, UINT elapse_ms, void* callback) {
  if (win::OwnWindows()) return own::SetTimer(window, id, elapse_ms, callback);
  if (!Host().timer_allowed()) return 0;
  win::QueueChanged();
  // The program's timers all report to their window; none has a callback.
  ::UINT_PTR made = ::SetTimer(win::RealWindow(window), id, elapse_ms, nullptr);
  return static_cast<UINT>(made);
}

BOOL KillTimer(HWND window, UINT id) {
  if (win::OwnWindows()) return own::KillTimer(window, id);
  return ::KillTimer(win::RealWindow(window), id) ? TRUE : FALSE;
}

}  // namespace plat
