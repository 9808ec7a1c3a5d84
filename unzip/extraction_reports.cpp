// The reports of an extraction run: the stages' failures become
// MSG_WRITE_ERROR (naming the entry) or MSG_READ_ERROR (naming the program's
// own file)
// through ReportFatal, a confirmed abort a throw of 2 to the run's trap; the
// status, the Meter and the question are the display's.
#include "unzip/extraction_reports.h"

#include "inflate/stage_reports.h"
#include "platform/strings.h"
#include "state/sfx_state.h"
#include "trap/error_trap.h"
#include "trap/message_table.h"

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
  plat::wsprintf(sfx.message_scratch, MessageText(MSG_WRITE_ERROR), sfx.entry_name_ansi);
  ReportFatal(sfx.message_scratch);
}

void ReportReadFailure() {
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
