// MainDialogProc: the program's only window.  It prepares the dialog, hands
// "&Setup" to the Setup run, answers Cancel and About, shows the Meter by the
// timer rule and draws the banner.  It runs nested inside the Setup run's waits
// and the abort poll, and talks to the run only through the SfxState flags.
#include "ui/main_dialog.h"

#include "fs/directories.h"
#include "platform/dos.h"
#include "platform/gdi.h"
#include "platform/strings.h"
#include "platform/user.h"
#include "setup/setup_run.h"
#include "state/exit_status.h"
#include "state/sfx_state.h"
#include "trap/error_trap.h"
#include "trap/message_table.h"
#include "ui/meter.h"
#include "ui/pump.h"
#include "unzip/extract.h"

namespace {

constexpr plat::UINT kQuestionNoDefault =
    plat::MB_YESNO | plat::MB_ICONQUESTION | plat::MB_DEFBUTTON2;  // 0x124
constexpr size_t kBoxTextSize = 1100;  // wsprintf writes at most 1024 characters

void PostBanner(plat::HWND dialog) {
  plat::PostMessage(dialog, WM_DRAWBANNER, 0, 0);
}

void CentreOnScreen(plat::HWND dialog) {
  plat::RECT rect{};
  plat::GetWindowRect(dialog, &rect);
  int16_t x = static_cast<int16_t>(
      static_cast<int16_t>(plat::GetSystemMetrics(plat::SM_CXSCREEN) - (rect.right - rect.left)) /
      2);
  int16_t y = static_cast<int16_t>(
      static_cast<int16_t>(plat::GetSystemMetrics(plat::SM_CYSCREEN) - (rect.bottom - rect.top)) /
      2);
  plat::SetWindowPos(dialog, plat::HWND_TOP, x, y, 0, 0, plat::SWP_NOSIZE | plat::SWP_NOACTIVATE);
}

void SetCaption(plat::HWND dialog, const char* name) {
  char caption[kBoxTextSize];
  plat::wsprintf(caption, "%s [%s]", kProgramTitle, name);
  plat::SetWindowText(dialog, caption);
  if (Options() & SFXOPT_TITLE) {
    plat::SetWindowText(dialog,
                        sfx.window_title[0] ? sfx.window_title : MessageText(MSG_SETUP_CAPTION));
  }
}

// The temporary folder is named when the Setup run makes it, in the same
// step: a name chosen here, ahead, could be taken by someone else meanwhile,
// and a folder that is not the run's own is never used.
void ChooseTargetFolder() {
  sfx.target_folder[0] = '\0';
}

plat::BOOL InitDialog(plat::HWND dialog) {
  CentreOnScreen(dialog);
  if (plat::HWND meter = plat::GetDlgItem(dialog, IDC_METER))
    plat::ShowWindow(meter, plat::SW_HIDE);
  if (sfx.custom_icon) {
    plat::SendDlgItemMessage(dialog, IDC_ICON, plat::STM_SETICON, sfx.custom_icon, 0);
  }
  sfx.command_running = 0;
  sfx.extract_busy = 0;
  sfx.run_over = 0;
  char copy[MODULE_PATH_SIZE];
  plat::lstrcpy(copy, sfx.module_path);
  plat::AnsiToOem(copy, copy);
  ToLongPath(sfx.module_path, copy);
  plat::OemToAnsi(sfx.module_path, sfx.module_path);
  const char* name = FileNamePart(sfx.module_path);
  plat::SetDlgItemText(dialog, IDC_DESCRIPTION, sfx.description_text);
  SetCaption(dialog, name);
  ChooseTargetFolder();
  sfx.dialog_window = dialog;
  PostBanner(dialog);
  if (RunsUnattended()) plat::PostMessage(dialog, plat::WM_COMMAND, IDC_SETUP, 0);
  return 1;
}

void EndByCancel(plat::HWND dialog) {
  NoteExitStatus(SFX_EXIT_CANCELLED);
  sfx.cancel_requested = 1;
  plat::EndDialog(dialog, 1);
}

// Cancel's meaning follows the run: a question while "&Done" is awaited or the
// command runs (the folder then stays), else the dialog ends at once.
void Cancel(plat::HWND dialog) {
  if (sfx.awaiting_done) {
    if (plat::MessageBox(sfx.dialog_window, MessageText(MSG_CANCEL_WHILE_DONE), kProgramTitle,
                         kQuestionNoDefault) == plat::IDYES) {
      EndByCancel(dialog);
    }
    return;
  }
  if (sfx.extract_busy) {
    // Ending the dialog ends the extraction too, so it is asked like a click.
    if (AbortConfirmed()) EndByCancel(dialog);
    return;
  }
  if (sfx.command_running) {
    char text[kBoxTextSize];
    plat::wsprintf(text, MessageText(MSG_CANCEL_WHILE_RUNNING), sfx.command_line);
    if (plat::MessageBox(sfx.dialog_window, text, kProgramTitle, kQuestionNoDefault) ==
        plat::IDYES) {
      EndByCancel(dialog);
    }
    return;
  }
  EndByCancel(dialog);
}

void About(plat::HWND dialog) {
  char text[kBoxTextSize];
  plat::wsprintf(text, MessageText(MSG_ABOUT), sfx.about_text, sfx.about_text[0] ? "\n\n" : "");
  plat::MessageBox(dialog, text, kProgramTitle, plat::MB_OK);
  PostBanner(dialog);
}

void Command(plat::HWND dialog, plat::WPARAM command) {
  PostBanner(dialog);
  // Once the run has its last answer, the folder's removal still pumps the
  // dialog's messages: a key or click then must not start anything again.
  if (sfx.run_over) return;
  switch (command) {
    case IDC_SETUP:
      SetupRun(dialog);
      break;
    case IDC_CANCEL:
      Cancel(dialog);
      break;
    case IDC_ABOUT:
      About(dialog);
      break;
    default:
      break;
  }
}

// The Meter is shown only when, at the first tick the dialog handles, less than
// a third of the archive has been written; a tick under an open box does not count.
void Timer(plat::HWND dialog) {
  if (plat::GetLastActivePopup(dialog) != dialog) return;
  if (sfx.timer_id) plat::KillTimer(dialog, SETUP_TIMER_ID);
  sfx.timer_id = 0;
  plat::HWND meter = plat::GetDlgItem(dialog, IDC_METER);
  if (!meter || !sfx.extract_busy) return;
  if (sfx.bytes_done >= TotalSize() / 3) return;
  if (plat::HWND status = plat::GetDlgItem(dialog, IDC_STATUS)) {
    plat::ShowWindow(status, plat::SW_HIDE);
  }
  sfx.meter_shown = 1;
  plat::ShowWindow(meter, plat::SW_SHOW);
  plat::InvalidateRect(meter, nullptr, 0);
}

// "*" and "$" of the stored banner become the registered and copyright signs of
// the ANSI code page, in place, so only the first drawing finds any.
void MarkBannerSigns(char* text) {
  for (char* p = text; *p; ++p) {
    if (*p == '*') *p = static_cast<char>(0xAE);
    if (*p == '$') *p = static_cast<char>(0xA9);
  }
}

plat::BOOL DrawBanner(plat::HWND dialog) {
  plat::HDC dc = plat::GetDC(dialog);
  plat::RECT client{};
  plat::GetClientRect(dialog, &client);
  plat::HFONT previous = SmallFont(dc, 0, 1);
  plat::TEXTMETRIC metrics{};
  plat::GetTextMetrics(dc, &metrics);
  char* text = MessageText(MSG_BANNER);
  MarkBannerSigns(text);
  int length = plat::lstrlen(text);
  int x = (client.right - client.left) / 2;
  int y = (client.bottom - client.top) - metrics.tmExternalLeading - metrics.tmHeight - 2;
  if (y < 0) y = 0;
  plat::UINT align = plat::GetTextAlign(dc);
  plat::SetTextAlign(dc, plat::TA_CENTER | plat::TA_TOP);
  plat::SetTextColor(dc, plat::GetSysColor(plat::COLOR_BTNTEXT));
  int mode = plat::SetBkMode(dc, plat::TRANSPARENT);
  plat::TextOut(dc, x, y, text, length);
  plat::SetTextAlign(dc, align);
  plat::SetBkMode(dc, mode);
  SmallFont(dc, previous, 0);
  plat::ReleaseDC(dialog, dc);
  return 1;
}

}  // namespace

plat::BOOL MainDialogProc(plat::HWND dialog, plat::UINT message, plat::WPARAM wParam,
                          plat::LPARAM /*lParam*/) {
  switch (message) {
    case plat::WM_INITDIALOG:
      return InitDialog(dialog);
    case plat::WM_COMMAND:
      Command(dialog, wParam);
      return 1;
    case plat::WM_TIMER:
      Timer(dialog);
      return 1;
    case plat::WM_PAINT:
      PostBanner(dialog);
      return 0;
    case WM_DRAWBANNER:
      return DrawBanner(dialog);
    default:
      return 0;
  }
}
