// Our own window system in the Windows build: its calls, declared in plat::own
// (platform/windows_namespace.h), for the adapter over the real USER and GDI,
// which hands them batch mode and the test displays.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gdi.h"
#include "platform/shell.h"
#include "platform/user.h"

namespace plat::own {
#include "platform/gdi_calls.h"
#include "platform/shell_calls.h"
#include "platform/user_calls.h"

// MessageBox's parts that tests look at (platform/own_windows/user/message_box.h).
int MessageBoxDefaultAnswer(UINT flags);
bool IsMessageBoxWindow(HWND window);

// The pixels of an icon of ours (0xAARRGGBB, row after row) at the size the
// icon takes on a display of `dpi`: its own at 96 DPI, grown with the DPI
// elsewhere.
bool IconPixelsAt(HICON icon, int dpi, int* width, int* height, std::vector<uint32_t>* argb);
}  // namespace plat::own
