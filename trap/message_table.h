// The MessageTable: 46 numbered entries inflated at start-up; entry 45 is the
// dialog template.  The compressed table, its sizes and the entries' names
// (MSG_..., MESSAGE_TEMPLATE, MESSAGE_COUNT) are generated from res/ when the
// program is built.
#pragma once

#include <cstddef>
#include <cstdint>

#include "res/message_ids.h"

inline constexpr size_t DIALOG_TEMPLATE_SIZE = 176;

// In the stub's initialised data: 46 little-endian 16-bit offsets into the
// inflated table, and the table as one raw DEFLATE stream.
extern uint8_t message_offsets[MESSAGE_COUNT * 2];
extern uint8_t message_blob[];
extern const uint16_t kMessageBlobLength;   // bytes of message_blob
extern const uint16_t kMessageTableLength;  // bytes of the inflated table
extern const uint16_t kMessageBlockSize;    // bytes of sfx.message_block, the rest zero

void LoadMessageTable();
// Offset of entry n inside the inflated table.
uint16_t MessageOffset(int n);
// The address of entry n (0..45) in sfx.message_block.  No range check.
char* MessageText(int n);
