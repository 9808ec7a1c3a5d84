// Inflates the stub's own texts and dialog template once at start-up, with
// the decoder's in-memory mode.
#include "trap/message_table.h"

#include "platform/memory.h"
#include "platform/strings.h"
#include "platform/types.h"
#include "state/sfx_state.h"
#include "trap/error_trap.h"
#include "trap/memory_inflate.h"

uint16_t MessageOffset(int n) {
  return plat::GetLe16(message_offsets + 2 * n);
}

char* MessageText(int n) {
  return sfx.message_block + MessageOffset(n);
}

void LoadMessageTable() {
  sfx.message_block = static_cast<char*>(plat::LocalAlloc(plat::LMEM_ZEROINIT, kMessageBlockSize));
  if (sfx.message_block == nullptr) ReportBadHeader();
  InflateInMemory(message_blob, kMessageBlobLength, reinterpret_cast<uint8_t*>(sfx.message_block),
                  kMessageBlockSize);
  // Only the texts are converted; the template behind them is binary.
  plat::OemToAnsiBuff(sfx.message_block, sfx.message_block, MessageOffset(MESSAGE_TEMPLATE));
}
