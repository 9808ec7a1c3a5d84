// WinMain: the program's steps from start-up to shutdown, in their order.
// The early returns (a throw during InitExtractor, No to the long-name
// question) skip the release steps: the process ends right after.  The result
// is the program's exit status (state/exit_status.h).
#include <cstdio>
#include <cstring>

#include "fs/directories.h"
#include "platform/display.h"
#include "platform/memory.h"
#include "platform/module.h"
#include "platform/strings.h"
#include "platform/user.h"
#include "setup/setup_run.h"
#include "startup/command_line.h"
#include "startup/locked_block.h"
#include "startup/startup.h"
#include "state/exit_status.h"
#include "state/sfx_state.h"
#include "trap/error_trap.h"
#include "trap/message_table.h"
#include "trap/startup_services.h"
#include "ui/extraction_display.h"
#include "ui/main_dialog.h"
#include "ui/meter.h"
#include "unzip/list_check.h"

namespace {

constexpr plat::UINT kErrorMode = plat::SEM_FAILCRITICALERRORS | plat::SEM_NOOPENFILEERRORBOX;
constexpr plat::WORD kWindows95Version = 0x5F03;  // 3.95, as it shows itself to 16-bit programs
constexpr plat::DWORD kTemplateBlockSize = 1024;

// The four text blocks, in the order they are allocated and released.
struct TextBlock {
  char* SfxState::*field;
  plat::DWORD size;
};
constexpr TextBlock kTextBlocks[] = {
    {&SfxState::description_text, DESCRIPTION_SIZE},
    {&SfxState::about_text, ABOUT_SIZE},
    {&SfxState::window_title, TITLE_SIZE},
    {&SfxState::message_scratch, MESSAGE_SCRATCH_SIZE},
};

void FreeTextBlocks() {
  for (const TextBlock& block : kTextBlocks) {
    char*& text = sfx.*block.field;
    if (text == nullptr) continue;
    plat::HGLOBAL handle = plat::GlobalHandle(text);
    plat::GlobalUnlock(handle);
    plat::GlobalFree(handle);
    text = nullptr;
  }
}

// False when a block cannot be had; what was got is given back then.
bool AllocateTextBlocks() {
  for (const TextBlock& block : kTextBlocks) {
    plat::HGLOBAL handle = plat::GlobalAlloc(plat::GMEM_ZEROINIT, block.size);
    sfx.*block.field = static_cast<char*>(plat::GlobalLock(handle));
    if (sfx.*block.field == nullptr) {
      FreeTextBlocks();
      return false;
    }
  }
  return true;
}

// False when the user declines to go on without long file names.
bool LongNamesAccepted() {
  if (LfnSupported() != 0 || (Options() & SFXOPT_LFNWARN) == 0) return true;
  return Services().message_box(0, MessageText(MSG_LONG_NAME_WARNING), kProgramTitle,
                                plat::MB_YESNO | plat::MB_ICONQUESTION) == plat::IDYES;
}

// The listing, the check and a quiet run print and ask nothing; an interface
// asked for that is unknown or cannot be had is a usage error.
int ChooseUserInterface() {
  const char* error = plat::DisplaySettingError();
  bool batch = sfx.run_mode == RUN_LIST || sfx.run_mode == RUN_CHECK || sfx.quiet_mode;
  if (error == nullptr && batch) plat::ChooseBatchMode(sfx.quiet_mode != 0);
  if (error == nullptr && !batch) error = plat::DisplayChoiceError();
  if (error == nullptr) return 0;
  std::fprintf(stderr, "%s: %s\n", kProgramTitle, error);
  std::fflush(stderr);
  return SFX_EXIT_USAGE;
}

void RunMainDialog(plat::HINSTANCE instance) {
  LockedBlock block(plat::GMEM_MOVEABLE | plat::GMEM_ZEROINIT, kTemplateBlockSize);
  if (block.bytes() == nullptr) {
    // No dialog, so nothing of the package can run; shutdown follows.
    NoteExitStatus(SFX_EXIT_NO_TASK);
    return;
  }
  // The template runs from its offset to the end of the inflated table.
  size_t length = kMessageTableLength - MessageOffset(MESSAGE_TEMPLATE);
  if (length > kTemplateBlockSize) length = kTemplateBlockSize;
  std::memcpy(block.bytes(), MessageText(MESSAGE_TEMPLATE), length);
  if (Services().dialog_box_indirect(instance, block.handle(), 0, MainDialogProc) == -1) {
    NoteExitStatus(SFX_EXIT_NO_TASK);
  }
}

}  // namespace

plat::WORD WinMain(plat::HINSTANCE instance, plat::HINSTANCE, char* arguments, int) {
  sfx.instance = instance;
  plat::SetErrorMode(kErrorMode);
  sfx.windows_version = plat::LOWORD(plat::GetVersion());
  if (!AllocateTextBlocks()) {
    // Nothing is armed yet, so the failure is shown here and start-up ends.
    Services().message_box(0, kHeaderCorruptText, kProgramTitle, plat::MB_OK | plat::MB_ICONSTOP);
    return SFX_EXIT_DAMAGED;
  }
  plat::GetModuleFileName(instance, sfx.module_path, MODULE_PATH_SIZE);
  ToLongPath(sfx.module_path, sfx.module_path);
  plat::OemToAnsi(sfx.module_path, sfx.module_path);
  if (int status = ParseCommandLine(arguments)) return static_cast<plat::WORD>(status);
  if (sfx.run_mode == RUN_HELP) return static_cast<plat::WORD>(ShowHelp());
  if (int status = ChooseUserInterface()) return static_cast<plat::WORD>(status);
  if (Catch([] { InitExtractor(); }) != 0) {
    // What start-up reported decides the status; a check reports damage.
    return static_cast<plat::WORD>(sfx.run_mode == RUN_CHECK ? SFX_EXIT_DAMAGED : sfx.exit_status);
  }
  if (int status = AppendCommandArguments()) return static_cast<plat::WORD>(status);
  // The listing and the check report through the dialog's display as a run
  // does (in batch mode: the questions take their default answer).
  ShowExtractionInDialog();
  if (sfx.run_mode == RUN_LIST) return static_cast<plat::WORD>(ListEntries());
  if (sfx.run_mode == RUN_CHECK) return static_cast<plat::WORD>(CheckEntries());
  if (sfx.windows_version == kWindows95Version) sfx.skip_ctl3d = 1;
  Set3dControls(Options() & SFXOPT_CTL3D, instance);
  sfx.wait_mode = static_cast<uint8_t>(Options() & SFXOPT_WAIT);
  RegisterMeterClass(instance);
  ParseSwitch(arguments);
  // An extraction into a folder of the user's and a quiet run start at once.
  if (sfx.run_mode == RUN_EXTRACT || sfx.quiet_mode) sfx.auto_mode = 1;
  if (!LongNamesAccepted()) {
    NoteExitStatus(SFX_EXIT_CANCELLED);
    return static_cast<plat::WORD>(sfx.exit_status);
  }
  RunMainDialog(instance);
  NoteStopRequest();
  TellKeptFolder();
  Set3dControls(0, instance);
  ReleaseExtractor();
  FreeTextBlocks();
  return static_cast<plat::WORD>(sfx.exit_status);
}
