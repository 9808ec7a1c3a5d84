// SetupRun: the work behind "&Setup".  It makes the private temporary folder,
// extracts the archive into it, runs the package's command there, waits for the
// command (and its helper, and "&Done" in WAIT mode), removes the folder and
// ends the dialog.  Its waits pump the dialog's messages, so Cancel, About and
// "&Done" arrive as nested calls that talk to the run only through SfxState.
#include "setup/setup_run.h"

#include <cstdio>
#include <cstring>

#include "fs/directories.h"
#include "platform/display.h"
#include "platform/dos.h"
#include "platform/printable_text.h"
#include "platform/process.h"
#include "platform/strings.h"
#include "platform/user.h"
#include "setup/remove_tree.h"
#include "state/exit_status.h"
#include "state/sfx_state.h"
#include "trap/error_trap.h"
#include "trap/message_table.h"
#include "ui/extraction_display.h"
#include "ui/main_dialog.h"
#include "ui/meter.h"
#include "ui/pump.h"
#include "unzip/walker.h"

namespace {

constexpr plat::UINT kWindowsDirectorySize = 261;
constexpr int kFallbackNames = 100;
constexpr char kTempFolderPrefix[] = "PLXR";
constexpr size_t kFallbackNameLength = 8;  // "PLQ00000"
constexpr plat::UINT kTimerIntervalMs = 10;
constexpr plat::WPARAM kMeterRange = 100;
constexpr plat::DWORD kHelperWindowMs = 10000;
constexpr size_t kHelperNameSize = 16;
constexpr size_t kBoxTextSize = 1100;
// The system's elevation prompt was refused (%s: the command).
constexpr char kElevationRefusedText[] =
    "%s needs administrator rights, and they were not given: nothing was installed.";
// How long a setup program told to end may take before it is killed.
constexpr plat::DWORD kStopGraceMs = 3000;

void EnableSetupButton(plat::HWND dialog, plat::BOOL enable) {
  plat::EnableWindow(plat::GetDlgItem(dialog, IDC_SETUP), enable);
}

// Cancel becomes the default button, unless WAIT mode will need "&Done" there.
void PrepareButtons(plat::HWND dialog) {
  if (!sfx.wait_mode) {
    plat::SendMessage(dialog, plat::DM_SETDEFID, IDC_CANCEL, 0);
    plat::SendDlgItemMessage(dialog, IDC_SETUP, plat::BM_SETSTYLE, plat::BS_PUSHBUTTON, 1);
    plat::SendDlgItemMessage(dialog, IDC_CANCEL, plat::BM_SETSTYLE, plat::BS_DEFPUSHBUTTON, 1);
  }
  EnableSetupButton(dialog, 0);
}

// The folder is made, in one exclusive step, with a unique name in the first
// temporary folder where that can be done; else under one of the fallback
// names in the user's own folder.  Every candidate must be a folder this run
// creates: an existing one may belong to another run, so it is passed over.
// The folder made is held from then on (see plat::HoldFolder).
bool MakeTargetFolder() {
  if (plat::MakeTempFolder(kTempFolderPrefix, sfx.target_folder) != 0) return true;
  plat::GetWindowsDirectory(sfx.target_folder, kWindowsDirectorySize);
  plat::lstrcat(sfx.target_folder, "\\");
  char* name = sfx.target_folder + plat::lstrlen(sfx.target_folder);
  // The Windows directory is the user's own setting here and may be long: when
  // a name does not fit after it, no name can be made there at all.  The
  // removal's search pattern (a backslash and REMOVE_TREE_PATTERN with its
  // terminator) must fit as well, or the folder would stay.
  if (name + kFallbackNameLength + 1 + sizeof(REMOVE_TREE_PATTERN) >
      sfx.target_folder + TARGET_FOLDER_SIZE) {
    return false;
  }
  for (int n = 0; n < kFallbackNames; ++n) {
    plat::wsprintf(name, "PLQ%05u", n);
    if (MakeFolder(sfx.target_folder) == 0 && plat::LastFolderWasCreated()) {
      return plat::HoldFolder(sfx.target_folder);
    }
  }
  return false;
}

// --extract's folder is the user's: it is made, level by level, where it is
// missing, and what is extracted into it stays.
// It is held from then on: it may hold anything, placed by anyone, and no
// level inside it is reached through a link (see plat::HoldUserFolder).
bool MakeExtractFolder() {
  plat::lstrcpy(sfx.target_folder, sfx.extract_folder);
  sfx.keep_temp_files = 1;
  plat::MakeFoldersForUser();
  char* path = sfx.target_folder;
  for (char* p = path + 1; *p != '\0'; ++p) {
    if (*p != '\\') continue;
    *p = '\0';
    if (FindEntry(path) != 0) MakeFolder(path);
    *p = '\\';
  }
  if (FindEntry(path) != 0 && MakeFolder(path) != 0) return false;
  return plat::HoldUserFolder(path);
}

// The folder could not be made: --extract's is named, the temporary one is not
// the user's concern.
const char* FolderFailedText() {
  if (sfx.run_mode != RUN_EXTRACT) return MessageText(MSG_TEMP_FOLDER_FAILED);
  static char text[kBoxTextSize];
  plat::wsprintf(text, MessageText(MSG_CREATE_FOLDER_ERROR), sfx.extract_folder);
  return text;
}

bool PrepareTargetFolder() {
  return sfx.run_mode == RUN_EXTRACT ? MakeExtractFolder() : MakeTargetFolder();
}

void PrepareMeter(plat::HWND dialog) {
  sfx.meter_shown = 0;
  plat::HWND meter = plat::GetDlgItem(dialog, IDC_METER);
  if (!meter) return;
  plat::SendDlgItemMessage(dialog, IDC_METER, MM_SETPOS, 0, 0);
  plat::SendDlgItemMessage(dialog, IDC_METER, MM_SETRANGE, kMeterRange, 0);
  sfx.timer_id = plat::SetTimer(dialog, SETUP_TIMER_ID, kTimerIntervalMs, nullptr);
  if (sfx.timer_id == 0) {
    if (plat::HWND status = plat::GetDlgItem(dialog, IDC_STATUS)) {
      plat::ShowWindow(status, plat::SW_HIDE);
    }
    plat::ShowWindow(meter, plat::SW_SHOW);
    sfx.meter_shown = 1;
  }
}

void FinishMeter(plat::HWND dialog) {
  plat::SendDlgItemMessage(dialog, IDC_METER, MM_SETPOS, kMeterRange, 0);
  plat::InvalidateRect(sfx.dialog_window, nullptr, 0);
  plat::HWND meter = plat::GetDlgItem(dialog, IDC_METER);
  if (meter && sfx.meter_shown) plat::ShowWindow(meter, plat::SW_HIDE);
  plat::InvalidateRect(sfx.dialog_window, nullptr, 0);
  if (sfx.timer_id) plat::KillTimer(dialog, SETUP_TIMER_ID);
  sfx.timer_id = 0;
  plat::SetDlgItemText(dialog, IDC_STATUS, "");
}

// The folder stays for the user; where it is is said when the program ends.
void KeepFolderForUser() {
  sfx.folder_kept = 1;
}

void RemoveExtracted() {
  sfx.run_over = 1;
  ToShortPath(sfx.target_folder, sfx.target_folder);
  RemoveTree(sfx.target_folder);
  plat::ReleaseFolder();
}

// The helper cannot be looked for; the kept-folder line says where.
constexpr char kHelperUnseenText[] =
    "The running programs cannot be seen on this system, so whether %s still runs cannot be "
    "told: the extracted files are kept for it.";

// What a package without a command does; the line after it says where.
constexpr char kOnlyExtractsText[] =
    "This package only extracts its files: they are kept in its folder.";

// The command's instance, or 0 when it could not be started (already reported).
plat::UINT StartCommand() {
  plat::UINT instance = 0;
  if (sfx.command_line[0]) instance = plat::WinExec(sfx.command_line, plat::SW_SHOWNORMAL);
  if (instance >= plat::HINSTANCE_ERROR) return instance;
  char text[kBoxTextSize];
  if (instance == plat::EXEC_ELEVATION_REFUSED) {
    // The user said no at the system's prompt: a cancel, and the files go.
    plat::wsprintf(text, kElevationRefusedText, sfx.command_line);
    plat::MessageBox(sfx.dialog_window, text, kProgramTitle, plat::MB_OK | plat::MB_ICONSTOP);
    NoteExitStatus(SFX_EXIT_CANCELLED);
    return 0;
  }
  if (sfx.command_line[0]) {
    plat::wsprintf(text, MessageText(MSG_COULD_NOT_RUN), sfx.command_line);
  } else {
    // Not a fault of the run: a package made without a command only extracts.
    plat::wsprintf(text, "%s  %s", MessageText(MSG_NO_COMMAND), kOnlyExtractsText);
  }
  plat::MessageBox(sfx.dialog_window, text, kProgramTitle, plat::MB_OK | plat::MB_ICONSTOP);
  NoteExitStatus(SFX_EXIT_NOT_STARTED);
  sfx.keep_temp_files = 1;
  return 0;
}

// A wait ends when the program has, when the user cancels, or when the
// program itself is asked to end.
bool WaitGoesOn() {
  return !sfx.cancel_requested && plat::StopRequest() == 0;
}

void WaitWhileRunning(plat::HINSTANCE module) {
  while (plat::GetModuleUsage(module) > 0 && WaitGoesOn()) PauseAndPump();
}

// A request to end the program is passed on to the setup program and what it
// started; they get a short while to end before they are killed, so that the
// folder can be removed after them.
void StopCommand(plat::HINSTANCE instance) {
  plat::SignalTask(instance, plat::StopRequest());
  plat::DWORD t0 = plat::GetTickCount();
  while (plat::GetModuleUsage(instance) > 0 &&
         static_cast<plat::DWORD>(plat::GetTickCount() - t0) < kStopGraceMs) {
    PauseAndPump();
  }
  plat::KillTask(instance);
  t0 = plat::GetTickCount();
  while (plat::GetModuleUsage(instance) > 0 &&
         static_cast<plat::DWORD>(plat::GetTickCount() - t0) < kStopGraceMs) {
    PauseAndPump();
  }
}

// The command's status, 0 when it is not known.
int CommandStatus(plat::HINSTANCE instance) {
  int status = 0;
  return plat::TaskExitStatus(instance, &status) ? status : 0;
}

// The command's own nonzero status becomes the program's, whole: on
// Windows a negative int is an exit code of 0x80000000 or more.
void NoteCommandStatus(int status) {
  if (status != 0) NoteExitStatus(status);
}

// WAIT mode: the button becomes "&Done"; the clean-up is left to the nested run
// that its confirmation starts.  When no one is there to press it (batch mode,
// or the display has gone meanwhile) it is pressed as soon as that is so.
void AwaitDone(plat::HWND dialog) {
  plat::SetDlgItemText(dialog, IDC_SETUP, MessageText(MSG_DONE_BUTTON));
  EnableSetupButton(dialog, 1);
  // The button the user is now waited for has the keyboard.
  plat::SetFocus(plat::GetDlgItem(dialog, IDC_SETUP));
  sfx.awaiting_done = 1;
  bool pressed = false;
  while (sfx.awaiting_done && WaitGoesOn()) {
    if (!pressed && plat::NoOneToAnswer()) {
      plat::PostMessage(dialog, plat::WM_COMMAND, IDC_SETUP, 0);
      pressed = true;
    }
    PauseAndPump();
  }
}

// The helper must appear, under its name without or with ".EXE", within ten
// seconds after the command has ended; once found it is waited for without limit.
void WaitForHelper() {
  const char* helper = HelperModule();
  if (!(Options() & SFXOPT_WAITHELPER) || !helper[0]) return;
  if (!plat::ModulesCanBeFound()) {
    // Not found would not mean not running: the helper may still need its
    // files, so they stay, and the user is told where.
    char text[kBoxTextSize];
    plat::wsprintf(text, kHelperUnseenText, helper);
    plat::MessageBox(sfx.dialog_window, text, kProgramTitle, plat::MB_OK | plat::MB_ICONSTOP);
    sfx.keep_temp_files = 1;
    return;
  }
  plat::DWORD t0 = plat::GetTickCount();
  plat::HMODULE module = 0;
  for (;;) {
    if (static_cast<plat::DWORD>(plat::GetTickCount() - t0) >= kHelperWindowMs) {
      module = 0;
      break;
    }
    module = plat::GetModuleHandle(helper);
    if (module || !WaitGoesOn()) break;
    PauseAndPump();
  }
  if (!module) {
    char name[kHelperNameSize];
    plat::lstrcpy(name, helper);
    plat::lstrcat(name, ".EXE");
    module = plat::GetModuleHandle(name);
  }
  if (module) WaitWhileRunning(module);
}

void CleanUp(plat::HWND dialog) {
  sfx.run_over = 1;
  sfx.command_running = 0;
  plat::lstrcpy(sfx.message_scratch, sfx.target_folder);
  plat::lstrcat(sfx.message_scratch, "\\..");
  if (sfx.keep_temp_files) KeepFolderForUser();
  if (EnterFolder(sfx.message_scratch) == 0) {
    ToShortPath(sfx.target_folder, sfx.target_folder);
    if (plat::HWND status = plat::GetDlgItem(dialog, IDC_STATUS)) {
      plat::ShowWindow(status, plat::SW_SHOW);
      plat::SetDlgItemText(dialog, IDC_STATUS, MessageText(MSG_DELETING));
      plat::UpdateWindow(dialog);
      PumpMessages();
    }
    RemoveTree(sfx.target_folder);
    if (!sfx.keep_temp_files) plat::ReleaseFolder();
  }
  plat::EndDialog(dialog, 1);
}

// Unattended, a run that left the dialog open ends it with a Cancel.  One that
// ended the dialog posts none: on the original platform it would change
// nothing, but here a wait still pumping (WAIT mode's) would take it for the
// user's Cancel.
void EndRun(plat::HWND dialog, bool dialog_ended) {
  if (RunsUnattended() && !dialog_ended) plat::PostMessage(dialog, plat::WM_COMMAND, IDC_CANCEL, 0);
  EnableSetupButton(dialog, 1);
}

// A cancel confirmed during a wait leaves the folder and everything running.
bool KeptByCancel() {
  if (!sfx.cancel_requested) return false;
  NoteExitStatus(SFX_EXIT_CANCELLED);
  KeepFolderForUser();
  return true;
}

// True when the clean-up follows: the command could not be started, or its
// waits are over.  False when the run must return at once: the user cancelled
// (the folder stays), or a confirmed "&Done" has cleaned up already.
bool RunCommand(plat::HWND dialog) {
  plat::UINT instance = StartCommand();
  if (instance == 0) return true;
  auto task = static_cast<plat::HINSTANCE>(instance);
  sfx.command_running = 1;
  sfx.cancel_requested = 0;
  WaitWhileRunning(task);
  if (plat::StopRequest() != 0) {
    StopCommand(task);
    return true;
  }
  if (KeptByCancel()) return false;
  int status = CommandStatus(task);
  if (sfx.wait_mode) {
    AwaitDone(dialog);
    // A request to end while "&Done" or its question is awaited, or while the
    // confirmation removes the folder, ends the run as a stop: its status is
    // the stop's, not the command's.  A request during the wait cleans up
    // here; else the confirmation has done it.
    if (plat::StopRequest() != 0) {
      bool clean_up = sfx.awaiting_done != 0;
      sfx.awaiting_done = 0;
      return clean_up;
    }
    NoteCommandStatus(status);
    KeptByCancel();
    return false;
  }
  NoteCommandStatus(status);
  WaitForHelper();
  return !KeptByCancel();
}

}  // namespace

