// What the input and output stages tell whoever runs them: progress, the
// abort question after each write, and the failures that end a run.  The
// stages show nothing and know no dialog; each user of the stages installs
// its own table before bytes flow, as a coder is handed a progress callback.
#pragma once

struct StageReports {
  // bytes_done has passed another 65536 bytes; bytes_at_last_meter has
  // already moved up to it.  May be null: no progress is shown.
  void (*progress)();
  // After every write: nonzero when the user confirmed that the run is to
  // stop.  May be null: nobody can be asked.
  int (*poll_abort)();
  // These end the run and must not return (each throws to the run's error
  // trap): the abort the user confirmed, a read of the archive that failed
  // or came back short, a write of the entry that failed, a decoder table
  // that could not be allocated.  A null one ends the process.
  void (*aborted)();
  void (*read_failed)();
  void (*write_failed)();
  void (*out_of_memory)();
};

// The table stays in use until the next call; it must outlive that use.
// nullptr: no reports, as at the start.
void InstallStageReports(const StageReports* reports);
// A decoder table could not be allocated: reported through the table.
[[noreturn]] void ReportOutOfMemory();
