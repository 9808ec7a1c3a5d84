// The two pumps that keep the dialog alive while the one thread works inside it,
// and the cursor helper of the extraction run.
#include "ui/pump.h"

#include "platform/process.h"
#include "platform/user.h"
#include "state/exit_status.h"
#include "state/sfx_state.h"
#include "trap/error_trap.h"
#include "trap/message_table.h"

namespace {

constexpr plat::DWORD kWaitPassMs = 10;
constexpr plat::LPARAM kKeyReleasedBit = static_cast<plat::LPARAM>(0x80000000u);

bool IsMouseMove(plat::UINT message) {
  return message == plat::WM_NCMOUSEMOVE || message == plat::WM_MOUSEMOVE;
}

bool IsUserInput(plat::UINT message) {
  switch (message) {
    case plat::WM_NCLBUTTONDOWN:
    case plat::WM_NCLBUTTONDBLCLK:
    case plat::WM_KEYDOWN:
    case plat::WM_CHAR:
    case plat::WM_LBUTTONDOWN:
    case plat::WM_LBUTTONDBLCLK:
      return true;
    default:
      return false;
  }
}

// Closing the window (its close box, the window manager's close, Alt+F4) is
// the user's word as much as a click: it gets the abort question too.
bool IsCloseRequest(const plat::MSG& msg) {
  return msg.message == plat::WM_CLOSE ||
         (msg.message == plat::WM_SYSCOMMAND && (msg.wParam & 0xFFF0) == plat::SC_CLOSE);
}

bool AimedAtDialog(plat::HWND window) {
  return window == sfx.dialog_window || plat::GetParent(window) == sfx.dialog_window;
}

}  // namespace

void PumpMessages() {
  plat::MSG msg{};
  while (plat::PeekMessage(&msg, 0, 0, 0, plat::PM_REMOVE)) {
    if (msg.message == plat::WM_QUIT) return;
    // Tab, Enter, Esc and the mnemonics work while the run waits, as in the
    // dialog's own loop.
    if (sfx.dialog_window != 0 && plat::IsDialogMessage(sfx.dialog_window, &msg)) continue;
    plat::TranslateMessage(&msg);
    plat::DispatchMessage(&msg);
  }
}

namespace {

// A quit taken from the queue during an extraction; put back for the loop
// outside once the run is over.
bool quit_seen = false;

// What ends an extraction without a question: a request to end the program,
// or the dialog ended meanwhile (Cancel, or its window closed), since a run
// that goes on behind an ended dialog could no longer be stopped or followed.
bool MustAbort() {
  if (int signal = plat::StopRequest()) {
    NoteExitStatus(SFX_EXIT_SIGNAL_BASE + signal);
    return true;
  }
  bool window_gone = sfx.dialog_window != 0 && !plat::IsWindow(sfx.dialog_window);
  if (sfx.cancel_requested || window_gone || quit_seen) {
    NoteExitStatus(SFX_EXIT_CANCELLED);
    return true;
  }
  return false;
}

}  // namespace

int PollAbort() {
  if (MustAbort()) return 1;
  plat::MSG msg{};
  while (plat::PeekMessage(&msg, 0, 0, 0, plat::PM_REMOVE)) {
    if (msg.message == plat::WM_QUIT) {
      quit_seen = true;
      plat::PostQuitMessage(static_cast<int>(msg.wParam));
      return MustAbort() ? 1 : 0;
    }
    if (IsMouseMove(msg.message)) {
      UseSystemCursor(plat::IDC_WAIT);
      continue;
    }
    if (IsUserInput(msg.message) || IsCloseRequest(msg)) {
      // A character from a key going down follows a key press already handled.
      if (msg.message == plat::WM_CHAR && (msg.lParam & kKeyReleasedBit) == 0) continue;
      if (!AimedAtDialog(msg.hwnd)) continue;
      if (!AbortConfirmed()) return MustAbort() ? 1 : 0;
      NoteExitStatus(SFX_EXIT_CANCELLED);
      return 1;
    }
    plat::TranslateMessage(&msg);
    plat::DispatchMessage(&msg);
    // The dialog ended by a message passed on: the extraction must not go on
    // unseen, so it ends as an abort.
    if (MustAbort()) return 1;
  }
  return MustAbort() ? 1 : 0;
}

bool AbortConfirmed() {
  return plat::MessageBox(sfx.dialog_window, MessageText(MSG_ABORT_QUESTION), kProgramTitle,
                          plat::MB_YESNO | plat::MB_ICONQUESTION | plat::MB_DEFBUTTON2) ==
         plat::IDYES;
}

void UseSystemCursor(int cursor_id) {
  plat::SetCursor(plat::LoadCursor(0, cursor_id));
}

void PauseAndPump() {
  plat::WaitMessageTimeout(kWaitPassMs);
  PumpMessages();
}
