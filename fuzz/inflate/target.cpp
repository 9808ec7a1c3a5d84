// Inflates arbitrary bytes in the stages' in-memory mode into a bounded block
// and holds the result against the straightforward decoder: same result, same
// bytes, same window, and the same point of failure (window position and input
// bits consumed).  The first input byte picks the block's size and the symbol
// loop.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "inflate/inflate.h"
#include "state/sfx_state.h"
// The straightforward decoder is test code; the fuzz target builds it in.
#include "tests/support/reference_inflate.cpp"

namespace {

struct Outcome {
  int result;
  std::vector<uint8_t> output;
  std::vector<uint8_t> window;
  uint32_t window_pos;
  uint64_t bits_used;
};

Outcome Run(int (*decoder)(), const uint8_t* data, size_t size, size_t capacity) {
  static std::vector<uint8_t> window(INFLATE_WINDOW_ALLOC);
  std::fill(window.begin(), window.end(), 0);
  sfx.inflate_window = window.data();
  std::vector<uint8_t> input(data, data + size);
  std::vector<uint8_t> block(capacity);
  sfx.input_next = input.data();
  sfx.input_left = static_cast<uint16_t>(size);
  sfx.compressed_left = 0;
  sfx.output_next = block.data();
  sfx.output_end = block.data() + capacity;
  sfx.output_count = 0;
  sfx.inflate_to_memory = 1;
  Outcome outcome{};
  outcome.result = decoder();
  sfx.inflate_to_memory = 0;
  outcome.output.assign(block.data(), sfx.output_next);
  outcome.window.assign(window.begin(), window.begin() + INFLATE_WINDOW_SIZE);
  outcome.window_pos = sfx.window_pos;
  outcome.bits_used = (size - sfx.input_left) * 8 - sfx.bit_count;
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 0xFFFF + 1) return 0;
  static const size_t kCapacities[] = {0, 1, 100, 3584, 32768, 65536, 1 << 20};
  size_t capacity = kCapacities[data[0] % (sizeof kCapacities / sizeof kCapacities[0])];
  // The two high bits of that byte pick the widest symbol loop allowed (as far
  // as the processor has it): set, the plain one; 0x40 alone, the BMI2 one.
  inflate_widest_loop = (data[0] & 0x80)   ? INFLATE_LOOP_PLAIN
                        : (data[0] & 0x40) ? INFLATE_LOOP_BMI2
                                           : INFLATE_LOOP_MASKED;
  Outcome fast = Run(&InflateStream, data + 1, size - 1, capacity);
  Outcome reference = Run(&ReferenceInflateStream, data + 1, size - 1, capacity);
  if (fast.result < 0 || fast.result > 2 || fast.result != reference.result ||
      fast.output != reference.output || fast.window != reference.window ||
      fast.window_pos != reference.window_pos || fast.bits_used != reference.bits_used) {
    std::abort();
  }
  return 0;
}
