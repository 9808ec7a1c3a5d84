// MessageBox's parts that tests and the headless display look at: the answer a
// box gives when nobody can press a button, and how a box is recognised.
#pragma once

#include "platform/types.h"
#include "platform/windows_namespace.h"

namespace PLAT_WINDOWS_NS {

// The box's default button: the first of its set, or the second with
// MB_DEFBUTTON2 (the third with MB_DEFBUTTON3).
int MessageBoxDefaultAnswer(UINT flags);
// The answer a box gives when the program is asked to end while it is open:
// Cancel, else No, else its default (OK), so that the request, not the box,
// decides what happens next.
int MessageBoxStopAnswer(HWND box);
// True when the window is a message box made by MessageBox.
bool IsMessageBoxWindow(HWND window);

}  // namespace PLAT_WINDOWS_NS
