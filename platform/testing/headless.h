// The headless display: top-level windows live only in memory, input is injected
// by tests or by a script, and what the window system presented can be read back
// pixel by pixel or saved as a PNG file.
//
// Chosen with SFX_UI=headless in test builds (test_host.h).  The screen is 640x480 unless
// SFX_HEADLESS_SCREEN=WxH says otherwise.
//
// Scripting from outside the process (end-to-end tests driving the real stub):
// SFX_HEADLESS_SCRIPT holds steps separated by ';' (or new lines), each run when
// the program next waits for input, in order:
//   wait-dialog [TEXT]   wait until a window is up, the topmost one, whose caption
//                        contains TEXT when given
//   wait-text ID TEXT    wait until control ID of the topmost window reads TEXT
//   click ID             click the centre of control ID of the topmost window
//   move ID              move the pointer onto control ID
//   key NAME             press and release a key: a letter or digit, RETURN,
//                        ESCAPE, TAB, SPACE, F4, with "alt+" or "shift+" before it
//   close                the window manager's close button on the topmost window
//   snapshot FILE        save the topmost window as a PNG file
//   sleep MS             let MS milliseconds pass
//   quit [FILE]          the display goes away (as when an X server ends); FILE,
//                        when given, is made once the program has taken that event
// A wait that is not met within SFX_HEADLESS_TIMEOUT seconds (default 30), or a
// step that cannot be done (no such control, a bad step), ends the script with a
// line on standard error and the display going away, so that the program ends
// unattended instead of hanging.  So does a program that, with the script done
// (or none given), waits that long for input that nobody injects.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/display.h"
#include "platform/types.h"

namespace plat {

// The display tests drive: events are injected, pixels read back.
std::unique_ptr<Display> OpenHeadlessDisplay();

// Test hook: destroy every window, empty the queue and the timers, drop the
// chosen display and choose again by `mode` ("batch", "headless", "x11";
// nullptr: by SFX_UI, as at start).
void SelectDisplayForTest(const char* mode);

// The headless display when it is the current one, else these do nothing.
bool HeadlessActive();
// Any event, as the display would deliver it; `window` from HeadlessWindowId
// (0 for a key: the topmost window at delivery).
void HeadlessPushEvent(const DisplayEvent& event);
int HeadlessWindowId(HWND top);
// Left click at the centre of a window (a control or a top-level window).
bool HeadlessClick(HWND window);
// Pointer moves onto the centre of a window.
bool HeadlessMove(HWND window);
// A key pressed and released, sent to the topmost window (to its focus).
void HeadlessKey(WORD vkey, char ch, bool alt = false, bool shift = false);
// The window manager's close button of a top-level window.
void HeadlessClose(HWND top);
// The display connection ends.
void HeadlessDisconnect();
// A pixel (0x00RRGGBB) of what was last presented of a top-level window, in its
// client coordinates; 0xFF000000 outside or for an unknown window.
uint32_t HeadlessPixel(HWND top, int x, int y);
// How many times parts of the window were presented.
int HeadlessPresentCount(HWND top);
bool HeadlessWaitCursor(HWND top);
bool HeadlessWindowShown(HWND top);
// Runs a script of the steps above in this process, from the next wait on, in
// place of any script before; true once every step has been done.
void HeadlessSetScript(const char* steps);
bool HeadlessScriptDone();
// Saves the presented pixels of a top-level window as an RGB PNG file.
bool HeadlessSavePng(HWND top, const char* path);

}  // namespace plat
