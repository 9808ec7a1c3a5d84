// A whole extraction run over arbitrary archive bytes in an in-memory
// self-extracting image: the walker, the name rules and entry extraction over
// the in-memory DOS services, so nothing touches the disk.  Each input runs
// twice, with and without the long-name services.  Output is bounded per file
// and per run by the memory file system (a full disk past the bound).
#include <cstdio>
#include <cstdlib>

#include "fuzz/extract/extraction_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  for (bool classic : {false, true}) {
    fuzzrun::ExtractionOutcome outcome = fuzzrun::RunInMemory(data, size, classic);
    if (!outcome.problem.empty()) {
      std::fprintf(stderr, "extraction (%s): %s\n", classic ? "classic" : "long names",
                   outcome.problem.c_str());
      std::abort();
    }
  }
  return 0;
}
