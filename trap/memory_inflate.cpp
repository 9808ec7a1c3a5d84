// The decoder's in-memory mode: the whole input is in one block (the file's
// compressed_left is 0 at start-up, so no refill reads the file), and the
// output is bounded by sfx.output_end.  Nothing is read, written or shown, so
// the only report is a decoder table that could not be allocated.
#include "trap/memory_inflate.h"

#include "inflate/inflate.h"
#include "inflate/stage_reports.h"
#include "state/sfx_state.h"
#include "trap/error_trap.h"

namespace {

constexpr StageReports kStartupReports{.out_of_memory = ReportNoMemory};

}  // namespace

size_t InflateInMemory(const uint8_t* input, uint16_t count, uint8_t* output, size_t room) {
  sfx.input_left = count;
  sfx.input_next = const_cast<uint8_t*>(input);
  sfx.output_next = output;
  sfx.output_end = output + room;
  sfx.inflate_to_memory = 1;
  InstallStageReports(&kStartupReports);
  InflateStream();
  sfx.inflate_to_memory = 0;
  size_t produced = static_cast<size_t>(sfx.output_next - output);
  // The caller's blocks may not outlive the call; leave nothing pointing there.
  sfx.input_left = 0;
  sfx.input_next = nullptr;
  sfx.output_end = nullptr;
  return produced;
}
