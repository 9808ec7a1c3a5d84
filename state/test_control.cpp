// The state layer's test-control entry (test_control.h).
#include "state/test_control.h"

#include <cstring>

#include "state/sfx_state.h"

namespace {

// A run-time copy of the SfxRecord, taken before anything can change it; it
// lives in zeroed data, so it adds no second signature to the image.  Only a
// program that resets the record links this file.
struct RecordSnapshot {
  uint8_t bytes[SFXREC_SIZE];
  RecordSnapshot() { std::memcpy(bytes, sfx_record, SFXREC_SIZE); }
};
RecordSnapshot record_as_built;

}  // namespace

void StateTestControl(StateTest op) {
  switch (op) {
    case StateTest::kResetState:
      std::memset(static_cast<void*>(&sfx), 0, sizeof sfx);
      break;
    case StateTest::kResetRecord:
      std::memcpy(sfx_record, record_as_built.bytes, SFXREC_SIZE);
      break;
  }
}
