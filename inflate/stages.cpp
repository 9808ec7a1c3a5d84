// The InputStage and OutputStage: compressed bytes come from the program's own
// file in 2048-byte pieces, output leaves in 2048-byte pieces that report
// progress, run the CRC-32, are written and then let the user abort.  In
// in-memory mode (start-up) both stages work on the caller's blocks instead,
// and the output is bounded by sfx.output_end.  Progress, the abort question
// and the failures go through the StageReports table the caller installed.
#include "inflate/stages.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "fs/files.h"
#include "inflate/crc32.h"
#include "inflate/stage_reports.h"
#include "state/sfx_state.h"

namespace {

constexpr uint32_t kMeterStep = 65536;

// Until a user installs its own: no progress, no question, and a failure
// with no one to report it to ends the process.
constexpr StageReports kNoReports{};
const StageReports* reports = &kNoReports;

[[noreturn]] void EndRun(void (*report)()) {
  if (report) report();
  std::abort();  // a report that returned: the run cannot go on
}

// In-memory mode: as much of `count` bytes as the caller's block still takes.
// Returns 0 when all of them fitted.
int StoreInMemory(const uint8_t* source, uint16_t count) {
  size_t room = sfx.output_next && sfx.output_end > sfx.output_next
                    ? static_cast<size_t>(sfx.output_end - sfx.output_next)
                    : 0;
  size_t taken = std::min<size_t>(room, count);
  if (taken > 0) std::memcpy(sfx.output_next, source, taken);
  sfx.output_next += taken;
  sfx.output_count = static_cast<uint16_t>((sfx.output_count + taken) % STAGE_PIECE);
  return taken == count ? 0 : 1;
}

// The piece out to the entry's file; a check of the package only counts it.
int32_t WritePiece(const uint8_t* piece) {
  if (sfx.check_only) return sfx.output_count;
  return FileWrite(sfx.output_handle, piece, sfx.output_count);
}

// One full piece out, from wherever it lies: progress, CRC-32, the write and
// the abort question, then the OutputStage starts its next piece.
void FlushPiece(const uint8_t* piece) {
  sfx.bytes_done += sfx.output_count;
  // Widened so that a last step near 4 GB cannot wrap into a step every piece.
  if (static_cast<uint64_t>(sfx.bytes_done) >=
      static_cast<uint64_t>(sfx.bytes_at_last_meter) + kMeterStep) {
    sfx.bytes_at_last_meter = sfx.bytes_done;
    if (reports->progress) reports->progress();
  }
  UpdateCrc(piece, sfx.output_count);
  CheckWrite(WritePiece(piece));
  sfx.output_next = sfx.output_buffer;
  sfx.output_count = 0;
}

// The next piece of the entry's data (2048 bytes, or what is left), read
// into input_buffer behind the `kept` bytes already at its start.
uint16_t ReadPieceBehind(uint16_t kept) {
  uint16_t count = static_cast<uint16_t>(std::min<uint32_t>(STAGE_PIECE, sfx.compressed_left));
  ReadArchive(sfx.input_buffer + kept, count);
  sfx.compressed_left -= count;
  sfx.input_next = sfx.input_buffer;
  sfx.input_left = static_cast<uint16_t>(kept + count);
  return count;
}

}  // namespace

uint16_t FillInput() {
  if (sfx.compressed_left == 0) {
    sfx.input_left = 0;
    return 0;
  }
  return ReadPieceBehind(0);
}

uint16_t FillInputBehindTail() {
  static_assert(STAGE_BUFFER_ALLOC >= STAGE_PIECE + INPUT_TAIL_KEPT);
  if (sfx.compressed_left == 0 || sfx.input_left >= INPUT_TAIL_KEPT) return 0;
  const uint16_t tail = sfx.input_left;
  std::memmove(sfx.input_buffer, sfx.input_next, tail);
  return ReadPieceBehind(tail);
}

int NextInputByte(uint16_t* cell) {
  if (sfx.input_left == 0 && FillInput() == 0) return 0;
  *cell = *sfx.input_next++;
  --sfx.input_left;
  return 8;
}

void PutOutputByte(uint8_t byte) {
  if (sfx.inflate_to_memory) {
    StoreInMemory(&byte, 1);
    return;
  }
  *sfx.output_next++ = byte;
  if (++sfx.output_count == STAGE_PIECE) FlushOutputBuffer();
}

int CopyWindowOut(uint16_t n) {
  return CopyToOutput(sfx.inflate_window, n);
}

void PassInputToOutput() {
  while (sfx.input_left != 0 || FillInput() != 0) {
    CopyToOutput(sfx.input_next, sfx.input_left);
    sfx.input_next += sfx.input_left;
    sfx.input_left = 0;
  }
}

int CopyToOutput(const uint8_t* source, uint16_t n) {
  if (sfx.inflate_to_memory) return StoreInMemory(source, n);
  while (n != 0) {
    if (sfx.output_count == 0 && n >= STAGE_PIECE) {
      // A whole piece goes out from where it lies: the same piece, CRC-32,
      // write and abort poll as through output_buffer, without the copy.
      sfx.output_count = STAGE_PIECE;
      FlushPiece(source);
      source += STAGE_PIECE;
      n = static_cast<uint16_t>(n - STAGE_PIECE);
      continue;
    }
    uint16_t piece = std::min<uint16_t>(n, static_cast<uint16_t>(STAGE_PIECE - sfx.output_count));
    std::memcpy(sfx.output_next, source, piece);
    sfx.output_next += piece;
    sfx.output_count = static_cast<uint16_t>(sfx.output_count + piece);
    if (sfx.output_count == STAGE_PIECE) FlushOutputBuffer();
    source += piece;
    n = static_cast<uint16_t>(n - piece);
  }
  return 0;
}

void FlushOutputBuffer() {
  if (sfx.inflate_to_memory) {
    sfx.output_count = 0;
    return;
  }
  FlushPiece(sfx.output_buffer);
}

void FinishOutput() {
  if (sfx.output_count == 0) return;
  UpdateCrc(sfx.output_buffer, sfx.output_count);
  CheckWrite(WritePiece(sfx.output_buffer));
}

void CheckWrite(int32_t write_result) {
  if (write_result == -1 || write_result != sfx.output_count) EndRun(reports->write_failed);
  if (reports->poll_abort && reports->poll_abort() != 0) EndRun(reports->aborted);
}

void ReadArchive(uint8_t* buffer, uint16_t count) {
  if (FileRead(sfx.archive_handle, buffer, count) != count) ReportReadError();
  if (sfx.archive_folding) UpdateArchiveCrc(buffer, count);
}

void ReportReadError() {
  EndRun(reports->read_failed);
}

void ReportOutOfMemory() {
  EndRun(reports->out_of_memory);
}

void InstallStageReports(const StageReports* installed) {
  reports = installed ? installed : &kNoReports;
}
