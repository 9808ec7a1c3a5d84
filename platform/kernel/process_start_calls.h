// Internal to the platform: the test doors to the system calls that start a
// setup program and connect the console, which each host keeps (its kernel
// folder); a host with nothing to stand in for ignores them.  Reached by
// tests only, through the platform's one test-control entry.
#pragma once

namespace plat {

// `calls`: the host's own record of the calls, or nullptr for the system's.
void SetProcessStartCalls(const void* calls);
void SetConsoleCalls(const void* calls);

}  // namespace plat
