// Start-up's state for the ui and setup tests.
#include "tests/support/stub_state.h"

#include <cstdint>
#include <cstdlib>

#include "inflate/crc32.h"
#include "platform/memory.h"
#include "startup/startup.h"
#include "state/sfx_state.h"
#include "trap/message_table.h"

namespace uitest {

// Fills the shared sfx state once per process; later calls return at once, so whatever a test has
// changed in it stays changed.
void StartLikeTheStub() {
  static bool started = false;
  if (started) return;
  started = true;
  BuildCrcTable();
  sfx.instance = 1;
  if (!AllocateDecoderBuffers()) std::abort();
  // Static because sfx keeps pointers to these blocks after the call returns; zero-filled, so each
  // starts as an empty string.
  static char scratch[MESSAGE_SCRATCH_SIZE];
  static char description[DESCRIPTION_SIZE];
  static char about[ABOUT_SIZE];
  static char title[TITLE_SIZE];
  sfx.message_scratch = scratch;
  sfx.description_text = description;
  sfx.about_text = about;
  sfx.window_title = title;
  LoadMessageTable();
}

}  // namespace uitest
