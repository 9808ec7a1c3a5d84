// The state layer's one test-control entry: a test puts the state record and
// the SfxRecord back as a new process finds them.  Only the test stub and the
// tests call it (tests/layers checks), so the shipped stub links none of it.
#pragma once

enum class StateTest {
  kResetState,   // every field of the state record zero
  kResetRecord,  // the SfxRecord back to the bytes the stub is built with
};

void StateTestControl(StateTest op);
