// The path of the program's own file, as each host finds it.
#pragma once

#include <string>

namespace plat {

// The running program's file; empty when the host cannot tell.
std::string HostModulePath();

}  // namespace plat
