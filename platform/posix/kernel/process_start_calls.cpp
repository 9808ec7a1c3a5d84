// POSIX starts programs with posix_spawn alone: nothing here for a test to
// stand in for.
#include "platform/kernel/process_start_calls.h"

namespace plat {

void SetProcessStartCalls(const void*) {}

}  // namespace plat
