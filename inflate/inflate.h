// The DEFLATE decoder (RFC 1951) over the stages of stages.h.
#pragma once

#include <cstdint>

#include "inflate/huff_table.h"

// The symbol loop uses the processor's BMI2 shifts where it has them, unless
// this is false (a test switch).
extern bool inflate_bmi2_enabled;

// 0 success, 1 damaged data, 2 block type 3 or an over-subscribed code.
int InflateStream();
int DecodeBlock(bool* final_block);
int CopyStoredBlock();
int DecodeFixedBlock();
int DecodeDynamicBlock();
// 0 at the end-of-block symbol, 1 at an invalid code (or missing input).
int DecodeHuffmanData(const HuffEntry* literals, const HuffEntry* distances, uint16_t literal_bits,
                      uint16_t distance_bits);
