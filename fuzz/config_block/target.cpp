// LoadConfigBlock over arbitrary bytes as the compressed ConfigBlock of an
// in-memory image.  The first input byte is the options' low byte (whether a
// title string is taken); the rest is the block.  The temporary icon file,
// which the shell reads by name, goes to a private folder on the host that
// must be empty after every run.
#include <cstdio>
#include <cstdlib>

#include "fuzz/config_block/config_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  fuzzrun::ConfigOutcome outcome = fuzzrun::LoadConfigInMemory(data + 1, size - 1, data[0]);
  if (!outcome.problem.empty()) {
    std::fprintf(stderr, "config block: %s\n", outcome.problem.c_str());
    std::abort();
  }
  return 0;
}