bool RunsUnattended() {
  return sfx.auto_mode || plat::BatchMode();
}

void SetupRun(plat::HWND dialog) {
  if (sfx.awaiting_done) {
    if (plat::MessageBox(sfx.dialog_window, MessageText(MSG_DONE_QUESTION), kProgramTitle,
                         plat::MB_YESNO | plat::MB_ICONQUESTION) != plat::IDYES) {
      return;
    }
    sfx.awaiting_done = 0;
    CleanUp(dialog);
    EndRun(dialog, true);
    return;
  }

  // From the first folder made to its removal, a request to end the program
  // ends the run instead, so that nothing is left behind.
  plat::CatchStopRequests();
  PrepareButtons(dialog);
  if (!PrepareTargetFolder()) {
    NoteExitStatus(SFX_EXIT_CANT_CREATE);
    plat::MessageBox(plat::GetTopWindow(0), FolderFailedText(), kProgramTitle,
                     plat::MB_OK | plat::MB_ICONSTOP);
    return;  // the dialog stays, for Cancel and About
  }
  PrepareMeter(dialog);
  sfx.bytes_done = 0;
  sfx.bytes_at_last_meter = 0;
  ShowExtractionInDialog();
  int result = RunExtraction();
  if (result == 0 && plat::StopRequest() != 0) result = 2;  // asked after the last poll
  FinishMeter(dialog);
  if (result != 0) {
    // --extract's folder is the user's: what was extracted stays, and is named.
    if (sfx.run_mode == RUN_EXTRACT) KeepFolderForUser();
    RemoveExtracted();
    plat::SetDlgItemText(sfx.dialog_window, IDC_STATUS, MessageText(MSG_UNZIP_ABORTED));
    plat::EndDialog(dialog, 1);
    EnableSetupButton(dialog, 1);
    return;
  }
  if (sfx.run_mode == RUN_EXTRACT) {
    // The files are where the user wanted them; no command is run.
    plat::EndDialog(dialog, 1);
    EndRun(dialog, true);
    return;
  }
  if (EnterFolder(sfx.target_folder) != 0) {
    NoteExitStatus(SFX_EXIT_NOT_STARTED);
    plat::MessageBox(sfx.dialog_window, MessageText(MSG_FOLDER_ERROR), kProgramTitle, plat::MB_OK);
    KeepFolderForUser();
    EndRun(dialog, false);
    return;
  }
  if (!RunCommand(dialog)) return;
  CleanUp(dialog);
  EndRun(dialog, true);
}

