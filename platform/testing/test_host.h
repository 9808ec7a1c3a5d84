// The host services tests run with: this host's own, with the hooks below laid
// over them.  The table is installed before a test program's main (see
// test_host_at_start.cpp) and by the test build of the stub at its start; every
// setter here changes the table and installs it again.
//
// Over the host's own, the test table:
//   - opens the headless display for SFX_UI=headless (headless.h);
//   - hides the display, font and image libraries while
//     SFX_TEST_NO_DISPLAY_LIBS=1, or the names it lists between commas (the
//     loader looks for a name that does not exist, so the failure
//     path is the one a machine without them takes);
//   - runs the clock SFX_TEST_CLOCK_SPEED=N times as fast (N from 1 to 1000)
//     and from SFX_TEST_CLOCK_START=T (read at the first reading), so that the
//     waits of the Setup run can be tested from outside without waiting.
#pragma once

#include "platform/dos.h"
#include "platform/types.h"

namespace plat {

// Installs the test table (again), every hook below at its default.
void InstallTestHost();

// The DOS handler; returns the previous one, nullptr puts HostDosCall back.
DosHandler SetDosHandler(DosHandler handler);

// A replacement clock (nullptr: the real one again, as SFX_TEST_CLOCK_* has it).
void SetTickCountForTest(DWORD (*clock)());

// The next `after` allocations succeed, then every one fails until the hook is
// cleared with -1.  Counts Global and Local allocations alike.
void SetAllocFailure(int after);

// While set, SetTimer fails (returns 0) as when no timer is left.
void SetTimerFailureForTest(bool fail);

// While set, every file call a host makes after the program's own call has
// returned (a closed file's times, its space given back, its close) fails as
// on a faulty device.
void SetLaterFileCallFailureForTest(bool fail);

// The version GetVersion reports, the path GetModuleFileName gives (nullptr:
// the real one again), and which library names LoadLibrary finds: by default
// "CTL3DV2.DLL" is found and "CTL3D.DLL" is not.
void SetVersionForTest(DWORD version);
void SetModuleFileNameForTest(const char* path);
void SetLibraryAvailableForTest(const char* name, bool available);
// Whether the built-in 3-D controls library exports `name` (all three by default).
void SetProcAvailableForTest(const char* name, bool available);
// The calls made into the built-in 3-D controls library, e.g.
// "Ctl3dRegister(1);Ctl3dAutoSubclass(1);".
const char* Ctl3dCallsForTest();
// Makes InitTask (true) or InitApp (false) fail until ResetModuleForTest.
void SetTaskStartFailureForTest(bool init_task);
// The stack size InitTask reports.
void SetStackSizeForTest(WORD stack_size);
// Every module hook above back to its default, the call log cleared.
void ResetModuleForTest();

}  // namespace plat
