// The state start-up leaves for an extraction run, made without start-up:
// what InitExtractor allocates and loads, with a plain ZIP file standing in
// for the self-extracting one.
#include "tests/support/extractor_state.h"

#include <cstdlib>

#include "inflate/crc32.h"
#include "platform/memory.h"
#include "platform/types.h"
#include "startup/startup.h"
#include "state/sfx_state.h"
#include "trap/message_table.h"
#include "ui/extraction_display.h"

void PrepareExtractorState() {
  setenv("SFX_UI", "batch", 1);
  static bool prepared = false;
  if (prepared) return;
  prepared = true;
  BuildCrcTable();
  if (!AllocateDecoderBuffers()) std::abort();
  static char scratch[MESSAGE_SCRATCH_SIZE];
  sfx.message_scratch = scratch;
  LoadMessageTable();
  // As the Setup run does: the dialog shows the run (here in batch mode).
  ShowExtractionInDialog();
}

void UsePlainArchive() {
  plat::PutLe32(sfx_record + SFXREC_STUB_LENGTH, 0);
  plat::PutLe32(sfx_record + SFXREC_TOTAL_SIZE, 0);
}
