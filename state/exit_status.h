// The statuses the program ends with: one table, kept stable, that the README
// and the package's help text give.  Unattended installs tell a completed run
// from a failed one by these alone, so a failure never ends with 0.
#pragma once

enum ExitStatus : int {
  SFX_EXIT_COMPLETED = 0,      // the run completed (the command ended with 0)
  SFX_EXIT_CANCELLED = 1,      // the user cancelled or aborted
  SFX_EXIT_USAGE = 2,          // a usage error: an unknown switch or SFX_UI value
  SFX_EXIT_DAMAGED = 65,       // header corrupt, bad CRC, invalid header, unsupported method
  SFX_EXIT_CANT_CREATE = 73,   // a folder or file could not be made
  SFX_EXIT_IO_ERROR = 74,      // a read or write failed
  SFX_EXIT_NOT_STARTED = 126,  // the command could not be started, or none is defined
  SFX_EXIT_SIGNAL_BASE = 128,  // 128 + n: signal n ended the command or the stub
  SFX_EXIT_NO_TASK = 255,      // the task could not be started
};
// Between SFX_EXIT_COMPLETED and SFX_EXIT_SIGNAL_BASE, a nonzero status of the
// setup command is passed on as it is.
