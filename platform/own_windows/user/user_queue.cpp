// The application queue: posted messages, WM_QUIT, synthesised WM_PAINT and
// WM_TIMER, keyboard translation, dispatching, and waiting on the display.
#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/display.h"
#include "platform/host_services.h"
#include "platform/kernel/process_handles.h"
#include "platform/own_windows/user/user_internal.h"
#include "platform/process.h"
#include "platform/user.h"

namespace PLAT_WINDOWS_NS {
namespace user {
namespace {

struct Timer {
  HWND window = 0;
  UINT id = 0;
  DWORD elapse = 0;
  DWORD due = 0;
};

struct Queue {
  std::deque<MSG> posted;
  bool quit = false;
  int quit_code = 0;
  std::vector<Timer> timers;
  UINT next_timer_id = 1;
};

Queue& Q() {
  static Queue q;
  return q;
}

// Tick arithmetic wraps at 2^32: a timer is due when the signed distance to
// its due time is not positive.
bool Due(DWORD now, DWORD due) {
  return static_cast<int32_t>(now - due) >= 0;
}

bool InFilter(const MSG& m, HWND window, UINT first, UINT last) {
  if (window != 0 && m.hwnd != window) {
    // A filter window takes its children's messages too.
    HWND h = m.hwnd;
    bool match = false;
    for (Window* w = Find(h); w != nullptr && (w->style & WS_CHILD); w = Find(w->parent))
      if (w->parent == window) match = true;
    if (!match) return false;
  }
  if (first == 0 && last == 0) return true;
  return m.message >= first && m.message <= last;
}

MSG Make(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  MSG m{};
  m.hwnd = window;
  m.message = message;
  m.wParam = wParam;
  m.lParam = lParam;
  m.time = GetTickCount();
  return m;
}

// A window (visible, of this filter) that still has an area to paint; children
// after their parents, so that a dialog's face is drawn before its controls.
HWND FindPaintWindow(HWND filter) {
  // Without a display nothing is seen, so nothing is painted.
  if (CurrentDisplay() == nullptr) return 0;
  // Every look into the queue asks; most find nothing to paint.
  if (!AnyWindowToPaint()) return 0;
  std::vector<HWND> order;
  for (HWND top : TopLevelWindows()) {
    std::vector<HWND> stack{top};
    while (!stack.empty()) {
      HWND h = stack.front();
      stack.erase(stack.begin());
      order.push_back(h);
      if (Window* w = Find(h)) stack.insert(stack.end(), w->children.begin(), w->children.end());
    }
  }
  for (HWND h : order) {
    Window* w = Find(h);
    if (w == nullptr || !w->has_invalid || !IsWindowVisible(h)) continue;
    MSG probe = Make(h, WM_PAINT, 0, 0);
    if (InFilter(probe, filter, 0, 0)) return h;
  }
  return 0;
}

bool TakeTimer(HWND filter, MSG* msg, bool remove) {
  DWORD now = GetTickCount();
  for (Timer& t : Q().timers) {
    if (!Due(now, t.due)) continue;
    MSG m = Make(t.window, WM_TIMER, t.id, 0);
    if (!InFilter(m, filter, 0, 0)) continue;
    // One WM_TIMER however late the queue is read, as on the platform.
    if (remove) t.due = now + t.elapse;
    *msg = m;
    return true;
  }
  return false;
}

}  // namespace

void PostInternal(const MSG& msg) {
  Q().posted.push_back(msg);
}

void RemoveMessagesFor(HWND window) {
  std::erase_if(Q().posted, [window](const MSG& m) { return m.hwnd == window; });
}

void RemoveTimersFor(HWND window) {
  std::erase_if(Q().timers, [window](const Timer& t) { return t.window == window; });
}

int NextTimerDue() {
  if (Q().timers.empty()) return -1;
  DWORD now = GetTickCount();
  int best = -1;
  for (const Timer& t : Q().timers) {
    int wait = Due(now, t.due) ? 0 : static_cast<int>(t.due - now);
    if (best < 0 || wait < best) best = wait;
  }
  return best;
}

void ResetQueue() {
  Q().posted.clear();
  Q().quit = false;
  Q().timers.clear();
}

bool QueueIdle() {
  return Q().posted.empty() && !Q().quit && FindPaintWindow(0) == 0;
}

bool InputPending() {
  return std::any_of(Q().posted.begin(), Q().posted.end(), [](const MSG& m) {
    return (m.message >= WM_KEYDOWN && m.message <= WM_SYSCHAR) ||
           (m.message >= WM_MOUSEMOVE && m.message <= WM_LBUTTONDBLCLK);
  });
}

}  // namespace user

using user::Find;
using user::Q;

BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (window != 0 && Find(window) == nullptr) return FALSE;
  user::PostInternal(user::Make(window, message, wParam, lParam));
  return TRUE;
}

void PostQuitMessage(int exit_code) {
  Q().quit = true;
  Q().quit_code = exit_code;
}

