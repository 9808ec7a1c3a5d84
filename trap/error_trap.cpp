// The ErrorTrap's throwing side and the fatal reports.  The texts here
// lie in the stub's own data, not in the MessageTable, so they can be shown
// before the table exists.
#include "trap/error_trap.h"

#include "platform/user.h"
#include "state/exit_status.h"
#include "state/sfx_state.h"
#include "trap/startup_services.h"

const char kProgramTitle[] = "Corvane Self-Extractor";
const char kHeaderCorruptText[] =
    "Corvane Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error";
const char kCannotReadSelfText[] =
    "Corvane Self-Extractor cannot read its own file %s.  Possible cause: it may be run but "
    "not read (no read permission)";
const char kSelfPathTooLongText[] =
    "Corvane Self-Extractor cannot open its own file: its path is longer than 259 "
    "characters.  Move the package to a folder with a shorter path and start it again";
const char kCannotFindSelfText[] =
    "Corvane Self-Extractor cannot find its own file: the system does not say which file was "
    "started (on Linux, /proc is not mounted and the path the program was started by is gone)";

void Throw(int value) {
  throw ErrorTrapThrow{value};
}

void NoteExitStatus(int status) {
  if (sfx.exit_status == SFX_EXIT_COMPLETED) sfx.exit_status = status;
}

void ReportFatal(const char* text) {
  NoteExitStatus(SFX_EXIT_IO_ERROR);
  // Before MainDialog exists dialog_window is 0, so the box has no owner.
  Services().message_box(sfx.dialog_window, text, kProgramTitle, plat::MB_OK | plat::MB_ICONSTOP);
  Throw(2);
}

void ReportBadHeader() {
  NoteExitStatus(SFX_EXIT_DAMAGED);
  ReportFatal(kHeaderCorruptText);
}

void ReportNoMemory() {
  ReportFatal("not enough memory");
}
