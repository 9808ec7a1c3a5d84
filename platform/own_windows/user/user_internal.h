// The window system's own records, shared by the user_*.cpp files and the
// predefined controls: classes, windows, the queue and the timers.  Nothing
// outside platform/ includes this.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/user.h"

namespace PLAT_WINDOWS_NS::user {

struct WindowClass {
  std::string name;
  UINT style = 0;
  WNDPROC proc = nullptr;
  int wnd_extra = 0;
  HCURSOR cursor = 0;
  HBRUSH background = 0;
  HINSTANCE instance = 0;
};

struct Window {
  HWND handle = 0;
  std::string class_name;
  WNDPROC proc = nullptr;
  std::string text;
  DWORD style = 0;
  // Children: relative to the parent's client area.  Top-level windows: on the
  // screen; their client area is the whole window (the display draws the frame).
  RECT rect{};
  HWND parent = 0;  // children only
  HWND owner = 0;   // top-level windows only
  WORD id = 0;
  std::vector<uint8_t> extra;
  std::vector<HWND> children;  // creation order, which is also the tab order
  bool visible = false;
  bool enabled = true;
  bool destroying = false;
  // The area still to paint, in client coordinates.
  bool has_invalid = false;
  bool erase = false;
  RECT invalid{};
  // Top-level windows with a display.
  int display_id = 0;
  std::vector<uint32_t> pixels;
  Surface surface;
  HWND last_active_popup = 0;
  HICON window_icon = 0;  // shown by the window manager: the icon control's
  HWND focus = 0;         // the child that had the focus when the window was left
  HCURSOR cursor = 0;
  HBRUSH background = 0;  // the class's: a brush, or a system colour index + 1
  // Dialogs.
  DLGPROC dialog_proc = nullptr;
  bool dialog_ended = false;
  int dialog_result = 0;
  HFONT font = 0;
  WORD default_id = 0;
  bool template_visible = false;
  // What the dialog ends with when nobody can answer it; 0: a Cancel command.
  int unattended_result = 0;
  int unattended_cancels = 0;
  // Controls.
  bool pressed = false;
  bool captured = false;
  HICON icon = 0;
};

// The records; handles are looked up through Find, which gives nullptr for a
// handle that is no window (any more).
Window* Find(HWND window);
HWND TopLevelOf(HWND window);
// The window's rectangle in its top-level window's surface coordinates.
RECT SurfaceRect(HWND window);
// A child with WS_BORDER has a one-pixel frame round its client area.
int BorderWidth(HWND window);
// The client area's rectangle in surface coordinates: inside the border.
RECT ClientSurfaceRect(HWND window);
std::vector<HWND> TopLevelWindows();
// Whether some window has an area to paint, visible or not.
bool AnyWindowToPaint();

// Predefined classes, registered on first use.
void RegisterPredefinedClasses();
LRESULT ButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT StaticProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT DialogWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
inline constexpr const char* kDialogClass = "#32770";

// The queue (user_queue.cpp).
void PostInternal(const MSG& msg);
void RemoveMessagesFor(HWND window);
void RemoveTimersFor(HWND window);
// Pumps display events into the queue without waiting.
void PollDisplay();
// Turns one event of the display into the queue's messages.
void DeliverDisplayEvent(const DisplayEvent& event);
// The key messages carry the typed character in bits 16-23 of lParam (where
// the platform has the scan code) and Alt in bit 29.
inline constexpr int kKeyCharShift = 16;
inline constexpr LPARAM kKeyAltBit = 1 << 29;
// Shift held, in a bit the platform leaves unused.
inline constexpr LPARAM kKeyShiftBit = 1 << 28;
// True once the display has gone away: nobody can answer a window any more.
bool DisplayLost();
void SetDisplayLost(bool lost);
// Every window destroyed, the queue, the timers and the input state emptied
// (for the test-control entry, platform/test_control/test_control.h).
void ResetWindows();
void ResetQueue();
void ResetInput();
// Nothing posted, no quit, nothing to paint: the program would now wait.
bool QueueIdle();
// A key or mouse message is still in the queue: a display that keeps the
// user's keys in order holds the next one back until it has been taken.
bool InputPending();
// Milliseconds until the next timer is due; -1 when there is no timer.
int NextTimerDue();

// Painting (user_paint.cpp).
void ReleaseSurface(Window* w);
void CloseDcsOf(HWND window);
void EnsureSurface(Window* w);
// Hands the top-level window's icon to the display's window.
void PresentIcon(Window* top);
// WM_ERASEBKGND's default: the client area in the class's background.
LRESULT EraseWithClassBrush(HWND window, HDC dc);

// Hit-testing for the display's mouse events: the deepest visible child of the
// top-level window at a surface point.
HWND ChildAtPoint(HWND top, int x, int y);

// The dialog keyboard (user_dialog.cpp): true when the message was the dialog's.
bool IsDialogMessage(HWND dialog, const MSG& msg);

// WM_SETTEXT and WM_GETTEXT carry a pointer the 32-bit LPARAM cannot hold on
// this host; the text goes through these slots while the message is sent.
const char*& TextArgument();
char*& TextBuffer();

}  // namespace PLAT_WINDOWS_NS::user
