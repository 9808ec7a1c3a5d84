// SHELL: icons from icon files.
#pragma once

#include "platform/types.h"
#include "platform/windows_namespace.h"

// The calls, in the namespace of the window system that answers them
// (platform/windows_namespace.h).
namespace PLAT_WINDOWS_NS {
#include "platform/shell_calls.h"
}  // namespace PLAT_WINDOWS_NS
