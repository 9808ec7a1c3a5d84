// The handles WinExec and GetModuleHandle hand out, and the wait for a
// started program that the message loop makes: each host keeps its own table
// of the processes behind the handles.
#pragma once

#include "platform/types.h"

namespace plat {

// Handles begin at 32, since results below 32 are failure codes.
inline constexpr HINSTANCE kFirstProcessHandle = 32;

// Waits up to `timeout_ms`, ending early when a child started by WinExec ends,
// so that a wait for the setup program is not a whole pass longer than the
// program.  False, having waited for nothing, when no child runs or the host
// cannot watch them.
bool WaitForChildEnd(int timeout_ms);

}  // namespace plat
