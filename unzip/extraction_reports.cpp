// The reports of an extraction run: the stages' failures become
// MSG_WRITE_ERROR (naming the entry), MSG_READ_ERROR (naming the program's
// own file) or, for a package that ends before its records do,
// MSG_ZIP_DAMAGED, through ReportFatal; a confirmed abort becomes a throw of
// 2 to the run's trap; the status, the Meter and the question are the
// display's.
#include "unzip/extraction_reports.h"

#include "inflate/stage_reports.h"
#include "platform/strings.h"
#include "state/exit_status.h"
#include "state/sfx_state.h"
#include "trap/error_trap.h"
#include "trap/message_table.h"
#include "unzip/extract.h"

namespace {

const ExtractionDisplay* display = nullptr;

void AdvanceDisplayedMeter() {
  if (display && display->advance_meter) display->advance_meter();
}

int PollDisplayForAbort() {
  return display && display->poll_abort ? display->poll_abort() : 0;
}

void ThrowAbort() {
  Throw(2);
}

void ReportWriteFailure() {
  plat::wsprintf(sfx.message_scratch, MessageText(MSG_WRITE_ERROR),
                 NameInMessage(sfx.entry_name_ansi));
  ReportFatal(sfx.message_scratch);
}

void ReportReadFailure() {
  // A read that came back short without an error met the file's end: the
  // package is shorter than its own records say, which is damage, not a
  // failing disk.
  if (sfx.dos_error == 0) {
    NoteExitStatus(SFX_EXIT_DAMAGED);
    ReportFatal(MessageText(MSG_ZIP_DAMAGED));
  }
  plat::wsprintf(sfx.message_scratch, MessageText(MSG_READ_ERROR), sfx.module_path);
  ReportFatal(sfx.message_scratch);
}

constexpr StageReports kRunReports{
    .progress = AdvanceDisplayedMeter,
    .poll_abort = PollDisplayForAbort,
    .aborted = ThrowAbort,
    .read_failed = ReportReadFailure,
    .write_failed = ReportWriteFailure,
    .out_of_memory = ReportNoMemory,
};

}  // namespace

void InstallExtractionDisplay(const ExtractionDisplay* installed) {
  display = installed;
}

void InstallExtractionReports() {
  InstallStageReports(&kRunReports);
}

void ReportEntryStatus() {
  if (display && display->show_status) display->show_status();
}
