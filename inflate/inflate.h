// The DEFLATE decoder (RFC 1951) over the stages of stages.h.
#pragma once

#include <cstdint>

#include "inflate/huff_table.h"

// The symbol loops, narrowest first: plain; with the BMI2 shifts; with those
// and the masked moves of AVX-512 (BW and VL) for short copies.  The decoder
// takes the widest the processor has, up to this one (a test switch).
enum InflateLoop { INFLATE_LOOP_PLAIN, INFLATE_LOOP_BMI2, INFLATE_LOOP_MASKED };
extern InflateLoop inflate_widest_loop;

// 0 success, 1 damaged data, 2 block type 3 or an over-subscribed code.
int InflateStream();
int DecodeBlock(bool* final_block);
int CopyStoredBlock();
int DecodeFixedBlock();
int DecodeDynamicBlock();
// 0 at the end-of-block symbol, 1 at an invalid code (or missing input).
int DecodeHuffmanData(const HuffEntry* literals, const HuffEntry* distances, uint16_t literal_bits,
                      uint16_t distance_bits);
