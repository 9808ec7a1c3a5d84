// POSIX starts programs with posix_spawn alone and its standard streams are
// the terminal's: nothing here for a test to stand in for.
#include "platform/kernel/process_start_calls.h"

namespace plat {

void SetProcessStartCalls(const void*) {}
void SetConsoleCalls(const void*) {}

}  // namespace plat
