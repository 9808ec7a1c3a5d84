// The state start-up leaves for an extraction run, made without start-up:
// what InitExtractor allocates and loads, with a plain ZIP file standing in
// for the self-extracting one.
#include "extractor_state.h"

#include <cstdlib>

#include "inflate/crc32.h"
#include "platform/memory.h"
#include "platform/types.h"
#include "startup/message_table.h"
#include "startup/sfx_state.h"

namespace {

uint8_t* ZeroedBlock(size_t size) {
  return static_cast<uint8_t*>(
      plat::LocalAlloc(plat::LMEM_ZEROINIT, static_cast<plat::UINT>(size)));
}

}  // namespace

void PrepareExtractorState() {
  setenv("SFX_UI", "batch", 1);
  static bool prepared = false;
  if (prepared) return;
  prepared = true;
  BuildCrcTable();
  sfx.inflate_window = ZeroedBlock(INFLATE_WINDOW_ALLOC);
  sfx.input_buffer = ZeroedBlock(STAGE_BUFFER_ALLOC);
  sfx.output_buffer = ZeroedBlock(STAGE_BUFFER_ALLOC);
  static char scratch[MESSAGE_SCRATCH_SIZE];
  sfx.message_scratch = scratch;
  LoadMessageTable();
}

void UsePlainArchive() {
  plat::PutLe32(sfx_record + SFXREC_STUB_LENGTH, 0);
  plat::PutLe32(sfx_record + SFXREC_TOTAL_SIZE, 0);
}
