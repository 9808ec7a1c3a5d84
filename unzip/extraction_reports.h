// How an extraction run reports: the StageReports it installs for the stages
// (failures through ReportFatal, a confirmed abort thrown as 2), and the
// display that whoever shows the run installs for the status line, the
// Meter's steps and the abort question.
#pragma once

struct ExtractionDisplay {
  // An entry's data is about to be extracted: its name in the status line.
  void (*show_status)();
  // bytes_done has passed another 65536 bytes.
  void (*advance_meter)();
  // After every write: nonzero when the user confirmed an abort.
  int (*poll_abort)();
};

// nullptr, as at the start: a run shows nothing and asks nothing.
void InstallExtractionDisplay(const ExtractionDisplay* display);
// Installs the run's StageReports; RunExtraction does so at its start.
void InstallExtractionReports();
// The display's status line for the current entry.
void ReportEntryStatus();
