// Inflates the stub's own texts and dialog template once at start-up, with
// the decoder's in-memory mode.
#include "startup/message_table.h"

#include "inflate/inflate.h"
#include "platform/memory.h"
#include "platform/strings.h"
#include "platform/types.h"
#include "startup/error_trap.h"
#include "startup/sfx_state.h"

uint16_t MessageOffset(int n) {
  return plat::GetLe16(message_offsets + 2 * n);
}

char* MessageText(int n) {
  return sfx.message_block + MessageOffset(n);
}

void LoadMessageTable() {
  sfx.message_block = static_cast<char*>(plat::LocalAlloc(plat::LMEM_ZEROINIT, kMessageBlockSize));
  if (sfx.message_block == nullptr) ReportBadHeader();
  auto* block = reinterpret_cast<uint8_t*>(sfx.message_block);
  sfx.input_left = kMessageBlobLength;
  sfx.input_next = message_blob;
  sfx.output_next = block;
  sfx.output_end = block + kMessageBlockSize;
  sfx.inflate_to_memory = 1;
  // The blob lies inside the bytes the stub's CRC covers, so the result
  // tells nothing that VerifyStub has not.
  InflateStream();
  sfx.inflate_to_memory = 0;
  // Only the texts are converted; the template behind them is binary.
  plat::OemToAnsiBuff(sfx.message_block, sfx.message_block, MessageOffset(MESSAGE_TEMPLATE));
}
