// The trap layer's one test-control entry: a test swaps start-up's services
// (startup_services.h) to see every box and answer it, or to stand in for the
// modal dialog.  Only the test stub and the tests call it (tests/layers
// checks), so the shipped stub links none of it.
#pragma once

#include "trap/startup_services.h"

enum class TrapTest {
  kStartupServices,  // `services` in place of the platform's (nullptr: those again)
};

void TrapTestControl(TrapTest op, const StartupServices* services);
