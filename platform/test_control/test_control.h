// The platform's one test-control entry: every piece of the platform's state
// that only tests reset or read is reached through PlatformTestControl, the
// way a database engine keeps its test-control call beside its interface.
// Only the test doubles (platform/testing), the test stub and the tests call
// it (tests/layers checks), so the shipped stub links none of it.
#pragma once

#include <cstddef>

namespace plat {

enum class PlatformTest {
  // Every window of our own window system destroyed; its queue, timers and
  // input state emptied.
  kResetWindowSystem,
  // Every live search of the DOS find services given up.
  kResetSearches,
  // The base folders MakeTempFolder tries, in place of $TMPDIR, /tmp and
  // /var/tmp: `bases`, `count` of them (nullptr puts those back).
  kTempFolderBases,
  // Reads how many times FileInUse has looked beyond the first look-up (the
  // process's mappings and the process table).
  kFileInUseSearches,
  // The system calls that start a setup program stood in for by `calls`
  // (the host's own record of them; nullptr puts the system's back).  Only
  // the Windows host has them: an elevation prompt there, which Wine never
  // shows.
  kProcessStartCalls,
  // The console calls of start-up and of a setup program's start stood in
  // for by `calls` (nullptr puts the system's back).  Only the Windows host
  // has them: Wine gives a program with windows its own standard handles,
  // so the parent's console is never taken there.
  kConsoleCalls,
};

struct PlatformTestArgs {
  const char* const* bases = nullptr;  // kTempFolderBases
  size_t count = 0;
  const void* calls = nullptr;  // kProcessStartCalls, kConsoleCalls
};

// Carries out `op`; the figure it reads, or 0 for an operation that reads none.
int PlatformTestControl(PlatformTest op, const PlatformTestArgs& args = {});

}  // namespace plat
