// The host services that can be replaced as a whole: one table of the
// functions through which the platform reaches its host for the DOS services,
// the clock, memory, timers, run-time libraries, displays and the task's module
// facts.  Each host fills the table with its own services; a test build
// installs a table of its own (platform/testing) in one step, the way a
// database engine's OS layer is swapped whole.
#pragma once

#include <memory>
#include <string>

#include "platform/display.h"
#include "platform/dos.h"
#include "platform/types.h"

namespace plat {

struct HostServices {
  // DOS3Call hands the registers here.
  DosHandler dos_call;
  // GetTickCount's clock: milliseconds, wrapping at 2^32.
  DWORD (*tick_count)();
  // Asked before every Global and Local allocation; false makes it fail.
  bool (*allocation_allowed)();
  // Asked by SetTimer; false makes it fail as when no timer is left.
  bool (*timer_allowed)();
  // Asked before each file call a host makes after the program's own call has
  // returned (the POSIX host's writing thread closing a file the program
  // closed, with its times and the space set aside past its end); false makes
  // that call fail as a faulty device would.
  bool (*later_file_call_allowed)();
  // Loads a display, font or image library by its file name; nullptr when it
  // cannot be had.
  void* (*open_library)(const char* soname);
  // Opens the display SFX_UI names (nullptr: none named); nullptr when there
  // is none to be had, and the program runs unattended.  display_known says
  // whether a name is one of its displays (an unknown one is a usage error).
  std::unique_ptr<Display> (*open_display)(const char* wanted);
  bool (*display_known)(const char* wanted);

  // The task's module facts.
  DWORD (*version)();                       // what GetVersion reports
  std::string (*module_file_name)();        // the program's own file
  bool (*library_found)(const char* name);  // LoadLibrary finds a built-in library
  // Whether the built-in 3-D controls library exports `name`, and each call
  // made into it.
  bool (*export_found)(const char* name);
  void (*library_called)(const char* entry, HINSTANCE instance);
  // Whether InitTask (true) or InitApp (false) succeeds, and the stack size
  // InitTask reports.
  bool (*task_start_allowed)(bool init_task);
  WORD (*stack_size)();
};

// The table in use.
const HostServices& Host();
// This host's own services.
const HostServices& DefaultHostServices();
// Replaces the whole table (copied); nullptr puts this host's own back.
void SetHostServices(const HostServices* services);

}  // namespace plat