BOOL PeekMessage(MSG* msg, HWND window, UINT first, UINT last, UINT remove) {
  if (msg == nullptr) return FALSE;
  user::PollDisplay();
  auto& posted = Q().posted;
  for (auto it = posted.begin(); it != posted.end(); ++it) {
    if (!user::InFilter(*it, window, first, last)) continue;
    *msg = *it;
    if (remove & PM_REMOVE) posted.erase(it);
    return TRUE;
  }
  bool all = first == 0 && last == 0;
  auto wants = [&](UINT m) { return all || (m >= first && m <= last); };
  if (Q().quit && wants(WM_QUIT)) {
    *msg = user::Make(0, WM_QUIT, static_cast<WPARAM>(Q().quit_code), 0);
    if (remove & PM_REMOVE) Q().quit = false;
    return TRUE;
  }
  // Paints and timers are made only when nothing else is waiting.
  if (wants(WM_PAINT)) {
    if (HWND h = user::FindPaintWindow(window)) {
      *msg = user::Make(h, WM_PAINT, 0, 0);
      return TRUE;
    }
  }
  if (wants(WM_TIMER)) {
    MSG m;
    if (user::TakeTimer(window, &m, (remove & PM_REMOVE) != 0)) {
      *msg = m;
      return TRUE;
    }
  }
  return FALSE;
}

BOOL GetMessage(MSG* msg, HWND window, UINT first, UINT last) {
  if (msg == nullptr) return FALSE;
  while (!PeekMessage(msg, window, first, last, PM_REMOVE)) {
    if (user::Find(window) == nullptr && window != 0) return FALSE;
    int due = user::NextTimerDue();
    WaitMessageTimeout(due < 0 ? 100 : static_cast<DWORD>(std::min(due, 100)));
  }
  return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL TranslateMessage(const MSG* msg) {
  if (msg == nullptr) return FALSE;
  if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN) return FALSE;
  BYTE ch = static_cast<BYTE>((static_cast<DWORD>(msg->lParam) >> user::kKeyCharShift) & 0xFF);
  WORD vk = msg->wParam;
  if (ch == 0) {
    if (vk == VK_RETURN || vk == VK_ESCAPE || vk == VK_TAB || vk == VK_SPACE)
      ch = static_cast<BYTE>(vk);
    else if (msg->message == WM_SYSKEYDOWN &&
             ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')))
      ch = static_cast<BYTE>(vk >= 'A' && vk <= 'Z' ? vk - 'A' + 'a' : vk);
  }
  if (ch == 0) return FALSE;
  UINT message = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
  MSG m = user::Make(msg->hwnd, message, ch, msg->lParam);
  user::Q().posted.push_front(m);
  return TRUE;
}

LRESULT DispatchMessage(const MSG* msg) {
  if (msg == nullptr || msg->hwnd == 0) return 0;
  if (msg->message == WM_TIMER) {
    // A timer killed after its message was made is not delivered.
    bool live = std::any_of(Q().timers.begin(), Q().timers.end(), [msg](const user::Timer& t) {
      return t.window == msg->hwnd && t.id == msg->wParam;
    });
    if (!live) return 0;
  }
  LRESULT result = SendMessage(msg->hwnd, msg->message, msg->wParam, msg->lParam);
  if (msg->message == WM_PAINT) {
    // A window procedure that did not paint must not be asked again at once.
    if (user::Window* w = Find(msg->hwnd)) w->has_invalid = false;
  }
  return result;
}

void WaitMessageTimeout(DWORD timeout_ms) {
  MSG probe;
  if (PeekMessage(&probe, 0, 0, 0, PM_NOREMOVE)) return;
  int due = user::NextTimerDue();
  DWORD wait = timeout_ms;
  if (due >= 0) wait = std::min<DWORD>(wait, static_cast<DWORD>(due));
  if (wait == 0) return;
  if (Display* d = CurrentDisplay()) {
    DisplayEvent event;
    if (d->NextEvent(&event, static_cast<int>(wait))) user::DeliverDisplayEvent(event);
    return;
  }
  if (!WaitForChildEnd(static_cast<int>(wait))) {
    std::this_thread::sleep_for(std::chrono::milliseconds(wait));
  }
}

UINT SetTimer(HWND window, UINT id, UINT elapse_ms, void*) {
  if (!Host().timer_allowed()) return 0;  // as a system without timers left
  if (window != 0 && Find(window) == nullptr) return 0;
  DWORD now = GetTickCount();
  for (user::Timer& t : Q().timers) {
    if (window != 0 && t.window == window && t.id == id) {
      t.elapse = elapse_ms;
      t.due = now + elapse_ms;
      return id;
    }
  }
  user::Timer t;
  t.window = window;
  t.id = window != 0 ? id : Q().next_timer_id++;
  if (t.id == 0) t.id = 1;
  t.elapse = elapse_ms;
  t.due = now + elapse_ms;
  Q().timers.push_back(t);
  return t.id;
}

BOOL KillTimer(HWND window, UINT id) {
  auto& timers = Q().timers;
  auto before = timers.size();
  std::erase_if(timers, [&](const user::Timer& t) { return t.window == window && t.id == id; });
  return timers.size() != before ? TRUE : FALSE;
}

}  // namespace PLAT_WINDOWS_NS