// Said on standard error in batch and terminal mode, where no window shows
// it, in one line, once the terminal is the program's own again.
void TellKeptFolder() {
  if (!sfx.folder_kept) return;
  if (!plat::BatchMode() && std::strcmp(plat::DisplayModeName(), "terminal") != 0) return;
  char folder[TARGET_FOLDER_SIZE];
  plat::lstrcpy(folder, sfx.target_folder);
  for (char* p = folder; *p != '\0'; ++p) {
    if (*p == '\\') *p = '/';
  }
  // An --extract that stopped says what it leaves in the user's folder.
  const char* what = sfx.run_mode == RUN_EXTRACT && sfx.exit_status != SFX_EXIT_COMPLETED
                         ? "the files extracted before the run stopped were left in"
                         : "the extracted files were kept in";
  std::fprintf(stderr, "%s: %s %s\n", kProgramTitle, what, plat::PrintableText(folder).c_str());
  std::fflush(stderr);
}

void NoteStopRequest() {
  int signal = plat::StopRequest();
  if (signal == 0) return;
  // A stop closes every window, the dialog as by Cancel: the Cancel it
  // caused is the stop.
  if (sfx.exit_status == SFX_EXIT_CANCELLED) sfx.exit_status = SFX_EXIT_COMPLETED;
  NoteExitStatus(SFX_EXIT_SIGNAL_BASE + signal);
}
