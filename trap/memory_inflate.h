// The decoder's in-memory mode as start-up uses it for its two blocks.
#pragma once

#include <cstddef>
#include <cstdint>

// Inflates `count` bytes at `input` into `output`, never past `room` bytes,
// and returns how many bytes came out.  The decoder's result is not
// examined: both blocks lie inside the bytes the stub's CRC covers.
size_t InflateInMemory(const uint8_t* input, uint16_t count, uint8_t* output, size_t room);
