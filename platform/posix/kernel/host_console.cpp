// The console on POSIX: standard streams are connected already.
#include "platform/kernel/host_console.h"

namespace plat {

void ConnectHostConsole() {}

}  // namespace plat
