// The InputStage and OutputStage between the files and the decoder: 2048-byte
// pieces, CRC-32, progress and the abort poll; and the in-memory mode used at
// start-up.
#pragma once

#include <cstdint>

uint16_t FillInput();
// The decoder's fast loops stop this many bytes before the end of the input
// they hold.
inline constexpr uint16_t INPUT_TAIL_KEPT = 16;
// FillInput's read of the next piece, made while fewer than INPUT_TAIL_KEPT
// bytes of the last one are unread: those move to the buffer's start and the
// piece is read behind them, so that the decoder's fast loops go on across
// the boundary.  The reads are FillInput's, in size and order.  0, and
// nothing moved, when the entry's data is all read or the tail is longer.
uint16_t FillInputBehindTail();
// 8 with the next byte in *cell, or 0 when no input is left (cell unchanged).
int NextInputByte(uint16_t* cell);
void PutOutputByte(uint8_t byte);
// 0, or 1 when the in-memory block could not take all n bytes (the rest is
// dropped; nothing is written past sfx.output_end).
int CopyWindowOut(uint16_t n);
// n bytes from `source` into the OutputStage, a full piece going out at once,
// exactly as n PutOutputByte calls would; 0, or 1 as for CopyWindowOut.
int CopyToOutput(const uint8_t* source, uint16_t n);
// The rest of the entry's data, unchanged, from the InputStage into the
// OutputStage: the pieces, reads and writes of a NextInputByte/PutOutputByte
// loop, without the loop's cost per byte.
void PassInputToOutput();
void FlushOutputBuffer();
void FinishOutput();
void CheckWrite(int32_t write_result);
// Exactly `count` bytes of the program's own file from archive_handle, folded
// into archive_crc while the walk runs the whole-archive check; a short read
// goes to ReportReadError.  Every read of an extraction walk comes here.
void ReadArchive(uint8_t* buffer, uint16_t count);
[[noreturn]] void ReportReadError();
